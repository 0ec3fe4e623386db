// Replays in the window: read as the decoder reads a recording, on text
// lines of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "app/headless_station.h"
#include "channel/path.h"
#include "media/wav_file.h"
#include "support/hell_transmissions.h"
#include "support/process.h"

namespace tarnwic {
namespace {

// A recording of Hell text: lead seconds of its noise alone, then text,
// then 20 s of noise, written as a WAV file.
std::filesystem::path WriteRecording(const std::filesystem::path& path, const std::string& text,
                                     double snrDb, double offsetHz, double lead) {
    testing::HellPath hell{.offsetHz = offsetHz, .amplitude = 3000};
    hell.noiseSigma = snrDb > 50 ? 0 : testing::NoiseSigmaFor(hell.amplitude, snrDb);
    testing::HellTransmissions signal({{static_cast<int64_t>(lead * 1000), text}}, hell);
    const size_t blocks = static_cast<size_t>((lead + 20) * 8000 / kBlockSamples) +
                          testing::TextElements(text).size();
    std::vector<int16_t> samples(blocks * kBlockSamples);
    for (size_t at = 0; at < samples.size(); at += kBlockSamples)
        signal.Next(std::span<int16_t>(samples).subspan(at, kBlockSamples));
    std::string error;
    EXPECT_TRUE(media::WriteWholeWav(path.string(), 8000, samples, error)) << error;
    return path;
}

// What `tarnwic-cli decode --text` reads of a recording, each line marked
// as the window marks a replay's.
std::string DecodedText(const std::filesystem::path& recording) {
    const auto prefix = recording.parent_path() / recording.stem();
    EXPECT_EQ(
        testing::RunProgram(TARNWIC_CLI, {"decode", "--text", recording, "-o", prefix}).status, 0);
    std::ifstream in(prefix.string() + "-text.txt");
    std::string text;
    for (std::string line; std::getline(in, line);) text += "\nREPLAY " + line;
    return text;
}

// Plays a recording through the station, as fast as it takes it, to its end.
void ReplayToTheEnd(app::HeadlessStation& h, const std::filesystem::path& recording) {
    h.files.recordingAnswers.push_back(port::ReplayChoice{recording, true});
    h.loop.Choose(h.window.playRecordingItem, &port::FormEvents::OnPlayRecording);
    for (int i = 0; i < 100 && h.handlers.Replaying(); ++i) h.Run(1000);
    ASSERT_FALSE(h.handlers.Replaying());
}

// The "Received Text" window's text, without a finished line's closing
// spaces, which the window leaves where the files drop them.
std::string ShownText(const app::HeadlessStation& h) {
    return std::regex_replace(h.window.textWindow.Text(), std::regex(" +(\n|$)"), "$1");
}

// Replays on a station reading live text: each replay's text reads exactly
// as the decoder reads its recording, whatever was received before it (a
// strong recording, then a weak one), on lines of its own timed in the
// recording and marked REPLAY, never appended to the live line open when it
// began; and that live line's head follows the path as the line grows, the
// text having begun in noise.
TEST(ReplayTest, ReadsAsTheDecoderReadsTheRecording) {
    testing::ScratchFolder folder;
    const auto strong = WriteRecording(folder.Path() / "strong.wav", "CQ DE Q1ABC K", 99, 0, 2);
    const auto weak =
        WriteRecording(folder.Path() / "weak.wav", "CQ CQ DE Q1ABC Q1ABC K", -16, 17, 10);
    const std::string strongText = DecodedText(strong), weakText = DecodedText(weak);
    ASSERT_NE(weakText.find("Q1ABC Q1ABC K"), std::string::npos) << weakText;

    app::HeadlessStation h(folder.Path());
    h.settings.SetFlag("text/read", true);
    testing::HellPath live{.offsetHz = -20, .amplitude = 3000, .seed = 9};
    live.noiseSigma = testing::NoiseSigmaFor(live.amplitude, -10);
    auto signal = std::make_shared<testing::HellTransmissions>(
        std::vector<testing::Transmission>{{20'000, "QRL QRL QRL QRL QRL QRL"}}, live);
    h.sound.SetInputSource([signal](std::span<int16_t> out) { return signal->Next(out); });
    h.Activate();
    h.Run(90'000);
    const std::string before = h.window.textWindow.Text();
    const std::string lastLine = before.substr(before.rfind('\n') + 1);
    std::smatch figures;
    ASSERT_TRUE(
        std::regex_search(lastLine, figures, std::regex(R"(Z +(-?\d+) dB +([-+]\d+) Hz  QRL)")))
        << before;
    EXPECT_NEAR(std::stoi(figures[1]), -10, 3) << before;
    EXPECT_NEAR(std::stoi(figures[2]), -20, 3) << before;

    for (const auto& recording : {strong, weak}) {
        ReplayToTheEnd(h, recording);
        if (HasFatalFailure()) return;
    }
    const std::string shown = ShownText(h);
    ASSERT_EQ(shown.substr(0, before.size() - lastLine.size()),
              before.substr(0, before.size() - lastLine.size()));
    EXPECT_NE((shown + "\n").find(strongText + weakText + "\n"), std::string::npos)
        << shown << "\n--- decoded:" << strongText << weakText;

    // On the page each replay has lines of its own, labelled on the day's
    // clock as they were painted: after the live lines, in order.
    const ReceivedPage& page = h.handlers.page();
    ASSERT_GE(page.LineCount(), 3u);
    EXPECT_FALSE(page.Line(0).replayed);
    size_t replayed = 0;
    for (size_t i = 1; i < page.LineCount(); ++i) {
        EXPECT_GE(page.Line(i).startUtcMs, page.Line(i - 1).endUtcMs - 256) << i;
        replayed += page.Line(i).replayed ? 1 : 0;
    }
    EXPECT_GE(replayed, 2u);
}

// A recording that ends a few seconds after its text: its last line is
// decided only at the end of the replay, and then shown as decided, as the
// decoder reads it (the noise read after the signal left out; "CQ DE Q1ABC
// G" before).
TEST(ReplayTest, TheLastLineIsShownAsDecidedAtTheEnd) {
    testing::ScratchFolder folder;
    channel::PathOptions o;
    o.texts = {"CQ DE Q1ABC"};
    o.noise = true;
    o.snrDb = -12;
    o.offsetHz = 30;
    o.leadS = 5;
    o.tailS = 10;
    const channel::Path path = channel::MakePath(o);
    const auto recording = folder.Path() / "short.wav";
    std::string error;
    ASSERT_TRUE(media::WriteWholeWav(recording.string(), 8000, path.samples, error)) << error;
    const std::string decoded = DecodedText(recording);
    ASSERT_NE(decoded.find("CQ DE Q1A"), std::string::npos) << decoded;

    app::HeadlessStation h(folder.Path());
    h.settings.SetFlag("text/read", true);
    h.sound.SetInputSource([](std::span<int16_t> out) {
        std::fill(out.begin(), out.end(), int16_t{0});
        return out.size();
    });
    h.Activate();
    h.Run(2000);
    ReplayToTheEnd(h, recording);
    if (HasFatalFailure()) return;
    EXPECT_EQ("\n" + ShownText(h), decoded);
}

}  // namespace
}  // namespace tarnwic
