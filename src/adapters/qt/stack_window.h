// The "Stacked Repeats" window on Qt Widgets: the stack's line (selectable),
// its picture at twice its size, the expected beacon's passes in a read-only
// list, and a Clear button (onClear). The operator closing it calls onClose
// (not Qt closing it as the program ends). And the
// "Expected Beacon..." dialog: a line of text to search for.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "port/stack_window.h"

namespace tarnwic::qt {

class StackWindowWidget final : public QWidget, public port::StackWindow {
  public:
    explicit StackWindowWidget(QWidget* owner = nullptr);

    void Show() override;
    void Hide() override { hide(); }
    void ShowStack(std::string_view line, const port::Picture& picture) override;
    void AddPass(std::string_view row) override;

    std::function<void()> onClear;
    std::function<void()> onClose;
    QLabel* line() const { return line_; }
    QLabel* picture() const { return picture_; }
    QPlainTextEdit* passes() const { return passes_; }
    QPushButton* clear() const { return clear_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* line_;
    QLabel* picture_;
    QPlainTextEdit* passes_;
    QPushButton* clear_;
};

class ExpectDialog final : public port::ExpectDialog {
  public:
    explicit ExpectDialog(QWidget* owner) : owner_(owner) {}
    std::optional<std::string> Ask(std::string_view current) override;

  private:
    QWidget* owner_;
};

}  // namespace tarnwic::qt
