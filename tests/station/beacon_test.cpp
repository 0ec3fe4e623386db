// The unattended beacon on the headless sound, serial ports and rigs and the
// virtual clock: frames on the UTC multiples of the period, each exactly the
// rendered transmission, keyed and released in order and recorded; refused
// when it cannot fit its period; cut short and released when the output
// fails or the beacon stops mid-frame.
#include "station/beacon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/headless/clock.h"
#include "adapters/headless/rigs.h"
#include "adapters/headless/serial.h"
#include "adapters/headless/sound.h"
#include "core/station_file.h"
#include "support/process.h"
#include "tx/cw_id.h"
#include "tx/tone_tables.h"
#include "tx/transmission.h"

namespace tarnwic {
namespace {

constexpr int64_t kMinute = 60000;
// 2025-01-01 00:00:00 UTC.
constexpr int64_t kNewYear = 1735689600000;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What encode --cwid CALL --carrier SECONDS writes for text.
std::vector<int16_t> Rendered(const std::string& text, const std::string& call, int carrier) {
    auto state = MakeEngineState();
    BuildToneTables(*state);
    BuildCwRamp(*state);
    EXPECT_TRUE(UseCwIdCallsign(*state, call));
    std::vector<int16_t> samples;
    RenderTransmission(
        *state, TypedText(text), true,
        [&](std::span<const int16_t> block) {
            samples.insert(samples.end(), block.begin(), block.end());
        },
        static_cast<uint32_t>(carrier * kSampleRate));
    return samples;
}

struct SimulatedBeacon {
    explicit SimulatedBeacon(int64_t startUtcMs, const std::string& stationFile = "Q1ABC COM1")
        : utc(clock, startUtcMs), sound(clock) {
        std::ofstream(folder / kStationFileName) << stationFile;
        port::Services devices;
        devices.sound = &sound;
        devices.serial = &serial;
        devices.rigs = &rigs;
        devices.clock = &utc;
        beacon = std::make_unique<Beacon>(devices, folder.Path(), out, notes);
        // Every PTT move with the output's state and the time it came at.
        serial.onCall = [this](const std::string& e) { Note(e); };
        rigs.onCall = [this](const std::string& e) { Note(e); };
    }
    void Note(const std::string& entry) {
        moves.push_back(entry + (sound.OutputOpen() ? " open" : " closed") + " at " +
                        std::to_string(utc.NowUtcMs() - kNewYear));
    }

    // Lets ms pass as the command's loop does: woken by every buffer's end
    // and when the beacon is due.
    void Run(int64_t ms) {
        const int64_t end = clock.Now() + ms * 1000;
        while (clock.Now() < end) {
            const int64_t due = clock.Now() + beacon->MsUntilDue() * 1000;
            clock.AdvanceTo(std::min({end, due, clock.NextEventTime()}));
            beacon->Work();
        }
    }

    testing::ScratchFolder folder;
    headless::VirtualClock clock;
    headless::UtcClock utc;
    headless::SoundSystem sound;
    headless::SerialPorts serial;
    headless::Rigs rigs;
    std::ostringstream out, notes;
    std::vector<std::string> moves;
    std::unique_ptr<Beacon> beacon;
};

BeaconPlan Plan(std::string text, int minutes, int carrier = 0) {
    BeaconPlan plan;
    plan.text = std::move(text);
    plan.periodMinutes = minutes;
    plan.carrierSeconds = carrier;
    return plan;
}

// Two frames a minute apart from 00:00:58: each starts on its minute with the
// output opened and then the lines raised, ends with the output closed and
// then the lines dropped, plays exactly the rendered transmission and its
// carrier, and is recorded as sent.
TEST(Beacon, SendsFramesOnTheMinuteKeyedAndReleasedInOrder) {
    SimulatedBeacon b(kNewYear + kMinute - 2000);
    ASSERT_EQ(b.beacon->Start(Plan("tst", 1, 3)), Beacon::Started::Running) << b.notes.str();
    EXPECT_EQ(b.beacon->NextFrameUtcMs(), kNewYear + kMinute);
    b.Run(2 * kMinute);

    const std::vector<int16_t> frame = Rendered("TST", "Q1ABC", 3);
    const int64_t lengthMs = static_cast<int64_t>(frame.size()) * 1000 / kSampleRate;
    ASSERT_LT(lengthMs, 50000);
    std::vector<int16_t> twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_TRUE(b.sound.played == twice)
        << b.sound.played.size() << " samples, not " << twice.size();

    const auto at = [](int64_t ms) { return " at " + std::to_string(ms); };
    const int64_t end1 = kMinute + lengthMs, end2 = 2 * kMinute + lengthMs;
    EXPECT_EQ(b.moves, (std::vector<std::string>{
                           "open COM1 closed" + at(58000), "drop COM1 closed" + at(58000),
                           "raise COM1 open" + at(kMinute), "drop COM1 closed" + at(end1),
                           "raise COM1 open" + at(2 * kMinute), "drop COM1 closed" + at(end2)}));
    const std::vector<std::string> sent = Lines(b.out.str());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].substr(0, 28),
              "2025-01-01 00:01:00 00:01:" + std::to_string(lengthMs / 1000));
    EXPECT_EQ(sent[0].substr(28), " TST");
    std::ifstream file(b.folder.Path() / "sent" / "2025-01-01.txt");
    std::stringstream kept;
    kept << file.rdbuf();
    EXPECT_EQ(kept.str(), b.out.str());
}

// By CAT, the rig is opened at the start, keyed with the output open and
// released after it has closed, frame by frame.
TEST(Beacon, KeysTheRigByCatAsTheWindowDoes) {
    SimulatedBeacon b(kNewYear + kMinute - 1000);
    BeaconPlan plan = Plan("E", 1);
    plan.ptt.kind = port::PttMethod::Kind::Cat;
    ASSERT_EQ(b.beacon->Start(plan), Beacon::Started::Running) << b.notes.str();
    b.Run(kMinute + 20000);
    ASSERT_EQ(b.moves.size(), 5u) << ::testing::PrintToString(b.moves);
    EXPECT_EQ(b.moves[0], "open localhost:4532 closed at 59000");
    EXPECT_EQ(b.moves[1], "key on localhost:4532 open at 60000");
    EXPECT_EQ(b.moves[2].substr(0, 29), "key off localhost:4532 closed");
    EXPECT_EQ(b.moves[3], "key on localhost:4532 open at 120000");
    EXPECT_TRUE(b.serial.log.empty());
}

// What cannot run says why and does not start: a frame longer than its
// period less 10 s (never cut), no callsign, a port or rig that cannot key,
// an output that cannot open.
TEST(Beacon, RefusesWhatCannotRun) {
    using Started = Beacon::Started;
    struct Case {
        const char* what;
        std::string stationFile;
        BeaconPlan plan;
        Started expected;
        const char* note;
    };
    BeaconPlan cat = Plan("E", 1);
    cat.ptt.kind = port::PttMethod::Kind::Cat;
    cat.ptt.rig.address = "localhost:9";
    BeaconPlan com4 = Plan("E", 1);
    com4.pttPort = "COM4";
    const Case cases[] = {
        {"oversize", "Q1ABC NONE", Plan("TEST TEST TEST", 1), Started::Refused, "does not fit"},
        {"carrier", "Q1ABC NONE", Plan("E", 1, 40), Started::Refused, "does not fit"},
        {"no callsign", "", Plan("E", 1), Started::Refused, "no callsign"},
        {"port", "Q1ABC NONE", com4, Started::NoDevice, "Cannot open COM Port"},
        {"rig", "Q1ABC NONE", cat, Started::NoDevice, "Cannot key the transmitter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBeacon b(kNewYear, c.stationFile);
        EXPECT_EQ(b.beacon->Start(c.plan), c.expected);
        EXPECT_NE(b.notes.str().find(c.note), std::string::npos) << b.notes.str();
    }
    SimulatedBeacon b(kNewYear, "Q1ABC NONE");
    b.sound.outputAvailable = false;
    EXPECT_EQ(b.beacon->Start(Plan("E", 1)), Started::NoDevice);
    // A frame that just fits is taken.
    SimulatedBeacon fits(kNewYear, "Q1ABC NONE");
    EXPECT_EQ(fits.beacon->Start(Plan("E", 1, 30)), Started::Running) << fits.notes.str();
}

// Mid-frame, a failed output and a stop each end the frame at once with the
// lines dropped, recorded as cut short; the beacon goes on to the next frame
// after a failure.
TEST(Beacon, ReleasesAtOnceWhenAFrameIsCutShort) {
    SimulatedBeacon b(kNewYear - 1000);
    ASSERT_EQ(b.beacon->Start(Plan("E", 1)), Beacon::Started::Running);
    b.Run(6000);
    ASSERT_TRUE(b.beacon->OnTheAir());
    b.sound.FailOutput();
    b.Run(1000);
    EXPECT_FALSE(b.beacon->OnTheAir());
    EXPECT_EQ(b.serial.LinesOf("COM1").dtr, false);
    b.Run(kMinute);
    ASSERT_TRUE(b.beacon->OnTheAir());
    b.beacon->Stop("stopped by a signal");
    EXPECT_FALSE(b.sound.OutputOpen());
    EXPECT_EQ(b.moves.back(), "drop COM1 closed at 66000");
    const std::vector<std::string> sent = Lines(b.out.str());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "2025-01-01 00:00:00 00:00:05 E  (cut short: the sound output failed)");
    EXPECT_EQ(sent[1], "2025-01-01 00:01:00 00:01:06 E  (cut short: stopped by a signal)");
}

// An output that takes buffers and never plays them: a stuck driver.
class StalledSound final : public port::SoundSystem {
    class Output final : public port::SoundOutputDevice {
        void Prepare(port::WaveHeader&) override {}
        void Write(port::WaveHeader&) override {}
        void Reset() override {}
        void Unprepare(port::WaveHeader&) override {}
    };

  public:
    std::unique_ptr<port::SoundInputDevice> OpenInput(const port::WaveFormat&,
                                                      port::WaveDoneCallback, void*) override {
        return nullptr;
    }
    std::unique_ptr<port::SoundOutputDevice> OpenOutput(const port::WaveFormat&,
                                                        port::WaveDoneCallback, void*) override {
        return std::make_unique<Output>();
    }
};

// Whatever keeps a frame on the air past its end, 5 s later the frame is
// ended and the lines dropped; a rig that stops answering cuts the next
// frame at its start, and the beacon goes on trying.
TEST(Beacon, NeverStaysOnTheAirPastItsFrame) {
    testing::ScratchFolder folder;
    std::ofstream(folder.Path() / kStationFileName) << "Q1ABC COM1";
    headless::VirtualClock clock;
    headless::UtcClock utc(clock, kNewYear - 1000);
    StalledSound sound;
    headless::SerialPorts serial;
    port::Services devices;
    devices.sound = &sound;
    devices.serial = &serial;
    devices.clock = &utc;
    std::ostringstream out, notes;
    Beacon beacon(devices, folder.Path(), out, notes);
    ASSERT_EQ(beacon.Start(Plan("E", 1)), Beacon::Started::Running) << notes.str();
    int64_t releasedAt = -1;
    serial.onCall = [&](const std::string& e) {
        if (e == "drop COM1") releasedAt = utc.NowUtcMs() - kNewYear;
    };
    for (int64_t t = 0; t < 40000 && beacon.FramesSent() == 0; t += 100) {
        clock.AdvanceTo(clock.Now() + 100000);
        beacon.Work();
    }
    const int64_t length =
        static_cast<int64_t>(Rendered("E", "Q1ABC", 0).size()) * 1000 / kSampleRate;
    EXPECT_GE(releasedAt, length + kFrameOverrunMs);
    EXPECT_LE(releasedAt, length + kFrameOverrunMs + 100);
    EXPECT_NE(out.str().find("(cut short: ran 5 s past its end)"), std::string::npos) << out.str();

    SimulatedBeacon b(kNewYear - 1000);
    BeaconPlan plan = Plan("E", 1);
    plan.ptt.kind = port::PttMethod::Kind::Cat;
    ASSERT_EQ(b.beacon->Start(plan), Beacon::Started::Running);
    b.Run(30000);
    b.rigs.answering.clear();
    b.Run(kMinute);
    ASSERT_EQ(Lines(b.out.str()).size(), 2u);
    EXPECT_EQ(Lines(b.out.str())[1],
              "2025-01-01 00:01:00 00:01:00 E  (cut short: the rig does not answer)");
    EXPECT_FALSE(b.beacon->OnTheAir());
    EXPECT_FALSE(b.sound.OutputOpen());
}

TEST(Beacon, FramesFallOnMultiplesOfThePeriod) {
    struct Case {
        int64_t now, period, expected;
    } cases[] = {{0, 600000, 0},
                 {1, 600000, 600000},
                 {599999, 600000, 600000},
                 {kNewYear + 1, 120000, kNewYear + 120000},
                 {-1, 60000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NextFrameStartUtcMs(c.now, c.period), c.expected) << c.now;
}

}  // namespace
}  // namespace tarnwic
