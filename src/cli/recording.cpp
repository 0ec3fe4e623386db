#include "cli/recording.h"

#include <array>
#include <memory>
#include <span>
#include <utility>

#include "core/engine_state.h"
#include "port/picture.h"
#include "station/receive_pipeline.h"
#include "station/text_lines.h"

namespace tarnwic::cli {
namespace {

// Appends rows [top, top + count) of picture to a page of the same width.
void AppendRows(std::vector<uint32_t>& page, const port::Picture& picture, int top, int count) {
    const uint32_t* first = picture.Row(top);
    page.insert(page.end(), first, first + static_cast<size_t>(count) * picture.Width());
}

// A recording's decode as the window receives: the engine, its three
// pictures and the receive pipeline, the characters gathered into lines
// formatted as the window and the listener format theirs.
class RecordingDecoder {
  public:
    RecordingDecoder(const ReceiveSettings& settings, bool readText, bool diversity)
        : settings_(settings), readText_(readText) {
        PrepareReceiver(*state_, settings_, displays_);
        if (readText_) pipeline_.StartReading();
        pipeline_.SetDiversity(diversity);
        pages_.width = waterfall_.Width();
    }

    DecodedPages& Pages() { return pages_; }

    // The ring slot the next block is to be read into.
    std::span<int16_t, kBlockSamples> NextSlot() {
        return state_->CaptureRing[state_->CaptureWriteCount % kCaptureRingSlots];
    }

    // The block just read into NextSlot (with each branch's, for diversity)
    // through the pipeline, where the capture drain puts it, exactly as in
    // the window. A recording has no clock: a block arrives when the
    // recording has reached it.
    void Receive(const BranchBlocks* branches) {
        ++state_->CaptureWriteCount;
        state_->CaptureStarted = 1;
        const int waterfallRow = waterfall_.Height() - 1;
        while (ReceiveBlockWaiting(*state_)) {
            const int64_t arrivedMs = static_cast<int64_t>(pages_.blocks + 1) * 256;
            const auto& out = pipeline_.Receive(*state_, displays_, settings_.receiver, arrivedMs,
                                                false, branches);
            if (readText_) text_.NotePath(ReadPath(pipeline_, arrivedMs));
            Read(out.characters);
            ++pages_.blocks;
            AppendRows(pages_.waterfall, waterfall_, waterfallRow, 1);
            lineHasElements_ = state_->HellColumn != 0 || state_->HellRow != 24;
            if (out.lineFinished) AppendRows(pages_.hell, hellPrevious_, 0, hellPrevious_.Height());
        }
    }

    // The line being painted, and the last characters and line read.
    void Finish() {
        if (lineHasElements_) AppendRows(pages_.hell, hellCurrent_, 0, hellCurrent_.Height());
        Read(pipeline_.Finish());
        if (text_.Finish()) pages_.text += text_.Formatted() + '\n';
    }

  private:
    void Read(std::span<const StampedCharacter> characters) {
        for (const StampedCharacter& c : characters)
            if (text_.Add(c)) pages_.text += text_.Formatted() + '\n';
    }

    const ReceiveSettings& settings_;
    const bool readText_;
    std::unique_ptr<EngineState> state_ = MakeEngineState();
    port::Picture waterfall_{512, 20};
    port::Picture hellPrevious_{512, 48};
    port::Picture hellCurrent_{512, 48};
    ReceiveDisplays displays_{waterfall_, hellPrevious_, hellCurrent_};
    ReceivePipeline pipeline_{ReceivePipeline::ReadTiming::MeasuredAgain};
    TextLog text_;
    DecodedPages pages_;
    bool lineHasElements_ = false;
};

}  // namespace

DecodedPages DecodeRecording(media::AudioSource& reader, const ReceiveSettings& settings,
                             bool readText, const std::function<void(uint64_t)>& progress,
                             const DiversitySources* branches) {
    RecordingDecoder decoder(settings, readText, branches != nullptr);
    DecodedPages& pages = decoder.Pages();
    const int64_t frames = reader.Length();
    if (frames > 0) {
        pages.waterfall.reserve(static_cast<size_t>(frames / kBlockSamples) * pages.width);
    }
    std::array<int16_t, kBlockSamples> left{}, right{};
    const BranchBlocks branchBlocks{left, right};
    for (;;) {
        const size_t got = reader.Read(decoder.NextSlot());
        if (got < kBlockSamples) {
            pages.trailing = got;
            break;
        }
        if (branches != nullptr) {
            branches->left.Read(left);
            branches->right.Read(right);
        }
        decoder.Receive(branches != nullptr ? &branchBlocks : nullptr);
        if (progress) progress(pages.blocks);
    }
    decoder.Finish();
    return std::move(pages);
}

}  // namespace tarnwic::cli
