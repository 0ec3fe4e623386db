// The File menu on the whole headless station: the received page, its log
// across a UTC midnight and on a failing disk, recording the input, and
// replaying a recording through the receiver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "app/headless_station.h"
#include "media/wav_file.h"
#include "rx/display/hell_display.h"
#include "station/path_row.h"
#include "station/text_lines.h"
#include "support/engine_fixture.h"
#include "support/hell_transmissions.h"
#include "support/media_files.h"
#include "support/process.h"
#include "support/small_filesystem.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;
using Handler = void (port::FormEvents::*)();
using ::testing::ElementsAre;
using testing::PngPicture;
using testing::ReadPicture;
using testing::ReadWav;

constexpr int64_t kLineMs = 390144;  // 1524 elements of 256 ms
// The one message of these runs: their working folders hold no station file.
constexpr const char* kNoStationFile =
    "No Configuration File !\nRun Set Up if you want to Transmit";
// 2025-03-14 23:55:00 UTC.
constexpr int64_t kBeforeMidnight = 1741996500000;

// A signal the receiver paints something of: text sent over and over, in
// a little noise, with a seed of its own.
std::vector<int16_t> Signal(double seconds, uint32_t seed) {
    auto state = testing::BuiltEngine();
    std::vector<int16_t> samples;
    const auto wanted = static_cast<size_t>(seconds * 8000);
    while (samples.size() < wanted) {
        RenderTransmission(*state, "CQ CQ DE Q1ABC TROPO TEST 0123456789 ", false,
                           [&](std::span<const int16_t> block) {
                               samples.insert(samples.end(), block.begin(), block.end());
                           });
    }
    samples.resize(wanted);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 800.0f);
    for (int16_t& s : samples)
        s = static_cast<int16_t>(std::clamp(s * 0.5f + noise(random), -32768.0f, 32767.0f));
    return samples;
}

std::vector<int> LevelsOf(const port::Picture& line) {
    std::vector<int> levels(kHellLineElements);
    for (int e = 0; e < kHellLineElements; ++e) levels[e] = ReadHellLineElement(line, e);
    return levels;
}

std::vector<int> LevelsOf(const PageLine& line) {
    return std::vector<int>(line.levels.begin(), line.levels.end());
}

// Line index of a page picture (rows of kPageLineHeight, label on the
// left) as a display line.
port::Picture PageRow(const PngPicture& png, int index, int left) {
    port::Picture line(512, kPageLineHeight);
    for (int y = 0; y < kPageLineHeight; ++y)
        for (int x = 0; x < 512; ++x)
            line.SetPixel(x, y,
                          png.pixels[static_cast<size_t>(index * kPageLineHeight + y) * png.width +
                                     left + x]);
    return line;
}

class FileMenuTest : public ::testing::Test {
  protected:
    void Choose(headless::MenuItem& item, Handler handler) { h->Choose(item, handler); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& m : h->messages.shown) texts.push_back(m.text);
        return texts;
    }
    // Runs until the page holds count lines (or a limit of station time).
    void RunUntilLines(size_t count) {
        for (int i = 0; i < 40 && h->handlers.page().LineCount() < count; ++i) h->Run(30000);
        ASSERT_EQ(h->handlers.page().LineCount(), count);
    }

    testing::ScratchFolder folder;
    std::unique_ptr<app::HeadlessStation> h = std::make_unique<app::HeadlessStation>(folder.Path());
};

TEST_F(FileMenuTest, AReceivedLineReachesThePageWithItsTime) {
    h->utc.SetStart(kBeforeMidnight);
    h->sound.SetInput(Signal(2.2 * kLineMs / 1000.0, 1));
    h->Activate();
    EXPECT_FALSE(h->window.logReceivedPageItem.Checked());  // first start
    Choose(h->window.receivedPageItem, &port::FormEvents::OnReceivedPage);
    EXPECT_EQ(h->pageWindow.shown, 1);
    EXPECT_EQ(h->pageWindow.Source(), &h->handlers.page());

    // Before the first line is finished, the page shows it as it grows.
    h->Run(100 * 256);
    EXPECT_EQ(h->handlers.page().LineCount(), 0u);
    EXPECT_TRUE(h->handlers.page().HasLineInProgress());
    EXPECT_GT(h->pageWindow.changes, 90);
    port::Picture growing(kPageLineWidth, kPageLineHeight);
    h->handlers.page().DrawLine(0, growing);
    port::Picture growingLine(512, kPageLineHeight);
    growingLine.CopyRect({0, 0, 512, kPageLineHeight}, growing,
                         {kPageLabelWidth, 0, kPageLineWidth, kPageLineHeight});
    EXPECT_EQ(LevelsOf(growingLine), LevelsOf(h->window.hellCurrent));

    std::vector<int> painted;
    h->loop.afterTick = [&](const headless::Timer&) {
        // The display's previous line, the moment the first line has finished.
        if (painted.empty() && h->handlers.page().LineCount() == 1)
            painted = LevelsOf(h->window.hellPrevious);
    };
    RunUntilLines(1);
    const PageLine& line = h->handlers.page().Line(0);
    // The first element is painted once the first block has come in.
    EXPECT_GE(line.startUtcMs, kBeforeMidnight + 256);
    EXPECT_LT(line.startUtcMs, kBeforeMidnight + 256 + 20);
    EXPECT_EQ(UtcDate(line.startUtcMs), "2025-03-14");
    EXPECT_EQ(UtcTime(line.startUtcMs), "23:55:00");
    EXPECT_FALSE(line.replayed);
    EXPECT_EQ(LevelsOf(line), painted);
    // The text came through: dark elements and white ones.
    const auto dark =
        std::count_if(line.levels.begin(), line.levels.end(), [](uint8_t l) { return l >= 200; });
    const auto white = std::count(line.levels.begin(), line.levels.end(), 0);
    EXPECT_GT(dark, 100);
    EXPECT_GT(white, 300);

    // Drawn for the window: label, then the line as the display showed it.
    port::Picture drawn(kPageLineWidth, kPageLineHeight);
    h->handlers.page().DrawLine(0, drawn);
    port::Picture lineOnly(512, kPageLineHeight);
    lineOnly.CopyRect({0, 0, 512, kPageLineHeight}, drawn,
                      {kPageLabelWidth, 0, kPageLineWidth, kPageLineHeight});
    EXPECT_EQ(LevelsOf(lineOnly), painted);

    RunUntilLines(2);
    EXPECT_EQ(h->handlers.page().Line(1).startUtcMs - line.startUtcMs, kLineMs);
    EXPECT_EQ(UtcDate(h->handlers.page().Line(1).startUtcMs), "2025-03-15");
    EXPECT_THAT(Messages(), ElementsAre(kNoStationFile));
}

// A transmission leaves its mark in the line it interrupts: an orange band
// where the line stood, and its time in the label.
TEST_F(FileMenuTest, ATransmissionIsMarkedInItsLine) {
    h->sound.SetInput(Signal(1.2 * kLineMs / 1000.0, 4));
    h->Activate();
    h->Run(100 * 256);
    h->PressTxButton();
    h->Run(5000);
    h->PressTxButton();
    RunUntilLines(1);
    const PageLine& line = h->handlers.page().Line(0);
    ASSERT_EQ(line.transmissionCount, 1);
    EXPECT_GE(line.transmissions[0].element, 95);
    EXPECT_LE(line.transmissions[0].element, 101);
    port::Picture drawn(kPageLineWidth, kPageLineHeight);
    h->handlers.page().DrawLine(0, drawn);
    const int x = kPageLabelWidth + 2 * (line.transmissions[0].element / 6);
    EXPECT_EQ(drawn.Pixel(x, kPageLineHeight / 2), 0x000080FFu);
    int orange = 0;
    for (int y = 0; y < kPageLineHeight; ++y)
        for (int px = 0; px < kPageLineWidth; ++px) orange += drawn.Pixel(px, y) == 0x000080FFu;
    EXPECT_EQ(orange, 2 * (kPageLineHeight - 2));
}

// The log's path record says how the input was over each minute, as the
// listener's does: a signal "ok" with its level, exact silence "silent"
// with no path figures (not the receiver's -40 dB at +0 Hz), and a minute
// the window transmitted in (its input closed) nothing of the input.
TEST_F(FileMenuTest, ThePathRecordSaysHowTheInputWas) {
    constexpr int64_t kNoon = kBeforeMidnight - (11 * 60 + 55) * 60000;  // 12:00:00
    h->utc.SetStart(kNoon);
    h->settings.SetFlag("receiver/matched", true);
    h->sound.SetInput(Signal(130, 5));  // then silence
    h->Activate();
    Choose(h->window.logReceivedPageItem, &port::FormEvents::OnLogReceivedPage);
    h->Run(5 * 60000 + 10000);  // 12:05:10
    h->PressTxButton();
    h->Run(70000);
    h->PressTxButton();
    h->Run(2 * 60000);  // 12:08:20

    std::ifstream file(folder.Path() / "received" / "2025-03-14.csv");
    std::string header, row;
    std::getline(file, header);
    const PathRowReader reader(header);
    std::map<std::string, PathReading> rows;
    while (std::getline(file, row)) {
        PathReading reading;
        ASSERT_TRUE(reader.Read(row, reading)) << row;
        rows[row.substr(11, 5)] = reading;
    }
    for (const char* minute : {"12:01", "12:02"}) {
        ASSERT_TRUE(rows.contains(minute)) << minute;
        EXPECT_EQ(rows[minute].input, InputState::Ok) << minute;
        EXPECT_TRUE(rows[minute].known) << minute;
        EXPECT_TRUE(rows[minute].inputDbfs < 0) << minute;
    }
    for (const char* minute : {"12:04", "12:05", "12:07", "12:08"}) {
        ASSERT_TRUE(rows.contains(minute)) << minute;
        EXPECT_EQ(rows[minute].input, InputState::Silent) << minute;
        EXPECT_FALSE(rows[minute].known) << minute;
    }
    // Written as reception went on at 12:06:20, after the transmission.
    ASSERT_TRUE(rows.contains("12:06"));
    EXPECT_EQ(rows["12:06"].input, InputState::Unknown);
}

TEST_F(FileMenuTest, TheLogKeepsEachLineInTheFileOfItsDay) {
    h->utc.SetStart(kBeforeMidnight);
    h->sound.SetInput(Signal(3.2 * kLineMs / 1000.0, 2));
    h->Activate();
    Choose(h->window.logReceivedPageItem, &port::FormEvents::OnLogReceivedPage);
    EXPECT_EQ(h->settings.Text("page/log"), "true");
    RunUntilLines(2);

    // The first line began at 23:55 and ended after midnight: it is the 14th's.
    const fs::path day1 = folder.Path() / "received" / "2025-03-14.png";
    const fs::path day2 = folder.Path() / "received" / "2025-03-15.png";
    const std::vector<int> firstLine = LevelsOf(h->handlers.page().Line(0));
    const PngPicture first = ReadPicture(day1);
    EXPECT_EQ(first.width, kPageLineWidth);
    EXPECT_EQ(first.height, kPageLineHeight);
    EXPECT_EQ(LevelsOf(PageRow(first, 0, kPageLabelWidth)), firstLine);
    EXPECT_EQ(ReadPicture(day2).height, kPageLineHeight);

    // The next run carries the day's file on, and remembers the choice.
    headless::Settings remembered = h->settings;
    h.reset();
    h = std::make_unique<app::HeadlessStation>(folder.Path());
    h->settings = remembered;
    h->utc.SetStart(kBeforeMidnight + 2 * 3600 * 1000);
    h->sound.SetInput(Signal(1.1 * kLineMs / 1000.0, 3));
    h->Activate();
    EXPECT_TRUE(h->window.logReceivedPageItem.Checked());
    RunUntilLines(1);
    const PngPicture second = ReadPicture(day2);
    ASSERT_EQ(second.height, 2 * kPageLineHeight);
    EXPECT_EQ(LevelsOf(PageRow(second, 1, kPageLabelWidth)), LevelsOf(h->handlers.page().Line(0)));
    // The 14th's file still holds its one line, which the second run did not
    // touch.
    const PngPicture stillFirst = ReadPicture(day1);
    ASSERT_EQ(stillFirst.height, kPageLineHeight);
    EXPECT_EQ(LevelsOf(PageRow(stillFirst, 0, kPageLabelWidth)), firstLine);
    EXPECT_TRUE(fs::is_regular_file(day2));
    for (const auto& entry : fs::directory_iterator(day2.parent_path()))
        EXPECT_NE(entry.path().extension(), ".part");  // no temporary file left
    // Beside the page log, the path record the listener keeps too, a row a minute.
    for (const char* record : {"2025-03-14.csv", "2025-03-15.csv"}) {
        std::ifstream rows(day2.parent_path() / record);
        std::string header;
        std::getline(rows, header);
        EXPECT_EQ(header, PathRecordHeader()) << record;
    }

    // Unchecked, nothing more is logged.
    Choose(h->window.logReceivedPageItem, &port::FormEvents::OnLogReceivedPage);
    EXPECT_EQ(h->settings.Text("page/log"), "false");
}

// A disk that cannot take the log: one message, logging off (and remembered
// so), reception goes on, and the day's file holds the last whole picture.
TEST_F(FileMenuTest, AFailingLogDiskTurnsLoggingOff) {
    testing::SmallFilesystem disk(24);
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    struct Case {
        fs::path workingFolder;
        std::string reason;
    };
    // A regular file where the log's folder should be, and a full disk.
    std::ofstream(folder.Path() / "received") << "in the way";
    const Case cases[] = {{folder.Path(), "Not a directory"},
                          {disk.Path(), "No space left on device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workingFolder);
        h = std::make_unique<app::HeadlessStation>(c.workingFolder);
        h->sound.SetInput(Signal(30 * kLineMs / 1000.0, 4));
        h->settings.SetFlag("page/log", true);
        h->Activate();
        const size_t before = h->messages.shown.size();
        size_t lines = 0;
        while (h->window.logReceivedPageItem.Checked() && lines < 25) {
            RunUntilLines(++lines);
        }
        ASSERT_FALSE(h->window.logReceivedPageItem.Checked());
        ASSERT_EQ(h->messages.shown.size(), before + 1);
        EXPECT_NE(h->messages.shown.back().text.find(c.reason), std::string::npos)
            << h->messages.shown.back().text;
        EXPECT_EQ(h->settings.Text("page/log"), "false");
        RunUntilLines(lines + 1);  // reception goes on, without another message
        EXPECT_EQ(h->messages.shown.size(), before + 1);
        const fs::path day = c.workingFolder / "received" / (UtcDate(h->utc.NowUtcMs()) + ".png");
        if (c.reason != "Not a directory") {
            ASSERT_GT(lines, 1u);  // some lines fitted before the disk was full
            // The last whole picture: every line but the one that did not fit.
            const PngPicture kept = ReadPicture(day);
            ASSERT_EQ(kept.height, static_cast<int>(lines - 1) * kPageLineHeight);
            for (size_t i = 0; i + 1 < lines; ++i)
                EXPECT_EQ(LevelsOf(PageRow(kept, static_cast<int>(i), kPageLabelWidth)),
                          LevelsOf(h->handlers.page().Line(i)))
                    << "line " << i;
            EXPECT_FALSE(fs::exists(day.string() + ".part"));
        }
    }
}

// The recording holds what the input delivered, sample for sample, from the
// block after "Record Audio..." to the block before "Stop Recording"; a
// transmit period puts nothing in it and is noted beside it.
TEST_F(FileMenuTest, ARecordingHoldsWhatTheInputDelivered) {
    std::vector<int16_t> input(8000 * 60);
    std::mt19937 random(5);
    for (int16_t& s : input) s = static_cast<int16_t>(random());
    // The input device takes samples only while it is open.
    size_t taken = 0;
    h->sound.SetInputSource([&](std::span<int16_t> out) {
        const size_t n = std::min(out.size(), input.size() - taken);
        std::copy_n(input.begin() + static_cast<long>(taken), n, out.begin());
        taken += n;
        return n;
    });
    h->Activate();
    h->Run(1000);
    const std::string path = folder / "rec.wav";
    h->files.saveAnswers.push_back(path);
    const uint32_t first = h->state->CaptureWriteCount;
    Choose(h->window.recordAudioItem, &port::FormEvents::OnRecordAudio);
    EXPECT_EQ(h->window.recordAudioItem.Caption(), "Stop Recording");
    h->Run(5000);
    const uint32_t beforeTx = h->state->CaptureWriteCount;
    h->PressTxButton();  // Tx ON: the input closes
    EXPECT_FALSE(h->window.playRecordingItem.Enabled());
    h->Run(3000);
    h->PressTxButton();  // Tx OFF
    EXPECT_TRUE(h->window.playRecordingItem.Enabled());
    const size_t resumed = taken;
    h->Run(4000);
    const uint32_t last = h->state->CaptureWriteCount;
    Choose(h->window.recordAudioItem, &port::FormEvents::OnRecordAudio);
    EXPECT_EQ(h->window.recordAudioItem.Caption(), "Record Audio...");

    // After the transmit period the recording goes on with the reopened
    // input's first block.
    std::vector<int16_t> expected(input.begin() + first * 2048, input.begin() + beforeTx * 2048);
    const size_t afterTx = (last - beforeTx) * 2048;
    expected.insert(expected.end(), input.begin() + resumed, input.begin() + resumed + afterTx);
    EXPECT_EQ(ReadWav(path), expected);

    std::ifstream notes(path + ".txt");
    std::stringstream text;
    text << notes.rdbuf();
    const std::string at = "(sample " + std::to_string((beforeTx - first) * 2048) + ")";
    EXPECT_NE(
        text.str().find("transmitting, not recorded; the recording stands at 0:00:05.1 " + at),
        std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("receiving again; the recording goes on at 0:00:05.1 " + at),
              std::string::npos)
        << text.str();
}

TEST_F(FileMenuTest, AFullDiskStopsTheRecording) {
    testing::SmallFilesystem disk(64);
    ASSERT_TRUE(disk.Mounted()) << disk.Error();
    h->sound.SetInput(std::vector<int16_t>(8000 * 60, 1234));
    h->Activate();
    const size_t before = h->messages.shown.size();
    const std::string path = disk / "rec.wav";
    h->files.saveAnswers.push_back(path);
    Choose(h->window.recordAudioItem, &port::FormEvents::OnRecordAudio);
    h->Run(20000);
    ASSERT_EQ(h->messages.shown.size(), before + 1);
    EXPECT_NE(h->messages.shown.back().text.find("No space left on device"), std::string::npos);
    EXPECT_EQ(h->window.recordAudioItem.Caption(), "Record Audio...");
    const auto samples = ReadWav(path);
    EXPECT_GT(samples.size(), 0u);
    EXPECT_EQ(samples.size() % 2048, 0u);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 1234), static_cast<long>(samples.size()));
    const uint32_t read = h->state->CaptureReadCount;
    h->Run(2000);
    EXPECT_GT(h->state->CaptureReadCount, read);  // reception goes on
}

// The lines a replay paints are the lines `tarnwic-cli decode` paints from
// the same file, at full speed and in real time alike.
TEST_F(FileMenuTest, AReplayPaintsWhatTheDecoderPaints) {
    const std::string recording = folder / "session.wav";
    std::string error;
    // Two and a half lines, and a piece of a block the decoder leaves out.
    const auto signal = Signal(2.5 * kLineMs / 1000.0 + 0.1, 6);
    ASSERT_TRUE(media::WriteWholeWav(recording, 8000, signal, error)) << error;
    const auto decoded =
        testing::RunProgram(TARNWIC_CLI, {"decode", recording, "-o", folder / "decoded"});
    ASSERT_EQ(decoded.status, 0) << decoded.errors;
    const PngPicture page = ReadPicture(folder / "decoded-hell.png");
    ASSERT_EQ(page.height, 3 * kPageLineHeight);

    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast" : "real time");
        h = std::make_unique<app::HeadlessStation>(folder.Path());
        h->sound.SetInput(Signal(4000, 7));
        h->Activate();
        h->Run(100 * 256);  // live reception, partway through a line
        const int opens = h->sound.stats.inputOpens;
        h->files.recordingAnswers.push_back(port::ReplayChoice{recording, fast});
        Choose(h->window.playRecordingItem, &port::FormEvents::OnPlayRecording);
        EXPECT_EQ(h->window.playRecordingItem.Caption(), "Stop Replay");
        EXPECT_FALSE(h->window.txButton.Enabled());
        EXPECT_FALSE(h->sound.InputOpen());
        // The live line went onto the page as it stood.
        ASSERT_EQ(h->handlers.page().LineCount(), 1u);
        EXPECT_FALSE(h->handlers.page().Line(0).replayed);

        if (!fast) {
            const uint32_t start = h->state->CaptureWriteCount;
            h->Run(60000);
            const uint32_t blocks = h->state->CaptureWriteCount - start;
            EXPECT_GE(blocks, 233u);  // 60 s of 256 ms blocks
            EXPECT_LE(blocks, 235u);
        }
        for (int i = 0; i < 100 && h->handlers.Replaying(); ++i) h->Run(fast ? 1000 : 60000);
        ASSERT_FALSE(h->handlers.Replaying());
        EXPECT_EQ(h->window.playRecordingItem.Caption(), "Play Recording...");
        EXPECT_TRUE(h->window.txButton.Enabled());
        EXPECT_EQ(h->sound.stats.inputOpens, opens + 1);  // the live input is back

        ASSERT_EQ(h->handlers.page().LineCount(), 4u);
        for (int i = 0; i < 3; ++i) {
            const PageLine& line = h->handlers.page().Line(1 + i);
            EXPECT_TRUE(line.replayed);
            EXPECT_EQ(LevelsOf(line), LevelsOf(PageRow(page, i, 0))) << "line " << i;
        }
        EXPECT_THAT(Messages(), ElementsAre(kNoStationFile));
    }

    // "Stop Replay" part way: the live input is back at once, and the replay's
    // line so far is on the page.
    h->files.recordingAnswers.push_back(port::ReplayChoice{recording, false});
    Choose(h->window.playRecordingItem, &port::FormEvents::OnPlayRecording);
    h->Run(10000);
    Choose(h->window.playRecordingItem, &port::FormEvents::OnPlayRecording);
    EXPECT_FALSE(h->handlers.Replaying());
    EXPECT_TRUE(h->sound.InputOpen());
    EXPECT_TRUE(h->window.txButton.Enabled());
    // The live line begun after the last replay, then the stopped replay's.
    ASSERT_EQ(h->handlers.page().LineCount(), 6u);
    EXPECT_FALSE(h->handlers.page().Line(4).replayed);
    const PageLine& stopped = h->handlers.page().Line(5);
    EXPECT_TRUE(stopped.replayed);
    // Its first 10 s are the recording's first 39 elements.
    std::vector<int> expected = LevelsOf(PageRow(page, 0, 0));
    expected.resize(39);
    EXPECT_EQ(std::vector<int>(stopped.levels.begin(), stopped.levels.begin() + 39), expected);
}

// A file the decoder refuses gets the decoder's own message, and the live
// input stays as it was.
TEST_F(FileMenuTest, ABadRecordingIsRefusedAsTheDecoderRefusesIt) {
    std::ofstream(folder / "text.wav") << "not a recording";
    std::string error;
    ASSERT_TRUE(
        media::WriteWholeWav(folder / "short.wav", 8000, std::vector<int16_t>(2047, 0), error));
    h->Activate();
    h->Run(1000);
    for (const std::string name : {"missing.wav", "text.wav", "short.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        const auto cli = testing::RunProgram(TARNWIC_CLI, {"decode", path, "-o", folder / "x"});
        ASSERT_EQ(cli.status, 2);
        const std::string prefix = "tarnwic-cli decode: ";
        ASSERT_EQ(cli.errors.rfind(prefix, 0), 0u) << cli.errors;
        const std::string said =
            cli.errors.substr(prefix.size(), cli.errors.size() - prefix.size() - 1);
        const int opens = h->sound.stats.inputOpens;
        const size_t before = h->messages.shown.size();
        h->files.recordingAnswers.push_back(port::ReplayChoice{path, true});
        Choose(h->window.playRecordingItem, &port::FormEvents::OnPlayRecording);
        ASSERT_EQ(h->messages.shown.size(), before + 1);
        EXPECT_EQ(h->messages.shown.back().text, said);
        EXPECT_FALSE(h->handlers.Replaying());
        EXPECT_TRUE(h->sound.InputOpen());
        EXPECT_EQ(h->sound.stats.inputOpens, opens);
        EXPECT_TRUE(h->window.txButton.Enabled());
        EXPECT_EQ(h->window.playRecordingItem.Caption(), "Play Recording...");
    }
}

// Save As while the first line is still being painted: the page holds that
// line and its text, as the window shows them, and the picture has both, the
// text in a row of its own under the line.
TEST(PageSaveAs, WritesTheLineInProgressAndTheTextUnderIt) {
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.settings.SetFlag("text/read", true);
    auto signal = std::make_shared<testing::HellTransmissions>(
        std::vector<testing::Transmission>{{1000, "CQ DE Q1ABC K"}}, testing::HellPath{});
    h.sound.SetInputSource([signal](std::span<int16_t> out) { return signal->Next(out); });
    h.Activate();
    h.Run(150'000);
    const ReceivedPage& page = h.handlers.page();
    ASSERT_EQ(page.LineCount(), 0u);
    ASSERT_TRUE(page.HasLineInProgress());
    const std::string text(page.LineText(0));
    ASSERT_NE(text.find("Q1ABC"), std::string::npos) << text;

    const std::string path = (folder.Path() / "page.png").string();
    h.files.saveAnswers.push_back(path);
    const size_t messages = h.messages.shown.size();
    h.loop.Choose(h.window.receivedPageItem, &port::FormEvents::OnReceivedPage);
    h.handlers.OnPageSaveAs();
    ASSERT_EQ(h.messages.shown.size(), messages) << h.messages.shown.back().text;
    const testing::PngPicture png = testing::ReadPicture(path);
    ASSERT_EQ(png.width, kPageLineWidth);
    ASSERT_EQ(png.height, kPageLineHeight + kPageTextRowHeight);
    port::Picture line(kPageLineWidth, kPageLineHeight), row(kPageLineWidth, kPageTextRowHeight);
    page.DrawLine(0, line);
    EXPECT_TRUE(DrawPageTextRow(text, row).empty());
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            ASSERT_EQ(png.At(x, y),
                      y < kPageLineHeight ? line.Pixel(x, y) : row.Pixel(x, y - kPageLineHeight))
                << x << ", " << y;
}

}  // namespace
}  // namespace tarnwic
