// The "Received Text" window on Qt Widgets: a small top-level window holding
// a read-only text box; the text can be selected and copied. The operator
// closing it calls onClose; Qt closing it as the program ends (the main
// window already gone) does not, so the choice to read stays as it was.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <functional>

#include "port/text_window.h"

namespace tarnwic::qt {

// Whether a window of the main window's (the text, the stacked repeats) is
// being closed by Qt as the program ends (the main window already gone,
// File > Exit or SIGTERM) rather than by the operator: the operator's
// choices then stay as they were.
bool ClosedAsProgramEnds(const QWidget& window);

class TextWindowWidget final : public QWidget, public port::TextWindow {
  public:
    explicit TextWindowWidget(QWidget* owner = nullptr);

    void Show() override;
    void Hide() override { hide(); }
    void NewLine(std::string_view head) override;
    void SetHead(std::string_view head) override;
    void Append(std::string_view text) override;
    void SetLine(std::string_view line) override;
    void RemoveLine() override;

    QPlainTextEdit* text() const { return text_; }
    std::function<void()> onClose;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QPlainTextEdit* text_;
    int headLength_ = 0;  // of the last line
};

}  // namespace tarnwic::qt
