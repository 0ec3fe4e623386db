/*
 * Paints a page one row at a time, asking the page source for the rows in view and reusing a
 * single picture as the buffer for each. SetSource hands over the page; RowHeight and RowCount
 * turn it into pixels, UpdateRange turns those into scroll limits, and paintEvent turns the scroll
 * position back into row numbers. The row helpers use source_ unchecked, so their callers test it
 * for null first. After the source changes, LinesChanged must run, so that the limits and position
 * match the new rows.
 */
#include "adapters/qt/page_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwic::qt {

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void PageView::SetSource(const port::PageSource* source) {
    source_ = source;
    // Lines dropped before this source was attached must not shift the view, so counting starts
    // from its present total.
    seenDropped_ = source_ != nullptr ? source_->Dropped() : 0;
    if (source_ != nullptr) line_ = port::Picture(source_->LineWidth(), source_->LineHeight());
    UpdateRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

bool PageView::AtBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    // When all rows fit, maximum and value are both 0, so a short page counts as being at the
    // bottom and starts following once it outgrows the view.
    return bar->value() >= bar->maximum();
}

namespace {
// The text read from a line sits under its picture, in up to two rows of
// the fixed font, so picture and text are seen together.
constexpr int kTextMargin = 4;
constexpr int kTextRows = 2;
}  // namespace

int PageView::RowHeight() const {
    // With a 20 pixel line and a 15 pixel font this gives 20 + 2 * 15 + 2 * 4 = 58.
    return source_->LineHeight() + kTextRows * fontMetrics().height() + 2 * kTextMargin;
}

size_t PageView::RowCount() const {
    return source_->LineCount() + (source_->HasLineInProgress() ? 1 : 0);
}

void PageView::UpdateRange() {
    if (source_ == nullptr) return;
    const int height = static_cast<int>(RowCount()) * RowHeight();
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(RowHeight());
    horizontalScrollBar()->setRange(0, std::max(0, source_->LineWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void PageView::LinesChanged() {
    if (source_ == nullptr) return;
    // Read before UpdateRange: added rows raise the maximum, and the old value would then no
    // longer count as the bottom.
    const bool follow = AtBottom();
    QScrollBar* bar = verticalScrollBar();
    const uint64_t gone = source_->Dropped() - seenDropped_;
    seenDropped_ = source_->Dropped();
    // Moves up by the height of the dropped rows: at 580 with 2 rows of 58 gone, 464 shows the
    // same lines. If those lines were themselves dropped this goes negative, and the view stops at
    // the top.
    const int kept = bar->value() - static_cast<int>(gone) * RowHeight();
    UpdateRange();
    bar->setValue(follow ? bar->maximum() : std::max(0, kept));
    viewport()->update();
}

void PageView::resizeEvent(QResizeEvent* event) {
    const bool follow = AtBottom();
    QAbstractScrollArea::resizeEvent(event);
    UpdateRange();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void PageView::paintEvent(QPaintEvent*) {
    if (source_ == nullptr) return;
    QPainter painter(viewport());
    const int rowHeight = RowHeight();
    const int lineHeight = source_->LineHeight();
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    const size_t count = RowCount();
    // At top 130 with rows of 58 the first row is 2, drawn at y = 116 - 130 = -14, partly above
    // the edge.
    for (size_t i = static_cast<size_t>(top / rowHeight); i < count; ++i) {
        const int y = static_cast<int>(i) * rowHeight - top;
        if (y >= viewport()->height()) break;
        source_->DrawLine(i, line_);
        // QImage refers to the pixels in line_ without copying them, so each row must be drawn
        // before the next DrawLine reuses the buffer.
        const QImage image(reinterpret_cast<const uchar*>(line_.Bits()), line_.Width(),
                           line_.Height(), line_.Width() * 4, QImage::Format_RGBX8888);
        painter.drawImage(-left, y, image);
        const std::string_view text = source_->LineText(i);
        if (text.empty()) continue;
        painter.drawText(
            QRect(kTextMargin - left, y + lineHeight + kTextMargin,
                  source_->LineWidth() - 2 * kTextMargin, rowHeight - lineHeight - 2 * kTextMargin),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
            QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
}

PageWindow::PageWindow() {
    setWindowTitle(QStringLiteral("Received Page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* buttons = new QHBoxLayout();
    auto* saveAs = new QPushButton(QStringLiteral("Save As..."), this);
    buttons->addWidget(saveAs);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    view_ = new PageView(this);
    layout->addWidget(view_, 1);
    connect(saveAs, &QPushButton::clicked, this, [this] {
        if (onSaveAs) onSaveAs();
    });
    // The page is 616 pixels wide; room for about a dozen lines.
    resize(640 + view_->verticalScrollBar()->sizeHint().width(), 640);
}

void PageWindow::Show(const port::PageSource& source) {
    // The view keeps this address, so the source must outlive its use here.
    view_->SetSource(&source);
    show();
    raise();
    activateWindow();
}

void PageWindow::LinesChanged() {
    view_->LinesChanged();
}

}  // namespace tarnwic::qt
