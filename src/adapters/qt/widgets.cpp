#include "adapters/qt/widgets.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <bit>
#include <utility>

namespace tarnwic::qt {

static_assert(std::endian::native == std::endian::little,
              "pictures are shown as RGBX8888, which is 0x00BBGGRR only on little-endian machines");

namespace {

// A box's text as the engine reads it: every line break as carriage return
// and line feed, as a text box of the station's own tradition gives it, so
// a break typed into the callsign box reaches the station file as CR LF.
std::string BoxText(const QString& text) {
    QString plain = text;
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    plain.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToWindows1252(plain);
}

}  // namespace

// --- TextBoxWidget --------------------------------------------------------

TextBoxWidget::TextBoxWidget(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    document()->setDocumentMargin(1);
}

std::string TextBoxWidget::Text() const {
    return BoxText(toPlainText());
}

void TextBoxWidget::Clear() {
    clear();
}

// The document counts one character more than its plain text (the last
// paragraph's end); asking it costs nothing, where copying out a pasted
// megabyte on every character sent would.
int TextBoxWidget::TextLength() const {
    return document()->characterCount() - 1;
}

void TextBoxWidget::InsertAtCaret(std::string_view text) {
    QTextCursor cursor = textCursor();
    cursor.insertText(FromWindows1252(text));
    setTextCursor(cursor);
}

// Positions count the box's UTF-16 units, in which a character beyond U+FFFF
// (an emoji) takes two. A position between the two moves past the pair, so
// the character is taken, sent and moved whole.
int TextBoxWidget::CharacterBoundary(int position) const {
    if (position <= 0 || position >= TextLength()) return position;
    const QTextDocument* text = document();
    if (text->characterAt(position - 1).isHighSurrogate() &&
        text->characterAt(position).isLowSurrogate())
        return position + 1;
    return position;
}

void TextBoxWidget::SelectAll() {
    selectAll();
}

int TextBoxWidget::SelStart() const {
    return textCursor().selectionStart();
}

void TextBoxWidget::SetSelStart(int start) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(CharacterBoundary(std::clamp(start, 0, TextLength())));
    setTextCursor(cursor);
}

int TextBoxWidget::SelLength() const {
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TextBoxWidget::SetSelLength(int length) {
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    cursor.setPosition(start);
    cursor.setPosition(CharacterBoundary(start + std::clamp(length, 0, TextLength() - start)),
                       QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

std::string TextBoxWidget::SelectedText() const {
    return BoxText(textCursor().selectedText());
}

void TextBoxWidget::CutToClipboard() {
    cut();
}

void TextBoxWidget::CopyToClipboard() {
    copy();
}

void TextBoxWidget::PasteFromClipboard() {
    paste();
}

void TextBoxWidget::SetFocus() {
    QWidget* main = window();
    if (!main->isActiveWindow()) main->activateWindow();
    setFocus(Qt::OtherFocusReason);
}

bool TextBoxWidget::Focused() const {
    return hasFocus();
}

void TextBoxWidget::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The boxes keep Escape to themselves and type nothing for it, so it never
    // reaches the setup panel's Cancel from inside a box.
    if (key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    int code = 0;
    if (enter) {
        code = (event->modifiers() & Qt::ControlModifier) ? '\n' : '\r';
    } else {
        const std::string typed = ToWindows1252(event->text());
        if (typed.size() != 1 || typed[0] == kNoCodePageByte) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        code = static_cast<unsigned char>(typed[0]);
    }
    char ch = static_cast<char>(code);
    if (onKeyPress) onKeyPress(ch);
    const auto result = static_cast<unsigned char>(ch);
    if (result == 0) {
        event->accept();
        return;
    }
    if (enter && result == code) {
        // Every kind of Enter starts one new line.
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QPlainTextEdit::keyPressEvent(&plain);
        event->accept();
        return;
    }
    if (result == code) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent changed(event->type(), key, event->modifiers(), FromWindows1252({&ch, 1}),
                      event->isAutoRepeat(), static_cast<quint16>(event->count()));
    QPlainTextEdit::keyPressEvent(&changed);
    event->setAccepted(changed.isAccepted());
}

void TextBoxWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (onDoubleClick) onDoubleClick();
}

// --- ButtonWidget ---------------------------------------------------------

ButtonWidget::ButtonWidget(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
}

std::string ButtonWidget::Caption() const {
    return ToWindows1252(text());
}

void ButtonWidget::SetCaption(std::string_view caption) {
    setText(FromWindows1252(caption));
}

bool ButtonWidget::Enabled() const {
    return !testAttribute(Qt::WA_ForceDisabled);
}

void ButtonWidget::SetEnabled(bool enabled) {
    setEnabled(enabled);
}

void ButtonWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// --- TimerObject ----------------------------------------------------------

TimerObject::TimerObject(int intervalMs, QObject* parent) : QTimer(parent) {
    setTimerType(Qt::PreciseTimer);
    setInterval(intervalMs);
    setSingleShot(false);
}

void TimerObject::SetEnabled(bool enabled) {
    if (enabled && !isActive()) start();
    if (!enabled) stop();
}

// --- SliderWidget ---------------------------------------------------------

SliderWidget::SliderWidget(int min, int max, int position, QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setRange(min, max);
    setValue(position);
    setSingleStep(1);
    setPageStep(2);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setFocusPolicy(Qt::StrongFocus);
}

QRect SliderWidget::HandleArea(const QStyleOptionSlider& option) const {
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// The track, its filled part and the tick marks are drawn from the handle's
// place alone, so a value that leaves the handle where it was shown leaves
// every pixel as it is. A repaint already asked for shows the new value
// anyway.
void SliderWidget::sliderChange(SliderChange change) {
    if (change == SliderValueChange) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        if (HandleArea(option) == shownHandle_) return;
    }
    QSlider::sliderChange(change);
}

// The tick marks alone on a clear picture the size of the slider, drawn
// again only when what they are drawn from changes.
const QPixmap& SliderWidget::TickMarks(const QStyleOptionSlider& option) {
    const qreal ratio = devicePixelRatioF();
    const TickKey key{
        style(),        option.state,   option.palette.cacheKey(), option.rect.size() * ratio,
        option.minimum, option.maximum, option.tickInterval,       option.tickPosition};
    if (tickMarks_.isNull() || key != tickKey_) {
        tickMarks_ = QPixmap(key.size);
        tickMarks_.setDevicePixelRatio(ratio);
        tickMarks_.fill(Qt::transparent);
        QPainter painter(&tickMarks_);
        QStyleOptionSlider ticks = option;
        ticks.rect.moveTopLeft(QPoint(0, 0));
        ticks.subControls = QStyle::SC_SliderTickmarks;
        style()->drawComplexControl(QStyle::CC_Slider, &ticks, &painter, this);
        tickKey_ = key;
    }
    return tickMarks_;
}

// As the plain slider paints itself (the track, the tick marks over it, the
// handle over both), the tick marks from the kept picture.
void SliderWidget::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    QPainter painter(this);
    QStyleOptionSlider part = option;
    part.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &part, &painter, this);
    if (tickPosition() != NoTicks) painter.drawPixmap(option.rect.topLeft(), TickMarks(option));
    part.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &part, &painter, this);
    shownHandle_ = HandleArea(option);
}

// --- RadioGroupWidget -----------------------------------------------------

RadioGroupWidget::RadioGroupWidget(const QString& caption, const QStringList& items,
                                   QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], this);
        item->setFocusPolicy(Qt::StrongFocus);
        group_->addButton(item, i);
    }
    QObject::connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && onClick) onClick();
    });
}

int RadioGroupWidget::ItemIndex() const {
    return group_->checkedId();
}

void RadioGroupWidget::SetItemIndex(int index) {
    if (QAbstractButton* item = group_->button(index)) {
        item->setChecked(true);
        return;
    }
    if (QAbstractButton* chosen = group_->checkedButton()) {
        group_->setExclusive(false);
        chosen->setChecked(false);
        group_->setExclusive(true);
    }
}

// --- PanelWidget ----------------------------------------------------------

PanelWidget::PanelWidget(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void PanelWidget::showEvent(QShowEvent* event) {
    if (beforeFirstShown) std::exchange(beforeFirstShown, nullptr)();
    QFrame::showEvent(event);
}

// --- PictureWidget --------------------------------------------------------

PictureWidget::PictureWidget(int width, int height, QWidget* parent)
    : QWidget(parent), picture_(width, height) {
    // Until something is drawn on it the picture is empty and the window
    // shows through, as an image control without a picture does.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    picture_.onRepaint = [this](bool immediate) {
        const port::Rect r = picture_.TakeChanged();
        if (r.left >= r.right) return;
        // From the first drawing on the picture covers the whole widget, so
        // nothing behind it needs painting first.
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        const QRect area(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (immediate && batches_ == 0) {
            repaint(area);
        } else {
            update(area);
        }
    };
}

void PictureWidget::paintEvent(QPaintEvent* event) {
    if (!picture_.Drawn()) return;
    const QImage image(reinterpret_cast<const uchar*>(picture_.Bits()), picture_.Width(),
                       picture_.Height(), picture_.Width() * 4, QImage::Format_RGBX8888);
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, image, area);
}

}  // namespace tarnwic::qt
