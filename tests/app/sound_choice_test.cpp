// The sound both programs take: the sound server when one answers, its loop
// run by the program's host, else PortAudio however it starts.
#include "app/sound_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "app/poll_loop_host.h"

namespace tarnwic::app {
namespace {

// Sets an environment variable for the test's length.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SoundChoice, TakesTheServerElsePortAudio) {
    const char* server = getenv("PULSE_SERVER");
    const std::string live = server != nullptr ? server : "";
    struct Case {
        const char* name;
        std::string pulseServer;
        SoundChoice::PortAudioStart start;
        std::string chosen;
    };
    std::vector<Case> cases = {
        {"no server, PortAudio now", "unix:/nonexistent/pulse.sock",
         SoundChoice::PortAudioStart::Now, "PortAudio"},
        {"no server, PortAudio in the background", "unix:/nonexistent/pulse.sock",
         SoundChoice::PortAudioStart::InBackground, "PortAudio"},
    };
    // The private server the test command names, when it runs on one.
    if (!live.empty())
        cases.push_back({"a server", live, SoundChoice::PortAudioStart::Now, "the sound server"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("PULSE_SERVER", c.pulseServer.c_str());
        PollLoopHost host;
        SoundChoice sound(host, c.start);
        ASSERT_TRUE(sound.Available());
        EXPECT_EQ(std::string(sound.Name()), c.chosen);
        EXPECT_EQ(sound.Hosted(), c.chosen == "the sound server");
        // The server's loop is the host's to run.
        EXPECT_EQ(static_cast<bool>(host.onReady), sound.Hosted());
        sound.SetInputFragmentBuffers(3);
        sound.InputDevices();  // waits for a start in the background
    }
}

}  // namespace
}  // namespace tarnwic::app
