// The unattended listener on the headless sound and the virtual clock: its
// lines, its day files across midnight, a full disk; and the text lines and
// path record rows it and the window share.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/path.h"
#include "media/png_file.h"
#include "station/capture.h"
#include "station/path_row.h"
#include "station/repeat_report.h"
#include "station/text_lines.h"
#include "support/gaussian_noise.h"
#include "support/hell_transmissions.h"
#include "support/process.h"
#include "support/simulated_listener.h"
#include "support/small_filesystem.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kMinute = 60000;
// 2025-01-01 23:50:00 UTC.
constexpr int64_t kBeforeMidnight = 1735689600000 + 23 * 3600000 + 50 * kMinute;

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A beacon at -10 dB in 2500 Hz, 23 Hz off, its sender's clock 30 ppm fast.
testing::HellPath BeaconPath() {
    testing::HellPath path;
    path.offsetHz = 23;
    path.clockPpm = 30;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -10);
    return path;
}

void Listen(testing::SimulatedListener& l, std::vector<testing::Transmission> schedule) {
    auto signal = std::make_shared<testing::HellTransmissions>(std::move(schedule), BeaconPath());
    l.sound.SetInputSource([signal](std::span<int16_t> out) { return signal->Next(out); });
    l.listener.Start();
}

// Beacons as a schedule sends them at -20 dB, -150 Hz: two 20 s apart, a
// third four minutes later, then noise alone for ten minutes. Each is
// printed, on a line of its own headed within 2 dB and 3 Hz of the signal,
// and nothing else is: neither the noise read between and after them, nor
// a line on noise alone (before, the first two merged with the noise
// between them, headed -37 dB, and noise gave lines of its own).
TEST(Listener, PrintsEachBeaconOnALineOfItsOwnAndNothingOnNoise) {
    testing::ScratchFolder folder;
    testing::SimulatedListener l(folder.Path(), kBeforeMidnight);
    const std::string call = "VVV Q1ABC JO01";
    const auto callMs = static_cast<int64_t>(testing::TextElements(call).size()) * 256;
    const int64_t second = 60000 + callMs + 20000, third = second + callMs + 4 * kMinute;
    testing::HellPath path;
    path.offsetHz = -150, path.clockPpm = 25;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -20);
    auto signal = std::make_shared<testing::HellTransmissions>(
        std::vector<testing::Transmission>{{60000, call}, {second, call}, {third, call}}, path);
    l.sound.SetInputSource([signal](std::span<int16_t> out) { return signal->Next(out); });
    l.listener.Start();
    l.Run(third + callMs + 10 * kMinute);
    l.listener.Stop();

    const std::vector<std::string> printed = Split(l.out.str());
    ASSERT_EQ(printed.size(), 3u) << l.out.str();
    const std::regex form(R"(\d\d:\d\d:\d\dZ +(-?\d+) dB +([-+]\d+) Hz  (.*))");
    for (const std::string& line : printed) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        EXPECT_NE(std::string(m[3]).find("Q1ABC"), std::string::npos) << line;
        EXPECT_NEAR(std::stoi(m[1]), -20, 2) << line;
        EXPECT_NEAR(std::stoi(m[2]), -150, 3) << line;
    }
}

// A beacon before and after midnight: each line, printed and in the text file
// of the day it began; a row a minute in each day's path record, the rows
// during the text showing the signal at its SNR; a page log and a path
// picture of its size for each day.
TEST(Listener, KeepsEachUtcDayInItsOwnFiles) {
    testing::ScratchFolder folder;
    testing::SimulatedListener l(folder.Path(), kBeforeMidnight);
    Listen(l, {{2 * kMinute, "CQ CQ DE Q1ABC Q1ABC PSE K"}, {14 * kMinute, "TEST DE Q1ABC"}});
    l.Run(25 * kMinute);
    l.listener.Stop();

    const fs::path received = folder.Path() / "received";
    const std::vector<std::string> printed = Split(l.out.str());
    std::vector<std::string> beacon, firstDay, secondDay;
    for (const std::string& line : printed) {
        if (line.find("Q1ABC") != std::string::npos) beacon.push_back(line);
        (line.substr(0, 2) == "23" ? firstDay : secondDay).push_back(line);
    }
    ASSERT_EQ(beacon.size(), 2u) << l.out.str();
    EXPECT_EQ(beacon[0].substr(0, 4), "23:5");
    EXPECT_EQ(beacon[1].substr(0, 4), "00:0");
    // Headed with the mean over the line: within a dB and a hertz.
    const std::regex head(R"(\d\d:\d\d:\d\dZ +(-?\d+) dB +([-+]\d+) Hz  .*)");
    for (const std::string& line : beacon) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, head)) << line;
        EXPECT_NEAR(std::stoi(m[1]), -10, 1) << line;
        EXPECT_NEAR(std::stoi(m[2]), 23, 1) << line;
    }
    EXPECT_EQ(Lines(received / "2025-01-01.txt"), firstDay);
    EXPECT_EQ(Lines(received / "2025-01-02.txt"), secondDay);

    const std::vector<std::string> before = Lines(received / "2025-01-01.csv");
    const std::vector<std::string> after = Lines(received / "2025-01-02.csv");
    ASSERT_EQ(before.size(), 1u + 9u);  // 23:51 .. 23:59
    ASSERT_EQ(after.size(), 1u + 16u);  // 00:00 .. 00:15
    EXPECT_EQ(before[0], PathRecordHeader());
    EXPECT_EQ(after[0], PathRecordHeader());
    EXPECT_EQ(before[1].substr(0, 21), "2025-01-01T23:51:00Z,");
    EXPECT_EQ(after[1].substr(0, 21), "2025-01-02T00:00:00Z,");
    // The rows a minute or more into the first text, and those after the
    // second has faded.
    for (const std::string* row : {&before[3], &before[4], &after[15], &after[16]}) {
        PathReading path;
        ASSERT_TRUE(ParsePathRow(*row, path)) << *row;
        const bool during = row->find("T23:5") != std::string::npos;
        EXPECT_EQ(path.present, during) << *row;
        if (!during) continue;
        EXPECT_NEAR(path.snrDb, -10.0, 2.0) << *row;
        EXPECT_NEAR(path.offsetHz, 23.0, 1.0) << *row;
    }

    for (const char* day : {"2025-01-01", "2025-01-02"}) {
        SCOPED_TRACE(day);
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        std::string error;
        ASSERT_TRUE(media::ReadPng((received / (std::string(day) + "-path.png")).string(), width,
                                   height, pixels, error))
            << error;
        EXPECT_EQ(width, kPathPlotWidth);
        EXPECT_EQ(height, kPathPlotHeight);
        EXPECT_TRUE(fs::exists(received / (std::string(day) + ".png")));
    }
}

// A disk with no room: one note, reception and printing go on; once there is
// room again, a note and the files, with everything decided meanwhile.
TEST(Listener, AFullDiskGivesOneNoteAndReceptionGoesOn) {
    testing::SmallFilesystem disk(64);
    ASSERT_TRUE(disk.Mounted()) << "cannot mount a small filesystem here";
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    testing::SimulatedListener l(disk.Path(), kBeforeMidnight - 60 * kMinute);
    Listen(l, {{kMinute, "CQ CQ DE Q1ABC"}});
    l.Run(12 * kMinute);
    // The text is printed though no file takes it (noise may read as a line
    // of its own too).
    const std::string printed = l.out.str();
    EXPECT_NE(printed.find("  CQ CQ DE Q1ABC\n"), std::string::npos) << printed;
    EXPECT_GT(l.listener.BlocksReceived(), 12u * kMinute / 256 - 4);
    std::vector<std::string> notes = Split(l.notes.str());
    ASSERT_EQ(notes.size(), 2u) << l.notes.str();  // receiving, then the one failure
    EXPECT_NE(notes[1].find("No space left on device"), std::string::npos) << notes[1];

    fs::remove(disk.Path() / "filler");
    l.Run(Listener::kWritingAgainMs + kMinute);
    l.listener.Stop();
    notes = Split(l.notes.str());
    ASSERT_EQ(notes.size(), 3u) << l.notes.str();
    EXPECT_NE(notes[2].find("written again"), std::string::npos) << notes[2];
    EXPECT_GE(Lines(disk.Path() / "received" / "2025-01-01.csv").size(), 3u);
    // The line decided while the disk was full, written once it had room,
    // the rows of those minutes too.
    const std::vector<std::string> text = Lines(disk.Path() / "received" / "2025-01-01.txt");
    EXPECT_EQ(text, Split(l.out.str()));
    EXPECT_EQ(Lines(disk.Path() / "received" / "2025-01-01.csv").size(), 1u + 12u + 11u);
}

// Diversity: on a stereo input the text sent on the right alone, the left
// carrying noise as loud, is read through the two receivers at -18 dB; a
// mono input is noted once and its one channel read.
TEST(Listener, DiversityTakesBothChannelsOrNotesTheOne) {
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        testing::ScratchFolder folder;
        testing::SimulatedListener l(folder.Path(), kBeforeMidnight - 60 * kMinute);
        l.sound.inputChannels = channels;
        testing::HellPath path = BeaconPath();
        path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, channels == 2 ? -18 : -10);
        auto right = std::make_shared<testing::HellTransmissions>(
            std::vector<testing::Transmission>{{kMinute, "CQ CQ DE Q1ABC"}}, path);
        auto left = std::make_shared<testing::GaussianNoise>(99, path.noiseSigma);
        l.sound.SetInputSource([left, right, channels](std::span<int16_t> out) {
            if (channels == 1) return right->Next(out);
            std::array<int16_t, 2048> r{};
            const size_t frames = out.size() / 2;
            right->Next(std::span(r).first(frames));
            for (size_t i = 0; i < frames; ++i) {
                out[2 * i] = static_cast<int16_t>(std::lround((*left)()));
                out[2 * i + 1] = r[i];
            }
            return out.size();
        });
        l.listener.SetDiversity(true);
        l.listener.Start();
        l.Run(5 * kMinute);
        l.listener.Stop();
        EXPECT_EQ(l.sound.inputFormat.channels, channels);
        EXPECT_NE(l.out.str().find("CQ CQ DE Q1ABC"), std::string::npos) << l.out.str();
        const std::string notes = l.notes.str();
        const size_t said = notes.find(kMonoDiversityText);
        EXPECT_EQ(said != std::string::npos, channels == 1) << notes;
        if (said != std::string::npos) {
            EXPECT_EQ(notes.find(kMonoDiversityText, said + 1), std::string::npos) << notes;
        }
    }
}

// A character read: heard over a signal (its elements standing 12 spreads
// of noise above noise alone, at 30 Hz) unless weak, or marginally heard
// (6.5 spreads, as noise now and then is).
StampedCharacter Read(char ch, int64_t utcMs, bool weak = false, bool marginal = false) {
    StampedCharacter c{{ch, ch, 1.0f, 0}, utcMs};
    c.elements = 30;
    const float z = weak ? 0.0f : marginal ? 6.5f : 12.0f;
    c.energy = z * std::sqrt(2.0f * static_cast<float>(c.elements));
    c.markEnergy = 0.4f * c.energy;  // both tones keyed
    c.offsetHz = 30;
    return c;
}

// How characters become lines: from the first character heard that is not
// a space, to a word gap before 48 characters, three spaces in a row, the
// signal's end, another stream, a gap in time, or the end.
TEST(TextLines, EndAtTheLengthTheIdleColumnsTheSignalsEndAGapOrTheEnd) {
    struct Case {
        const char* name;
        // [...]: read with no signal heard; '^': the next one heard
        // marginally; '~': the next one heard over the space tone alone (a
        // station's idle white columns); '|' a minute's gap before the next
        // one; '#' a muted stretch (the next one begins another stream);
        // '*': the next one heard over the mark tone alone (a carrier).
        std::string characters;
        std::vector<std::string> lines;
    };
    const std::string word5 = "ABCDE ";
    std::string words;  // 9 words of 5 and a space: 54 characters
    for (int i = 0; i < 9; ++i) words += word5;
    const std::vector<Case> cases = {
        {"idle columns end a line", "  CQ DE Q1ABC    TEST  X", {"CQ DE Q1ABC", "TEST  X"}},
        // The break stands for the space: nothing sent is lost.
        {"a line breaks at its last word gap",
         words,
         {"ABCDE ABCDE ABCDE ABCDE ABCDE ABCDE ABCDE ABCDE", "ABCDE"}},
        {"a space on the break", std::string(48, 'E') + " ABC", {std::string(48, 'E'), "ABC"}},
        {"a word longer than a line is cut", std::string(50, 'E'), {std::string(48, 'E'), "EE"}},
        {"a gap", "CQ|DE", {"CQ", "DE"}},
        {"a muted stretch ends a word and a line", "CQ HELLO#DE Q1ABC", {"CQ HELLO", "DE Q1ABC"}},
        {"only spaces", "      ", {}},
        {"noise alone", "[BD 0SB US Q]", {}},
        {"noise read before a signal", "[VTEDBJI]VVV Q1ABC", {"VVV Q1ABC"}},
        // Two beacons 20 s apart, the noise between read as characters.
        {"noise between two beacons",
         "VVV Q1ABC JO01EB[TKY41] VVV Q1ABC JO01EB[B VG O3D1]",
         {"VVV Q1ABC JO01EB", "VVV Q1ABC JO01EB"}},
        {"one character missed in a fade", "Q1A[B]C K", {"Q1ABC K"}},
        {"a burst of noise heard as a letter", "^E", {}},
        {"two letters of noise", "^I^S", {}},
        {"a letter heard", "E", {"E"}},
        {"a letter read from the idle columns after a text",
         "CQ DE Q1ABC    ~T~E",
         {"CQ DE Q1ABC"}},
        {"a carrier after the text", "HELLO*_", {"HELLO"}},
        {"a long carrier ends the line", "DE Q1ABC*_*_*_*_ HELLO", {"DE Q1ABC", "HELLO"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLines lines;
        std::vector<std::string> got;
        TextLine line;
        int64_t t = 1000;
        bool weak = false, marginal = false, newStream = false, oneTone = false, carrier = false;
        for (const char ch : c.characters) {
            if (ch == '|') t += 61000;
            if (ch == '^') marginal = true;
            if (ch == '#') newStream = true;
            if (ch == '~') oneTone = true;
            if (ch == '*') carrier = true;
            if (ch == '[' || ch == ']') weak = ch == '[';
            if (std::string_view("|^#[]~*").find(ch) != std::string_view::npos) continue;
            t += 3000;
            StampedCharacter sc = Read(ch, t, weak, marginal);
            sc.newStream = newStream;
            if (oneTone) sc.markEnergy = 0;
            // A strong carrier: its space tone's noise stands 2 spreads.
            if (carrier) {
                sc.energy *= 20;
                sc.markEnergy = sc.energy - 2 * std::sqrt(30.0f);
            }
            marginal = newStream = oneTone = carrier = false;
            if (lines.Add(sc, line)) got.push_back(line.text);
        }
        if (lines.Finish(line)) got.push_back(line.text);
        EXPECT_EQ(got, c.lines);
    }
    TextLines lines;
    TextLine line;
    lines.Add(Read(' ', 5000), line);
    lines.Add(Read('q', 6000, true), line);
    lines.Add(Read('Q', 8000), line);
    ASSERT_TRUE(lines.Finish(line));
    EXPECT_EQ(line.startUtcMs, 8000);  // its first heard character's time
}

// A line's head gives the mean SNR and offset over its characters, not the
// path as its last one arrived (often noise after the signal ended).
TEST(TextLines, HeadsALineWithTheMeanOverItsCharacters) {
    TextLog log;
    // The receiver followed the signal at 60 Hz, then at 0 Hz, then noise.
    for (const auto& [t, offsetHz] : {std::pair{1000, 60.0}, {4000, 0.0}, {7000, -141.0}}) {
        PathReading path;
        path.utcMs = t, path.known = path.settled = path.present = true, path.snrDb = -40;
        path.offsetHz = offsetHz;
        log.NotePath(path);
    }
    // Two characters at -18 and -22 dB in 2500 Hz, then noise the signal's
    // end leaves out.
    const auto at = [](double snrDb, int64_t t) {
        StampedCharacter c = Read('E', t);
        c.energy = static_cast<float>(std::pow(10.0, snrDb / 10) * kEbN0PerSnr * c.elements);
        c.markEnergy = 0.4f * c.energy;
        return c;
    };
    EXPECT_FALSE(log.Add(at(-18, 1000)));
    EXPECT_FALSE(log.Add(at(-22, 4000)));
    EXPECT_EQ(log.OpenHead(), "00:00:01Z  -20 dB  +30 Hz  ");
    EXPECT_FALSE(log.Add(Read('B', 7000, true)));
    EXPECT_FALSE(log.Add(Read('V', 8500, true)));
    EXPECT_TRUE(log.Add(Read('E', 10000, true)));
    // 10 log10 of the mean of 10^-1.8 and 10^-2.2: -19.6.
    EXPECT_EQ(log.Formatted(), "00:00:01Z  -20 dB  +30 Hz  EE");

    // Text sent before the receiver found the pair, its loop roaming near
    // 0 Hz, measured again along the pair at -250 Hz: the head gives the
    // pair's offset.
    TextLog late;
    PathReading roaming;
    roaming.utcMs = 1000, roaming.known = roaming.settled = true, roaming.snrDb = -30;
    late.NotePath(roaming);
    StampedCharacter c = at(-20, 1000);
    c.offsetHz = -250;
    EXPECT_FALSE(late.Add(c));
    EXPECT_EQ(late.OpenHead(), "00:00:01Z  -20 dB  -250 Hz  ");

    // A new signal at -60 Hz measured again along its pair while the loop
    // still followed the one before at +30 Hz: the head gives its own.
    TextLog changed;
    PathReading before;
    before.utcMs = 1000, before.known = before.settled = before.present = true;
    before.snrDb = -20, before.offsetHz = 30;
    changed.NotePath(before);
    PathReading found = before;
    found.utcMs = 20000, found.offsetHz = -59;
    changed.NotePath(found);
    c.offsetHz = -60;
    EXPECT_FALSE(changed.Add(c));
    EXPECT_EQ(changed.OpenHead(), "00:00:01Z  -20 dB  -60 Hz  ");
}

// A line is labelled with the path as the receiver measured it once it
// stood on the pair: text read from before then was measured again along it.
TEST(TextLines, LabelsALineWithThePathOnceTheReceiverHasSettled) {
    PathHistory history;
    const auto reading = [](int64_t utcMs, double snrDb, bool settled) {
        PathReading r;
        r.utcMs = utcMs, r.known = true, r.snrDb = snrDb, r.settled = settled;
        return r;
    };
    history.Add(reading(1000, -40, false));  // listening elsewhere
    history.Add(reading(2000, -31, false));
    history.Add(reading(3000, -21, true));   // on the pair
    history.Add(reading(4000, -40, false));  // its timing just restarted
    history.Add(reading(5000, -22, true));
    EXPECT_EQ(history.At(1000).snrDb, -21);
    EXPECT_EQ(history.At(3000).snrDb, -21);
    EXPECT_EQ(history.At(3500).snrDb, -22);
    // Never settled since: as it was.
    history.Add(reading(6000, -35, false));
    EXPECT_EQ(history.At(6000).snrDb, -35);
    EXPECT_EQ(history.At(9000).snrDb, -35);
}

// The text line's and the path record's forms, and a row read back.
TEST(TextLines, FormatsLinesAndPathRows) {
    PathReading path;
    path.utcMs = 1735689600000 + 13 * 3600000 + 28 * kMinute + 11000;
    path.known = true;
    path.snrDb = -21.3;
    path.offsetHz = 37.2;
    path.clockPpm = -12.46;
    path.clockKnown = true;
    path.present = true;
    EXPECT_EQ(FormatTextLine({path.utcMs, path.utcMs, "CQ CQ DE Q1ABC", {}}, path),
              "13:28:11Z  -21 dB  +37 Hz  CQ CQ DE Q1ABC");
    // Without the matched receiver's figures, only the time.
    PathReading classic;
    EXPECT_EQ(FormatTextLine({path.utcMs, path.utcMs, "CQ", {}}, classic), "13:28:11Z  CQ");
    // The spread column stays empty until the receiver has measured one.
    EXPECT_EQ(FormatPathRow(path), "2025-01-01T13:28:11Z,-21.3,+37.2,-12.5,yes,,,");
    PathReading back;
    ASSERT_TRUE(ParsePathRow(FormatPathRow(path), back));
    EXPECT_EQ(back.utcMs, path.utcMs);
    EXPECT_NEAR(back.snrDb, -21.3, 1e-9);
    EXPECT_TRUE(back.present);
    EXPECT_EQ(back.spreadHz, 0.0);
    path.spreadHz = 8.44;
    EXPECT_EQ(FormatPathRow(path), "2025-01-01T13:28:11Z,-21.3,+37.2,-12.5,yes,8.4,,");
    ASSERT_TRUE(ParsePathRow(FormatPathRow(path), back));
    EXPECT_NEAR(back.spreadHz, 8.4, 1e-9);
    // A row of an older build, without the column, reads by its header.
    const PathRowReader older("utc,snr_db_2500hz,offset_hz,clock_ppm,signal_present");
    ASSERT_TRUE(older.Read("2025-01-01T13:28:11Z,-21.3,+37.2,-12.5,yes", back));
    EXPECT_NEAR(back.offsetHz, 37.2, 1e-9);
    EXPECT_EQ(back.spreadHz, 0.0);
    EXPECT_FALSE(ParsePathRow("2025-01-01T13:28:11Z,-21.3,+37.2,-12.5,yes,8.4,,,1,2", back));
    EXPECT_FALSE(ParsePathRow("2025-01-01T13:28:11Z,-21.3,+37.2,-12.5,yes,-2,,", back));
    // With the expected beacon sought, its column last; nothing after it.
    path.beaconSnrDb = -31.24;
    EXPECT_EQ(FormatPathRow(path, true), "2025-01-01T13:28:11Z,-21.3,+37.2,-12.5,yes,8.4,,,-31.2");
    ASSERT_TRUE(ParsePathRow(FormatPathRow(path, true), back));
    ASSERT_TRUE(back.beaconSnrDb.has_value());
    EXPECT_NEAR(*back.beaconSnrDb, -31.2, 1e-9);
    path.beaconSnrDb.reset();
    EXPECT_EQ(FormatPathRow(path, true), "2025-01-01T13:28:11Z,-21.3,+37.2,-12.5,yes,8.4,,,");
    ASSERT_TRUE(ParsePathRow(FormatPathRow(path, true), back));
    EXPECT_FALSE(back.beaconSnrDb.has_value());
    // The clock stays empty until it has been averaged over enough.
    path.clockKnown = false;
    path.spreadHz = 0;
    EXPECT_EQ(FormatPathRow(path), "2025-01-01T13:28:11Z,-21.3,+37.2,,yes,,,");
    ASSERT_TRUE(ParsePathRow(FormatPathRow(path), back));
    EXPECT_TRUE(back.known);
    EXPECT_FALSE(back.clockKnown);
    PathReading unknown;
    unknown.utcMs = path.utcMs;
    EXPECT_EQ(FormatPathRow(unknown), "2025-01-01T13:28:11Z,,,,no,,,");
    EXPECT_TRUE(ParsePathRow(FormatPathRow(unknown), back));
    EXPECT_FALSE(back.known);
    EXPECT_TRUE(older.Read("2025-01-01T13:28:11Z,,,,no", back));
    EXPECT_FALSE(ParsePathRow("2025-01-01T13:28:11Z,,,,no,3.0,,", back));  // a spread, no path
    EXPECT_FALSE(ParsePathRow(PathRecordHeader(), back));
}

}  // namespace
}  // namespace tarnwic

namespace tarnwic {
namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The input fails for 25 minutes, then gives exact silence for 12: the rows
// say lost and silent with no path figures, and the notes say each once,
// again every ten minutes, and when sound is back.
TEST(Listener, RecordsAndSaysWhatTheInputDidNotGive) {
    testing::ScratchFolder folder;
    testing::SimulatedListener l(folder.Path(), kBeforeMidnight - 120 * kMinute);
    auto silent = std::make_shared<bool>(false);
    auto signal = std::make_shared<testing::HellTransmissions>(
        std::vector<testing::Transmission>{{kMinute, "CQ CQ DE Q1ABC"}}, BeaconPath());
    l.sound.SetInputSource([signal, silent](std::span<int16_t> out) {
        const size_t n = signal->Next(out);
        if (*silent) std::fill(out.begin(), out.end(), int16_t{0});
        return n;
    });
    l.listener.Start();
    l.Run(4 * kMinute);
    l.sound.inputAvailable = false;
    l.sound.FailInput();
    l.Run(25 * kMinute);
    l.sound.inputAvailable = true;
    l.Run(2 * kMinute);
    *silent = true;
    l.Run(12 * kMinute);
    *silent = false;
    l.Run(2 * kMinute);
    l.listener.Stop();

    const std::string notes = l.notes.str();
    EXPECT_EQ(Count(notes, kCaptureFailedText), 1u) << notes;
    EXPECT_EQ(Count(notes, "still not there"), 2u) << notes;  // at 10 and 20 minutes
    EXPECT_EQ(Count(notes, "receiving again"), 1u) << notes;
    EXPECT_EQ(Count(notes, "has given exact silence"), 1u) << notes;
    EXPECT_EQ(Count(notes, "still gives exact silence"), 0u) << notes;
    EXPECT_EQ(Count(notes, "sound from the input again"), 1u) << notes;

    std::map<std::string, int> states;
    const std::vector<std::string> rows = Lines(folder.Path() / "received" / "2025-01-01.csv");
    ASSERT_EQ(rows.size(), 1u + 45u);
    for (size_t i = 1; i < rows.size(); ++i) {
        PathReading row;
        ASSERT_TRUE(ParsePathRow(rows[i], row)) << rows[i];
        const char* names[] = {"unknown", "ok", "lost", "silent"};
        ++states[names[static_cast<int>(row.input)]];
        if (row.input != InputState::Ok) {
            EXPECT_FALSE(row.known) << rows[i];
            EXPECT_FALSE(row.present) << rows[i];
        }
        if (row.input == InputState::Ok) {
            EXPECT_LT(row.inputDbfs, -3) << rows[i];
        }
        if (row.input == InputState::Silent) {
            EXPECT_TRUE(std::isnan(row.inputDbfs)) << rows[i];
        }
    }
    EXPECT_NEAR(states["lost"], 25, 1);
    EXPECT_NEAR(states["silent"], 12, 1);
    EXPECT_NEAR(states["ok"], 8, 1);
}

// Below a single pass: with --stack and --expect the listener prints each
// stack line and each pass found as they come, keeps them in the day's
// files beside the newest stack's picture, and the path record gains the
// beacon column, the pass's SNR in the row after it was found.
TEST(Listener, StacksRepeatsAndFindsTheExpectedBeacon) {
    testing::ScratchFolder folder;
    testing::SimulatedListener l(folder.Path(), 1735689600000);  // 2025-01-01 00:00
    channel::PathOptions o;
    o.texts.assign(3, "DE Q1ABC");
    o.pauseS = 10;
    o.noise = true;
    o.snrDb = -24;
    o.offsetHz = -60;
    o.seed = 6;
    const channel::Path path = channel::MakePath(o);
    auto at = std::make_shared<size_t>(0);
    testing::GaussianNoise quiet(3, path.noiseRms);
    l.sound.SetInputSource([&path, at, &quiet](std::span<int16_t> out) {
        for (int16_t& s : out)
            s = *at < path.samples.size() ? path.samples[(*at)++] : static_cast<int16_t>(quiet());
        return out.size();
    });
    l.listener.SetRepeatSearch({.stack = true, .expect = "DE Q1ABC"});
    l.listener.Start();
    l.Run(8 * kMinute);
    l.listener.Stop();

    const std::vector<std::string> printed = Split(l.out.str());
    std::vector<std::string> stacked, passes;
    for (const std::string& line : printed) {
        if (std::regex_search(line, std::regex("  x\\d+  "))) stacked.push_back(line);
        if (line.find("expected DE Q1ABC") != std::string::npos) passes.push_back(line);
    }
    ASSERT_GE(stacked.size(), 3u) << l.out.str();
    // The offset to a cell of the search (1.95 Hz).
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stacked[2], m, std::regex("([-+]\\d+) Hz"))) << stacked[2];
    EXPECT_NEAR(std::stoi(m[1]), -60, 2) << stacked[2];
    EXPECT_NE(stacked[2].find("DE Q1ABC"), std::string::npos) << stacked[2];
    EXPECT_EQ(passes.size(), 3u) << l.out.str();

    const fs::path received = folder.Path() / "received";
    EXPECT_EQ(Lines(received / "2025-01-01-stack.txt"), stacked);
    EXPECT_TRUE(fs::exists(received / "2025-01-01-stack-hell.png"));
    const auto rows = Lines(received / "2025-01-01-expect.csv");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], kExpectHeader);
    const auto record = Lines(received / "2025-01-01.csv");
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], PathRecordHeader(true));
    int withBeacon = 0;
    for (size_t i = 1; i < record.size(); ++i) {
        PathReading reading;
        ASSERT_TRUE(ParsePathRow(record[i], reading)) << record[i];
        if (reading.beaconSnrDb) {
            ++withBeacon;
            EXPECT_NEAR(*reading.beaconSnrDb, -24, 2) << record[i];
        } else {
            EXPECT_EQ(record[i].back(), ',') << record[i];
        }
    }
    EXPECT_EQ(withBeacon, 3);
}

// A pass the search still holds open when the listener stops (its text
// ended moments before) is decided then, printed and kept, not lost.
TEST(Listener, DecidesTheExpectedPassItHoldsWhenItStops) {
    testing::ScratchFolder folder;
    testing::SimulatedListener l(folder.Path(), 1735689600000);  // 2025-01-01 00:00
    channel::PathOptions o;
    o.texts = {"VVV DE Q1ABC"};
    o.noise = true;
    o.snrDb = -20;
    o.offsetHz = 40;
    o.seed = 8;
    const channel::Path path = channel::MakePath(o);
    auto at = std::make_shared<size_t>(0);
    testing::GaussianNoise quiet(4, path.noiseRms);
    l.sound.SetInputSource([&path, at, &quiet](std::span<int16_t> out) {
        for (int16_t& s : out)
            s = *at < path.samples.size() ? path.samples[(*at)++] : static_cast<int16_t>(quiet());
        return out.size();
    });
    l.listener.SetRepeatSearch({.expect = "DE Q1ABC"});
    l.listener.Start();
    l.Run(static_cast<int64_t>(path.samples.size()) * 1000 / kSampleRate + 10000);
    l.listener.Stop();

    int passes = 0;
    for (const std::string& line : Split(l.out.str()))
        if (line.find("expected DE Q1ABC") != std::string::npos) ++passes;
    EXPECT_EQ(passes, 1) << l.out.str();
    EXPECT_EQ(Lines(folder.Path() / "received" / "2025-01-01-expect.csv").size(), 2u);
}

}  // namespace
}  // namespace tarnwic
