/*
 * Keeps a running log of text whose last paragraph is still open to change. NewLine starts that
 * paragraph with a head, Append adds text at its end, and SetHead, SetLine and RemoveLine rewrite
 * it. They share headLength_, the number of characters at the start of the last line that SetHead
 * will replace.
 */
#include "adapters/qt/text_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <string>

namespace tarnwic::qt {

TextWindowWidget::TextWindowWidget(QWidget* owner)
    : QWidget(owner, Qt::Window), text_(new QPlainTextEdit(this)) {
    setWindowTitle("Received Text");
    text_->setReadOnly(true);
    // This has to follow setReadOnly, which sets the interaction flags itself and would override
    // these.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    resize(560, 220);
}

void TextWindowWidget::Show() {
    show();
    raise();
}

void TextWindowWidget::NewLine(std::string_view head) {
    // appendPlainText starts a new paragraph (none before the first line).
    text_->appendPlainText(QString::fromLatin1(head.data(), static_cast<qsizetype>(head.size())));
    headLength_ = static_cast<int>(head.size());
}

void TextWindowWidget::SetHead(std::string_view head) {
    QTextCursor cursor(text_->document()->lastBlock());
    // Selects just the old head, so the text after it survives. With headLength_ 5 and a new head
    // of 7 characters, the first 5 are replaced and 7 is remembered. Latin-1 gives one character
    // per byte, so byte counts serve as cursor steps.
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, headLength_);
    cursor.insertText(QString::fromLatin1(head.data(), static_cast<qsizetype>(head.size())));
    headLength_ = static_cast<int>(head.size());
}

void TextWindowWidget::Append(std::string_view text) {
    // Added at the end whatever the operator has selected, following the end
    // only when it was in view.
    QScrollBar* bar = text_->verticalScrollBar();
    // Read before the insertion, which can raise the maximum and make a view at the end look
    // scrolled up.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    if (atEnd) bar->setValue(bar->maximum());
}

void TextWindowWidget::SetLine(std::string_view line) {
    QTextCursor cursor(text_->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    // The whole line now counts as text without a head, so a later SetHead inserts in front of it
    // and overwrites nothing.
    headLength_ = 0;
}

void TextWindowWidget::RemoveLine() {
    QTextCursor cursor(text_->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.deletePreviousChar();  // the paragraph break before it, if any
    headLength_ = 0;
}

void TextWindowWidget::closeEvent(QCloseEvent* event) {
    event->accept();
    // Hide() does not come through here, as hiding a widget sends no close event; onClose is
    // therefore not called for it.
    if (onClose && !ClosedAsProgramEnds(*this)) onClose();
}

bool ClosedAsProgramEnds(const QWidget& window) {
    const QWidget* owner = window.parentWidget();
    // A window without an owner always counts as closed by the operator.
    return owner != nullptr && !owner->isVisible();
}

}  // namespace tarnwic::qt
