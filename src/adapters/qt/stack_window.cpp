/*
 * Shows the stack's line and enlarged picture above a growing list of passes, and asks for the
 * beacon text to look for. ShowStack replaces what it showed before, while AddPass only appends.
 * Text crosses between the port's byte strings and Qt as Latin-1, one character per byte.
 */
#include "adapters/qt/stack_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <string>

#include "adapters/qt/text_window.h"

namespace tarnwic::qt {

namespace {

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

StackWindowWidget::StackWindowWidget(QWidget* owner)
    : QWidget(owner, Qt::Window),
      line_(new QLabel(this)),
      picture_(new QLabel),
      passes_(new QPlainTextEdit(this)),
      clear_(new QPushButton("Clear", this)) {
    setWindowTitle("Stacked Repeats");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    line_->setFont(fixed);
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* scroll = new QScrollArea(this);
    // The scroll area takes ownership of the label, which is why it was made without a parent. As
    // the area does not resize its widget, ShowStack has to size the label itself.
    scroll->setWidget(picture_);
    scroll->setWidgetResizable(false);
    scroll->setMinimumHeight(2 * 48 + 8);
    passes_->setReadOnly(true);
    passes_->setFont(fixed);
    passes_->setLineWrapMode(QPlainTextEdit::NoWrap);
    passes_->setPlaceholderText("Passes of the expected beacon");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(line_);
    layout->addWidget(scroll, 1);
    layout->addWidget(passes_);
    layout->addLayout(buttons);
    resize(1060, 360);
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (onClear) onClear();
    });
}

void StackWindowWidget::Show() {
    show();
    raise();
}

void StackWindowWidget::ShowStack(std::string_view line, const port::Picture& picture) {
    line_->setText(Latin1(line));
    // With no rows there is nothing to draw. The label is shrunk to nothing too, or the scroll
    // area would keep the old picture's extent.
    if (picture.Height() == 0) {
        picture_->clear();
        picture_->resize(0, 0);
        return;
    }
    // The buffer's 0x00BBGGRR pixels are RGBX8888 on this machine (see Picture).
    const QImage image(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(),
                       picture.Height(), picture.Width() * 4, QImage::Format_RGBX8888);
    // Each pixel becomes a 2 by 2 block, so 48 rows are shown as 96. The image only borrows the
    // picture's buffer; scaling makes a copy, so the pixmap does not depend on that buffer after
    // the call.
    const QPixmap pixmap =
        QPixmap::fromImage(image.scaled(2 * picture.Width(), 2 * picture.Height()));
    picture_->setPixmap(pixmap);
    picture_->resize(pixmap.size());
}

void StackWindowWidget::AddPass(std::string_view row) {
    passes_->appendPlainText(Latin1(row));
}

void StackWindowWidget::closeEvent(QCloseEvent* event) {
    event->accept();
    if (onClose && !ClosedAsProgramEnds(*this)) onClose();
}

std::optional<std::string> ExpectDialog::Ask(std::string_view current) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        owner_, "Expected Beacon",
        "Text the beacon sends, as typed into the Transmit Buffer (empty: no search):",
        QLineEdit::Normal, Latin1(current), &ok);
    // Cancel gives nullopt, which differs from OK on an empty line: that returns an empty string,
    // meaning no search.
    if (!ok) return std::nullopt;
    return text.toLatin1().toStdString();
}

}  // namespace tarnwic::qt
