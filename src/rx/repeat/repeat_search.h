// Below a single pass, on one stream of blocks: the ElementBank and, as
// chosen, the RepeatStack and the ExpectedBeacon search on it. What every
// front end (decode, the listener, the window) drives with the blocks it
// receives; times are seconds from the stream's first block.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rx/repeat/element_bank.h"
#include "rx/repeat/expected_beacon.h"
#include "rx/repeat/repeat_stack.h"

namespace tarnwic {

struct RepeatSearchOptions {
    bool stack = false;
    std::string expect;  // the expected text; empty: not searched
    // The repeat period or schedule, seconds; 0: found (stack) or any start
    // (expect).
    double periodS = 0;
    // The stream second at which the schedule's periods begin (a UTC
    // schedule: where the stream's clock reads a multiple of periodS).
    double scheduleOriginS = 0;
    bool Any() const { return stack || !expect.empty(); }
};

class RepeatSearch {
  public:
    explicit RepeatSearch(const RepeatSearchOptions& options);

    struct Output {
        std::span<const BeaconPass> passes;
        std::span<const StackedReading> stacked;
    };
    const Output& Push(std::span<const int16_t, kBlockSamples> block);
    // The end of the stream: the expected beacon's open starts decided.
    const Output& Finish();
    // Forgets the stack (the window's Clear).
    void ClearStack() {
        if (stack_) stack_->Clear();
    }
    const RepeatSearchOptions& Options() const { return options_; }
    // The stack's period in seconds, given or found; 0 while unknown.
    double PeriodS() const {
        return stack_ ? stack_->PeriodHops() * ElementBank::kHopSamples / kSampleRate : 0.0;
    }
    bool ExpectValid() const { return !expect_ || expect_->Valid(); }

  private:
    RepeatSearchOptions options_;
    ElementBank bank_;
    std::unique_ptr<RepeatStack> stack_;
    std::unique_ptr<ExpectedBeacon> expect_;
    Output out_;
};

}  // namespace tarnwic
