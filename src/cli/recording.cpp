#include "cli/recording.h"

#include "core/engine_state.h"
#include "port/picture.h"
#include "rx/element_likelihood.h"
#include "rx/matched_receiver.h"
#include "rx/matched_tick.h"
#include "rx/receive_tick.h"
#include "rx/text_reader.h"

namespace tarnwic::cli {
namespace {

// Appends rows [top, top + count) of picture to a page of the same width.
void AppendRows(std::vector<uint32_t>& page, const port::Picture& picture, int top, int count) {
    const uint32_t* first = picture.Row(top);
    page.insert(page.end(), first, first + static_cast<size_t>(count) * picture.Width());
}

}  // namespace

DecodedPages DecodeRecording(media::AudioSource& reader, const ReceiveSettings& given,
                             bool readText) {
    ReceiveSettings settings = given;
    settings.receiver.read = settings.receiver.read || readText;
    auto state = MakeEngineState();
    port::Picture waterfall(512, 20);
    port::Picture hellPrevious(512, 48);
    port::Picture hellCurrent(512, 48);
    ReceiveDisplays displays{waterfall, hellPrevious, hellCurrent};
    PrepareReceiver(*state, settings, displays);
    // Held only when a receiver option needs it; the classic receiver at a
    // fixed phase runs exactly the window's plain tick.
    std::unique_ptr<MatchedReceiver> matched;
    if (settings.receiver.Tracked()) matched = std::make_unique<MatchedReceiver>();
    std::unique_ptr<TextReader> text;
    if (readText) text = std::make_unique<TextReader>();
    ElementLikelihood likelihood;

    DecodedPages pages;
    const auto read = [&pages](std::span<const ReadCharacter> characters) {
        for (const ReadCharacter& c : characters) pages.text += c.ch;
    };

    pages.width = waterfall.Width();
    const int waterfallRow = waterfall.Height() - 1;
    const int64_t frames = reader.Length();
    if (frames > 0) {
        pages.waterfall.reserve(static_cast<size_t>(frames / kBlockSamples) * pages.width);
    }

    // Each block goes where the capture drain puts it, and the receive tick
    // takes it from there, exactly as in the window.
    bool lineHasElements = false;
    for (;;) {
        auto& slot = state->CaptureRing[state->CaptureWriteCount % kCaptureRingSlots];
        const size_t got = reader.Read(slot);
        if (got < kBlockSamples) {
            pages.trailing = got;
            break;
        }
        ++state->CaptureWriteCount;
        state->CaptureStarted = 1;
        while (ReceiveBlockWaiting(*state)) {
            // Elements already on the current line; a line holds 1524.
            const int onLine = state->HellColumn / 2 * 6 + (24 - state->HellRow) / 4;
            int painted = 1;
            if (matched) {
                painted = ReceiveTrackedBlock(*state, *matched, displays, settings.receiver);
                if (text) {
                    for (const MatchedElement& e : matched->ReadElements())
                        read(ReadElement(e, likelihood, *text));
                }
            } else {
                ReceiveBlock(*state, displays);
            }
            const bool lineEnds = onLine + painted >= 1524;
            ++pages.blocks;
            AppendRows(pages.waterfall, waterfall, waterfallRow, 1);
            lineHasElements = state->HellColumn != 0 || state->HellRow != 24;
            if (lineEnds) AppendRows(pages.hell, hellPrevious, 0, hellPrevious.Height());
        }
    }
    if (lineHasElements) AppendRows(pages.hell, hellCurrent, 0, hellCurrent.Height());
    if (text) {
        for (const MatchedElement& e : matched->FlushRead())
            read(ReadElement(e, likelihood, *text));
        read(text->Flush());
    }
    return pages;
}

}  // namespace tarnwic::cli
