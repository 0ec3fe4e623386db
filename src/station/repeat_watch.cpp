/*
 * Feeds audio blocks to a RepeatSearch and turns its stream times into UTC. originUtcMs_ is the
 * UTC of the stream's first sample and samples_ counts what was pushed since. Block and Finish
 * both empty found_ first, so each result lasts until the next call.
 */
#include "station/repeat_watch.h"

#include <cmath>

#include "station/repeat_report.h"

namespace tarnwic {

const RepeatWatch::Found& RepeatWatch::Block(std::span<const int16_t, kBlockSamples> block,
                                             int64_t nowUtcMs) {
    found_ = {};
    constexpr int64_t kBlockMs = int64_t{kBlockSamples} * 1000 / kSampleRate;
    const auto streamMs = static_cast<int64_t>(samples_ * 1000 / kSampleRate);
    // samples_ does not include this block yet, so without a gap the difference is about one
    // block's length.
    if (!search_ || nowUtcMs - (originUtcMs_ + streamMs) > kLargestGapMs) {
        // A gap begins a new search: the old one's open passes are decided
        // first, at the old stream's times.
        if (search_) Take(search_->Finish());
        originUtcMs_ = nowUtcMs - kBlockMs;
        samples_ = 0;
        RepeatSearchOptions options = options_;
        if (options.periodS > 0) {
            const double originS = static_cast<double>(originUtcMs_) / 1000.0;
            // Puts the schedule on whole multiples of the period in UTC: an origin of 125 s with a
            // period of 60 s gives -5, the slot that began at 120 s.
            options.scheduleOriginS = -std::fmod(originS, options.periodS);
        }
        search_ = std::make_unique<RepeatSearch>(options);
    }
    samples_ += kBlockSamples;
    Take(search_->Push(block));
    return found_;
}

const RepeatWatch::Found& RepeatWatch::Finish() {
    found_ = {};
    if (search_) {
        Take(search_->Finish());
        search_.reset();
    }
    return found_;
}

void RepeatWatch::Take(const RepeatSearch::Output& out) {
    const auto utc = [this](double streamS) { return originUtcMs_ + std::llround(streamS * 1000); };
    for (const StackedReading& r : out.stacked) {
        found_.stackUtcMs.push_back(utc(r.startS));
        found_.stackLines.push_back(FormatStackLine(found_.stackUtcMs.back(), r));
        // Copied so that newest does not point into out, which may be a temporary.
        newest_ = r;
        found_.newest = &newest_;
    }
    for (const BeaconPass& p : out.passes) {
        found_.passUtcMs.push_back(utc(p.startS));
        found_.passRows.push_back(FormatExpectRow(found_.passUtcMs.back(), p));
        found_.passes.push_back(p);
    }
}

}  // namespace tarnwic
