/*
 * Pushes each block into one ElementBank and hands the hops it completes to whichever searches the
 * options created.
 */
#include "rx/repeat/repeat_search.h"

namespace tarnwic {

RepeatSearch::RepeatSearch(const RepeatSearchOptions& options) : options_(options) {
    if (options.stack) stack_ = std::make_unique<RepeatStack>(StackOptions{options.periodS});
    if (!options.expect.empty()) {
        expect_ = std::make_unique<ExpectedBeacon>(ExpectOptions{
            .text = options.expect,
            .periodS = options.periodS,
            .scheduleOriginS = options.scheduleOriginS,
        });
    }
}

// The spans returned view the searches' own buffers: copy what must outlast the next call.
const RepeatSearch::Output& RepeatSearch::Push(std::span<const int16_t, kBlockSamples> block) {
    out_ = {};
    const uint32_t hops = bank_.Push(block);
    if (stack_) out_.stacked = stack_->Take(bank_, hops);
    if (expect_) out_.passes = expect_->Take(bank_, hops);
    return out_;
}

const RepeatSearch::Output& RepeatSearch::Finish() {
    // Drops the last Push's spans; stacked stays empty here, since the stack reads its repeats
    // during Push.
    out_ = {};
    if (expect_) out_.passes = expect_->Finish();
    return out_;
}

}  // namespace tarnwic
