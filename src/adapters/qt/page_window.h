// The received page's window: every line of the page in a scrollable view,
// newest at the bottom, each drawn by the engine when it comes into view (the
// window keeps no pictures of its own, so a week's page costs it nothing).
// While the view is at the bottom it follows each new line; once the
// operator has scrolled up it stays on what is shown, even as old lines drop
// off the top. The text read from a line, if any, stands to its right.
// "Save As..." asks the handlers to write the page.
#pragma once

#include <QAbstractScrollArea>
#include <QWidget>
#include <functional>

#include "port/page.h"
#include "port/picture.h"

namespace tarnwic::qt {

class PageView final : public QAbstractScrollArea {
  public:
    explicit PageView(QWidget* parent);
    void SetSource(const port::PageSource* source);
    // Lines were added or dropped: keeps the view where it was, or at the
    // bottom when it was there.
    void LinesChanged();
    bool AtBottom() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateRange();
    // Room for the widest text read from any line (0 when none was).
    // A line and the text read from it below.
    int RowHeight() const;
    // The finished lines and the one in progress.
    size_t RowCount() const;
    const port::PageSource* source_ = nullptr;
    uint64_t seenDropped_ = 0;
    port::Picture line_{1, 1};
};

class PageWindow final : public QWidget, public port::PageWindow {
  public:
    PageWindow();
    void Show(const port::PageSource& source) override;
    void LinesChanged() override;
    PageView* view() const { return view_; }

    // The "Save As..." button.
    std::function<void()> onSaveAs;

  private:
    PageView* view_;
};

}  // namespace tarnwic::qt
