/*
 * Keeps count of what the sound input delivers, and from it marks each minute's row and words the
 * notes about a missing or silent input. Block feeds two sets of figures: sums that EndMinute
 * turns into a state and level and then clears, and times that Check compares with its limits. The
 * times run on across rows, so a silence can be followed over many minutes. All times must come
 * from the same steady clock.
 */
#include "station/input_watch.h"

#include <cmath>

#include "core/mode.h"

namespace tarnwic {
namespace {

constexpr int64_t kBlockMs = 1000 * int64_t{kBlockSamples} / kSampleRate;

}  // namespace

InputWatch::InputWatch(int64_t steadyMs) : lastRowMs_(steadyMs), lastBlockMs_(steadyMs) {}

void InputWatch::Block(std::span<const int16_t> samples, int64_t steadyMs) {
    double sum = 0;
    bool sound = false;
    for (const int16_t v : samples) {
        sum += static_cast<double>(v) * v;
        sound = sound || v != 0;
    }
    ++blocks_;
    samples_ += samples.size();
    sumSquares_ += sum;
    lastBlockMs_ = steadyMs;
    // One nonzero sample ends the silence; otherwise the time of the first silent block is kept,
    // and -1 means no silence is running.
    if (sound) {
        ++soundBlocks_;
        silentSinceMs_ = -1;
    } else if (silentSinceMs_ < 0) {
        silentSinceMs_ = steadyMs;
    }
}

void InputWatch::EndMinute(PathReading& row, int64_t steadyMs) {
    const int64_t elapsed = steadyMs - lastRowMs_;
    // Lost where the blocks cover less than half the time since the last row.
    if (elapsed >= kMissingAfterMs && static_cast<int64_t>(blocks_) * kBlockMs < elapsed / 2)
        row.input = InputState::Lost;
    else if (blocks_ > 0)
        row.input = soundBlocks_ == 0 ? InputState::Silent : InputState::Ok;
    // A positive sum also means samples_ is not zero, so neither the division nor the logarithm
    // meets a zero. An RMS of a tenth of full scale gives -20 dB.
    if (sumSquares_ > 0)
        row.inputDbfs =
            10 * std::log10(sumSquares_ / static_cast<double>(samples_) / (32768.0 * 32768.0));
    if (row.input == InputState::Lost || row.input == InputState::Silent) {
        row.known = false;
        row.present = false;
        row.settled = false;
    }
    lastRowMs_ = steadyMs;
    blocks_ = soundBlocks_ = samples_ = 0;
    sumSquares_ = 0;
}

std::string InputWatch::Minutes(int64_t sinceMs, int64_t steadyMs) {
    // Rounds to the nearest minute: 629999 ms is 10 minutes, 630000 ms is 11.
    return std::to_string((steadyMs - sinceMs + 30000) / 60000) + " minutes";
}

std::string InputWatch::Check(int64_t steadyMs, bool open) {
    // An input opened again is given its time to deliver.
    if (open && !wasOpen_) lastBlockMs_ = steadyMs;
    wasOpen_ = open;
    Trouble now = Trouble::None;
    if (!open)
        now = Trouble::Closed;
    else if (steadyMs - lastBlockMs_ >= kMissingAfterMs)
        now = Trouble::Nothing;
    else if (silentSinceMs_ >= 0 && steadyMs - silentSinceMs_ >= kSilentAfterMs)
        now = Trouble::Silence;

    const bool missing = now == Trouble::Closed || now == Trouble::Nothing;
    const bool wasMissing = trouble_ == Trouble::Closed || trouble_ == Trouble::Nothing;
    std::string note;
    if (now == Trouble::None) {
        // The end of Closed passes without a note here, since the listener itself says when the
        // input is open again.
        if (trouble_ == Trouble::Nothing || trouble_ == Trouble::Silence)
            note = "sound from the input again";
    } else if (missing && wasMissing) {
        if (steadyMs >= nextRepeatMs_) {
            note = "the sound input is still not there, for " + Minutes(troubleSinceMs_, steadyMs) +
                   " now; its minutes are recorded as lost";
            // Counted on from the time that was due, not from now, so late calls do not make the
            // repeats drift.
            nextRepeatMs_ += kRepeatMs;
        }
    } else if (now == trouble_) {
        if (steadyMs >= nextRepeatMs_) {
            note = "the sound input still gives exact silence, for " +
                   Minutes(silentSinceMs_, steadyMs) + " now; its minutes are recorded as silent";
            nextRepeatMs_ += kRepeatMs;
        }
    } else {
        // Silence is dated from its first silent block, so the first note already says 10 minutes.
        troubleSinceMs_ = now == Trouble::Silence ? silentSinceMs_ : steadyMs;
        nextRepeatMs_ = steadyMs + kRepeatMs;
        if (now == Trouble::Nothing)
            note =
                "no sound comes from the input (is it there?); its minutes are recorded as lost "
                "until it does";
        else if (now == Trouble::Silence)
            note = "the sound input has given exact silence for " +
                   Minutes(silentSinceMs_, steadyMs) +
                   " (muted, or the wrong input?); its minutes are recorded as silent";
    }
    trouble_ = now;
    return note;
}

}  // namespace tarnwic
