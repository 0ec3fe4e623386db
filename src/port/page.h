// The received page as a window shows it: the engine keeps the lines and
// draws any one of them on request, so a window holds pictures only of the
// lines in view however long the page grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "port/picture.h"

namespace tarnwic::port {

class PageSource {
  public:
    virtual ~PageSource() = default;
    // Finished lines on the page now, oldest first.
    virtual size_t LineCount() const = 0;
    // True when the line being received is shown below them, as line
    // LineCount(), growing until it is finished.
    virtual bool HasLineInProgress() const { return false; }
    // Lines ever dropped off the top of the page: line i of the page is the
    // (Dropped() + i)-th line kept since start-up, so a window can keep its
    // view still while old lines go.
    virtual uint64_t Dropped() const = 0;
    // Size of one drawn line, its time label included.
    virtual int LineWidth() const = 0;
    virtual int LineHeight() const = 0;
    // Draws line index (0 is the oldest) into out, which has the size above.
    virtual void DrawLine(size_t index, Picture& out) const = 0;
    // The text read from line index, shown with it; empty when none was.
    virtual std::string_view LineText(size_t /*index*/) const { return {}; }
};

// The window that shows the page: scrollable, newest at the bottom, following
// new lines while its view is at the bottom. Its "Save As..." button arrives
// as FormEvents::OnPageSaveAs.
class PageWindow {
  public:
    virtual ~PageWindow() = default;
    // Opens the window (or brings it to the front) on source.
    virtual void Show(const PageSource& source) = 0;
    // The source has gained lines at the bottom or lost some at the top.
    virtual void LinesChanged() = 0;
};

}  // namespace tarnwic::port
