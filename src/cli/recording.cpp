#include "cli/recording.h"

#include <array>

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

}  // namespace

DecodedPages DecodeRecording(media::AudioSource& reader, const ReceiveSettings& settings,
                             bool readText, const std::function<void(uint64_t)>& progress,
                             const DiversitySources* branches) {
    auto state = MakeEngineState();
    port::Picture waterfall(512, 20);
    port::Picture hellPrevious(512, 48);
    port::Picture hellCurrent(512, 48);
    ReceiveDisplays displays{waterfall, hellPrevious, hellCurrent};
    PrepareReceiver(*state, settings, displays);
    ReceivePipeline pipeline(ReceivePipeline::ReadTiming::MeasuredAgain);
    if (readText) pipeline.StartReading();
    pipeline.SetDiversity(branches != nullptr);
    std::array<int16_t, kBlockSamples> left{}, right{};
    const BranchBlocks branchBlocks{left, right};

    DecodedPages pages;
    // The characters into lines, formatted as the window and the listener
    // format theirs.
    TextLog text;
    const auto read = [&pages, &text](std::span<const StampedCharacter> characters) {
        for (const StampedCharacter& c : characters)
            if (text.Add(c)) pages.text += text.Formatted() + '\n';
    };

    pages.width = waterfall.Width();
    const int waterfallRow = waterfall.Height() - 1;
    const int64_t frames = reader.Length();
    if (frames > 0) {
        pages.waterfall.reserve(static_cast<size_t>(frames / kBlockSamples) * pages.width);
    }

    // Each block goes where the capture drain puts it, and the receive
    // pipeline takes it from there, exactly as in the window. A recording
    // has no clock: a block arrives when the recording has reached it.
    bool lineHasElements = false;
    for (;;) {
        auto& slot = state->CaptureRing[state->CaptureWriteCount % kCaptureRingSlots];
        const size_t got = reader.Read(slot);
        if (got < kBlockSamples) {
            pages.trailing = got;
            break;
        }
        if (branches != nullptr) {
            branches->left.Read(left);
            branches->right.Read(right);
        }
        ++state->CaptureWriteCount;
        state->CaptureStarted = 1;
        while (ReceiveBlockWaiting(*state)) {
            const int64_t arrivedMs = static_cast<int64_t>(pages.blocks + 1) * 256;
            const auto& out = pipeline.Receive(*state, displays, settings.receiver, arrivedMs,
                                               false, branches ? &branchBlocks : nullptr);
            if (readText) text.NotePath(ReadPath(pipeline, arrivedMs));
            read(out.characters);
            ++pages.blocks;
            AppendRows(pages.waterfall, waterfall, waterfallRow, 1);
            lineHasElements = state->HellColumn != 0 || state->HellRow != 24;
            if (out.lineFinished) AppendRows(pages.hell, hellPrevious, 0, hellPrevious.Height());
        }
        if (progress) progress(pages.blocks);
    }
    if (lineHasElements) AppendRows(pages.hell, hellCurrent, 0, hellCurrent.Height());
    read(pipeline.Finish());
    if (text.Finish()) pages.text += text.Formatted() + '\n';
    return pages;
}

}  // namespace tarnwic::cli
