// The received page's window without a screen: it notes when it is shown
// and, like the real window, follows the page to its newest line unless the
// operator has scrolled up. Whoever drives it may scroll it and draw the
// lines in view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/page.h"

namespace tarnwic::headless {

class PageWindow final : public port::PageWindow {
  public:
    void Show(const port::PageSource& source) override {
        source_ = &source;
        ++shown;
        FollowIfAtBottom(true);
    }
    void LinesChanged() override {
        ++changes;
        FollowIfAtBottom(false);
    }

    bool Open() const { return source_ != nullptr; }
    const port::PageSource* Source() const { return source_; }
    // Index of the top line in view, and how many lines the view holds.
    size_t top = 0;
    size_t rows = 4;
    // The operator scrolls so that line index is at the top.
    void ScrollTo(size_t index) {
        top = index;
        following_ = source_ != nullptr && index + rows >= source_->LineCount();
    }
    int shown = 0;
    int changes = 0;

  private:
    void FollowIfAtBottom(bool force) {
        if (source_ == nullptr) return;
        const size_t count = source_->LineCount();
        const uint64_t dropped = source_->Dropped();
        // Lines that dropped off the top move the view up with the page.
        const uint64_t gone = dropped - seenDropped_;
        seenDropped_ = dropped;
        top = top > gone ? top - static_cast<size_t>(gone) : 0;
        if (force) following_ = true;
        if (following_) top = count > rows ? count - rows : 0;
    }
    const port::PageSource* source_ = nullptr;
    uint64_t seenDropped_ = 0;
    bool following_ = true;
};

}  // namespace tarnwic::headless
