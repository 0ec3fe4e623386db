#include "support/soak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>

#include "app/headless_station.h"
#include "core/station_file.h"
#include "station/switching.h"
#include "support/process.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace tarnwic::testing {
namespace {

using app::HeadlessStation;

constexpr int64_t kChunkMs = 60 * 1000;
constexpr size_t kKeptFaults = 20;
// The generated input: a tone, and in the first sample of every block the
// block's number, so the order of the blocks reaching the ring shows.
constexpr double kInputHz = 1000.0;
constexpr int16_t kMarkerMask = 0x7fff;

// Names every block the transmitter can play: '0' silence, 'M' and 'S' the
// two tones, 0x80 + k block k of the identifier, '?' anything else.
class BlockNames {
  public:
    explicit BlockNames(const EngineState& built) : built_(built) {}
    char Name(std::span<const int16_t> block) const {
        const size_t bytes = kBlockSamples * sizeof(int16_t);
        if (block.size() != kBlockSamples) return '?';
        if (std::memcmp(block.data(), built_.MarkTone.data(), bytes) == 0) return 'M';
        if (std::memcmp(block.data(), built_.SpaceTone.data(), bytes) == 0) return 'S';
        if (std::all_of(block.begin(), block.end(), [](int16_t v) { return v == 0; })) return '0';
        for (uint32_t k = 0; k <= built_.CwIdBlocks && k < 100; ++k)
            if (std::memcmp(block.data(), built_.CwIdWave.data() + k * kBlockSamples, bytes) == 0)
                return static_cast<char>(0x80 + k);
        return '?';
    }

  private:
    const EngineState& built_;
};

class Soak {
  public:
    explicit Soak(const SoakPlan& plan) : plan_(plan), h_(folder_.Path()) {
        // The checker's own strings never grow past these, so the live
        // allocations counted are the station's.
        for (std::string* s : {&typed_, &expected_, &added_, &unit_}) s->reserve(4096);
    }

    SoakReport Run() {
        std::ofstream(folder_ / kStationFileName) << "Q1ABC NONE";
        h_.sound.SetInputSource([this](std::span<int16_t> out) { return Record(out); });
        h_.sound.onPlayed = [this](std::span<const int16_t> block) { Played(block); };
        h_.loop.afterTick = [this](const port::Timer& t) { AfterTick(t); };
        h_.Activate();
        const size_t startupMessages = h_.messages.shown.size();
        // The renderer's own record, built as start-up and the CW ID build it.
        scratch_ = MakeEngineState();
        std::copy_n("Q1ABC", 5, scratch_->Callsign.begin());
        BuildToneTables(*scratch_);
        BuildCwRamp(*scratch_);
        BuildCwId(*scratch_, 1000.0f);
        names_.emplace(*scratch_);
        if (scratch_->MarkTone != h_.state->MarkTone) Fault("the tone tables differ");

        bool longDone = plan_.longTransmitMs == 0;
        bool wrapStartDone = plan_.startShortOfWrap == 0;
        while (Now() < plan_.totalMs) {
            ReceivePeriod(std::min(plan_.receiveMs, plan_.totalMs - Now()));
            if (Now() >= plan_.totalMs) break;
            int64_t length = plan_.transmitMs;
            if (!longDone && Now() >= plan_.longTransmitAfterMs) {
                length = plan_.longTransmitMs;
                longDone = true;
            }
            const bool shortOfWrap = !wrapStartDone && report_.transmitPeriods >= 1;
            if (shortOfWrap) wrapStartDone = true;
            TransmitPeriod(std::min(length, plan_.totalMs - Now()), shortOfWrap);
            warmedUp_ = longDone && wrapStartDone;
        }
        report_.simulatedMs = Now();
        if (h_.sound.stats.inputOverruns != 0)
            Fault("input overruns: " + std::to_string(h_.sound.stats.inputOverruns));
        if (h_.sound.stats.outputUnderruns != 0)
            Fault("output underruns: " + std::to_string(h_.sound.stats.outputUnderruns));
        if (h_.messages.shown.size() != startupMessages)
            Fault("message shown: " + h_.messages.shown.back().text);
        h_.sound.onPlayed = nullptr;
        h_.loop.afterTick = nullptr;
        return report_;
    }

  private:
    int64_t Now() const { return h_.clock.Now() / 1000; }

    void Fault(const std::string& what) {
        ++report_.faultCount;
        if (report_.faults.size() < kKeptFaults)
            report_.faults.push_back("at " + std::to_string(Now()) + " ms: " + what);
    }

    // --- receive --------------------------------------------------------
    size_t Record(std::span<int16_t> out) {
        for (size_t i = 0; i < out.size(); ++i, ++inputSample_)
            out[i] = static_cast<int16_t>(
                6000.0 * std::sin(2.0 * std::numbers::pi * kInputHz *
                                  static_cast<double>(inputSample_ % 8000) / 8000.0));
        out[0] = static_cast<int16_t>(inputBlock_++ & kMarkerMask);
        return out.size();
    }

    int16_t Marker(uint32_t writeIndex) const {
        return static_cast<int16_t>((firstMarker_ + writeIndex) & kMarkerMask);
    }

    void AfterTick(const port::Timer& t) {
        EngineState& s = *h_.state;
        if (&t == &h_.window.captureTimer && s.CaptureWriteCount != lastWrite_) {
            if (s.CaptureWriteCount != lastWrite_ + 1) Fault("capture skipped a ring slot");
            lastWrite_ = s.CaptureWriteCount;
            const auto& slot = s.CaptureRing[(s.CaptureWriteCount - 1) % kCaptureRingSlots];
            if (!markersKnown_) {
                markersKnown_ = true;
                firstMarker_ = static_cast<int16_t>(slot[0] - (s.CaptureWriteCount - 1));
            }
            if (slot[0] != Marker(s.CaptureWriteCount - 1))
                Fault("block out of order at the ring: marker " + std::to_string(slot[0]));
            if (s.CaptureWriteCount - s.CaptureReadCount > kCaptureRingSlots)
                Fault("a ring slot was overwritten before its analysis");
        } else if (&t == &h_.window.receiveTimer && s.CaptureReadCount != lastRead_) {
            if (s.CaptureReadCount != lastRead_ + 1) Fault("analysis skipped a block");
            lastRead_ = s.CaptureReadCount;
            ++report_.blocksAnalysed;
            const auto& slot = s.CaptureRing[(s.CaptureReadCount - 1) % kCaptureRingSlots];
            if (slot[0] != Marker(s.CaptureReadCount - 1)) Fault("analysed the wrong block");
        } else if (&t == &h_.window.refillTimer) {
            const uint64_t read = s.TxReadCount;
            if (read < lastTxRead_) ++report_.txCounterWraps;
            lastTxRead_ = read;
        }
    }

    void ReceivePeriod(int64_t ms) {
        ++report_.receivePeriods;
        h_.Run(ms);
        EngineState& s = *h_.state;
        // A block finished in the last moments reaches the display within
        // two ticks; the operator's click is never that quick.
        for (int i = 0; i < 4 && s.CaptureReadCount != s.CaptureWriteCount; ++i) h_.Run(2);
        if (s.CaptureReadCount != s.CaptureWriteCount)
            Fault("receive period ended with " +
                  std::to_string(s.CaptureWriteCount - s.CaptureReadCount) +
                  " blocks not analysed");
    }

    // --- transmit -------------------------------------------------------
    // The symbols a period sending text plays, or (without the silence) what
    // text added to an idle transmitter plays.
    std::string Expected(std::string_view text, bool withCwId, bool withSilence) {
        std::string symbols;
        RenderTransmission(*scratch_, text, withCwId, [&](std::span<const int16_t> block) {
            symbols.push_back(names_->Name(block));
        });
        return withSilence ? symbols : symbols.substr(2);
    }

    void Played(std::span<const int16_t> block) {
        ++report_.blocksPlayed;
        const char name = names_->Name(block);
        if (position_ < expected_.size()) {
            if (name != expected_[position_])
                Fault(std::string("played ") + name + " where " + expected_[position_] +
                      " was due, block " + std::to_string(position_) + " of the period's text");
            ++position_;
            return;
        }
        // Idle: white columns in whole characters, until added text begins
        // with its first column.
        unit_.push_back(name);
        if (unit_.size() < 6) return;
        if (unit_ == "SSSSSS") {
            report_.idleBlocks += 6;
        } else if (!added_.empty() && unit_ == added_.substr(addedStart_, 6)) {
            // Blank columns the added text begins with passed as idle ones.
            report_.idleBlocks -= static_cast<int64_t>(addedStart_);
            expected_ = added_;
            position_ = addedStart_ + 6;
            added_.clear();
        } else {
            Fault("idle transmitter played " + unit_);
        }
        unit_.clear();
    }

    // Text the operator adds while the transmitter is idle. Where it begins
    // shows at its first column that is not blank.
    void AddText(const std::string& text) {
        h_.window.transmitBuffer.InsertAtCaret(text);
        typed_ += text;
        added_ = Expected(text, false, false);
        addedStart_ = 0;
        while (added_.compare(addedStart_, 6, "SSSSSS") == 0) addedStart_ += 6;
    }

    void TransmitPeriod(int64_t ms, bool shortOfWrap) {
        ++report_.transmitPeriods;
        h_.window.sentData.Clear();
        h_.window.transmitBuffer.Clear();
        // Counted from the first period after every kind of period has run
        // once, so that one-off growth of the boxes' capacity is behind.
        if (warmedUp_) {
            if (report_.liveAllocationsFirst == 0) report_.liveAllocationsFirst = LiveAllocations();
            report_.liveAllocationsMost = std::max(report_.liveAllocationsMost, LiveAllocations());
        }

        typed_ = "CQ " + std::to_string(report_.transmitPeriods % 100) + " DE Q1ABC";
        h_.window.transmitBuffer.SetText(typed_);
        expected_ = Expected(typed_, true, true);
        position_ = 0;
        unit_.clear();
        added_.clear();

        h_.PressTxButton();
        EngineState& s = *h_.state;
        if (shortOfWrap) {
            s.TxReadCount = s.TxWriteCount = 0u - plan_.startShortOfWrap;
            lastTxRead_ = s.TxReadCount;
        } else {
            lastTxRead_ = 0;
        }
        h_.PressCwIdButton();

        // Once the text is gone, new text comes now and then, and once
        // just before the counters wrap, so that it plays across the wrap.
        int64_t left = ms;
        int64_t sinceAdded = 0;
        bool wrapTextAdded = false;
        while (left > 0) {
            const int64_t step = std::min(left, kChunkMs);
            h_.Run(step);
            left -= step;
            sinceAdded += step;
            const bool idle = h_.window.transmitBuffer.TextLength() == 0 && added_.empty() &&
                              position_ >= expected_.size();
            const uint32_t toWrap = 0u - s.TxReadCount;
            const bool nearWrap = !wrapTextAdded && toWrap <= 8000u * 70 && toWrap > 8000u * 10;
            if (idle && left > 0 && (sinceAdded >= plan_.addTextEveryMs || nearWrap)) {
                if (nearWrap) wrapTextAdded = true;
                sinceAdded = 0;
                AddText("QRV " + std::to_string(report_.charactersSent % 1000));
            }
        }
        h_.PressTxButton();

        // Nothing lost and nothing reordered on the way to the Sent Data box.
        const std::string sent = h_.window.sentData.Text();
        if (sent + h_.window.transmitBuffer.Text() != typed_)
            Fault("Sent Data and Transmit Buffer hold \"" + sent + "\" + \"" +
                  h_.window.transmitBuffer.Text() + "\" after sending \"" + typed_ + "\"");
        report_.charactersSent += static_cast<int64_t>(sent.size());
        // A period cut inside an idle character has played white so far.
        if (unit_.find_first_not_of('S') != std::string::npos)
            Fault("period ended inside an idle character with " + unit_);
    }

    SoakPlan plan_;
    ScratchFolder folder_;
    HeadlessStation h_;
    std::unique_ptr<EngineState> scratch_;
    std::optional<BlockNames> names_;
    SoakReport report_;

    bool warmedUp_ = false;
    uint64_t inputSample_ = 0;
    uint32_t inputBlock_ = 0;
    bool markersKnown_ = false;
    int16_t firstMarker_ = 0;
    uint32_t lastWrite_ = 0;
    uint32_t lastRead_ = 0;
    uint64_t lastTxRead_ = 0;

    std::string typed_;
    std::string expected_;
    size_t position_ = 0;
    std::string unit_;
    std::string added_;
    size_t addedStart_ = 0;  // first unit of added_ that is not blank
};

}  // namespace

SoakReport RunSoak(const SoakPlan& plan) {
    return Soak(plan).Run();
}

}  // namespace tarnwic::testing
