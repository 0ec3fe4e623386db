// The searches below a single pass (RepeatSearch) on a live stream, in UTC:
// what the window and the listener drive with each block they receive. The
// stream's clock is the first block's arrival; a block that comes more than
// kLargestGapMs later than the stream's own time says (the input closed
// while transmitting, the machine asleep) starts the search again, its
// repeats and timing gone. A schedule (periodS) is kept in UTC: a pass may
// start where the UTC time is a multiple of the period.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/mode.h"
#include "rx/repeat/repeat_search.h"

namespace tarnwic {

class RepeatWatch {
  public:
    explicit RepeatWatch(const RepeatSearchOptions& options) : options_(options) {}

    struct Found {
        std::vector<std::string> stackLines;  // FormatStackLine, a repeat each
        std::vector<int64_t> stackUtcMs;
        const StackedReading* newest = nullptr;  // the last of them, for its picture
        std::vector<std::string> passRows;       // FormatExpectRow
        std::vector<int64_t> passUtcMs;
        std::vector<BeaconPass> passes;
    };
    // Takes the block that arrived at nowUtcMs (it began 256 ms earlier).
    const Found& Block(std::span<const int16_t, kBlockSamples> block, int64_t nowUtcMs);
    // The end of the input: what the search still holds open, decided.
    const Found& Finish();
    // Forgets the stack (the window's Clear).
    void ClearStack() {
        if (search_) search_->ClearStack();
    }
    const RepeatSearchOptions& Options() const { return options_; }

    static constexpr int64_t kLargestGapMs = 5000;

  private:
    void Take(const RepeatSearch::Output& out);

    RepeatSearchOptions options_;
    std::unique_ptr<RepeatSearch> search_;
    int64_t originUtcMs_ = 0;
    uint64_t samples_ = 0;
    Found found_;
    StackedReading newest_;
};

}  // namespace tarnwic
