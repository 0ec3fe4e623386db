// The listener's recording in FLAC day files and the removal of old days.
#include "station/audio_days.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/hell_transmissions.h"
#include "support/process.h"
#include "support/simulated_listener.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kMinute = 60000;
constexpr int64_t kNewYear2025 = 1735689600000;

int64_t FlacFrames(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr) return -1;
    sf_close(f);
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && info.samplerate == 8000
               ? info.frames
               : -2;
}

// Across midnight, every block received goes into its day's file, and a day
// file left by an earlier run is kept: the next run goes on in "-2".
TEST(AudioDays, RecordsEachBlockIntoItsDaysFile) {
    testing::ScratchFolder folder;
    for (int run = 0; run < 2; ++run) {
        testing::SimulatedListener l(folder.Path(),
                                     kNewYear2025 - 2 * kMinute + run * 10 * kMinute);
        auto signal = std::make_shared<testing::HellTransmissions>(
            std::vector<testing::Transmission>{{kMinute, "CQ DE Q1ABC"}}, testing::HellPath{});
        l.sound.SetInputSource([signal](std::span<int16_t> out) { return signal->Next(out); });
        l.listener.SetRecording(true);
        l.listener.Start();
        l.Run(4 * kMinute);
        l.listener.Stop();
        const fs::path audio = folder.Path() / "audio";
        if (run == 0) {
            const int64_t frames =
                FlacFrames(audio / "2024-12-31.flac") + FlacFrames(audio / "2025-01-01.flac");
            EXPECT_EQ(frames, static_cast<int64_t>(l.listener.BlocksReceived()) * 2048);
            EXPECT_GT(FlacFrames(audio / "2024-12-31.flac"), 8000 * 100);
        } else {
            EXPECT_EQ(FlacFrames(audio / "2025-01-01-2.flac"),
                      static_cast<int64_t>(l.listener.BlocksReceived()) * 2048);
        }
    }
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// --keep-days 2 on 2025-01-08 keeps the 6th on; with every file, the
// received folder's older days and weeks go too, other files stay.
TEST(AudioDays, RemovesDaysOlderThanKept) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        testing::ScratchFolder folder;
        fs::create_directories(folder.Path() / "audio");
        fs::create_directories(folder.Path() / "received");
        for (const char* name : {"2025-01-05.flac", "2025-01-05-2.flac", "2025-01-06.flac",
                                 "2025-01-08.flac", "notes.txt"})
            std::ofstream(folder.Path() / "audio" / name) << "x";
        for (const char* name :
             {"2025-01-05.csv", "2025-01-05-path.png", "2025-01-06.txt", "2024-W52-path.png",
              "2025-W01-path.png", "2025-W02-path.png", ".tarnwic-listen.lock"})
            std::ofstream(folder.Path() / "received" / name) << "x";
        const int64_t now = kNewYear2025 + 7 * 86400000 + 3600000;  // 2025-01-08 01:00
        EXPECT_EQ(RemoveOldDays(folder.Path(), 2, all, now), all ? 6 : 2);
        EXPECT_EQ(Names(folder.Path() / "audio"),
                  (std::set<std::string>{"2025-01-06.flac", "2025-01-08.flac", "notes.txt"}));
        const std::set<std::string> received = Names(folder.Path() / "received");
        if (all) {
            // 2025-W01 ends on Sunday 2025-01-05, before the 6th.
            EXPECT_EQ(received, (std::set<std::string>{"2025-01-06.txt", "2025-W02-path.png",
                                                       ".tarnwic-listen.lock"}));
        } else {
            EXPECT_EQ(received.size(), 7u);
        }
    }
}

}  // namespace
}  // namespace tarnwic
