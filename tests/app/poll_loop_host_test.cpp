// The listener's poll loop as the sound server's loop host: it hands back
// the program's own descriptors and runs the server's loop exactly when
// something that loop watches is ready or its time has come.
#include "app/poll_loop_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace tarnwic::app {
namespace {

struct Pipe {
    Pipe() {
        EXPECT_EQ(pipe(fds.data()), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void Fill() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    std::array<int, 2> fds{};
};

TEST(PollLoopHost, RunsTheLoopWhenWhatItWatchesIsReady) {
    struct Case {
        const char* name;
        bool watchLoopPipe;  // the server's loop watches its pipe for reading
        bool loopPipeFull;
        int loopTimeoutMs;  // the server's loop's time, -1 none
        bool ownPipeFull;   // the program's own descriptor
        int waitMs;
        bool loopRuns;
    };
    const std::vector<Case> cases = {
        {"nothing of the loop's, the program's own ready", false, false, -1, true, 1000, false},
        {"the loop's descriptor ready", true, true, -1, false, 1000, true},
        {"the loop's descriptor not ready", true, false, -1, false, 5, false},
        {"the loop's time comes before the wait's end", false, false, 5, false, 10000, true},
        {"the wait ends before the loop's time", false, false, 60000, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe loop, own;
        if (c.loopPipeFull) loop.Fill();
        if (c.ownPipeFull) own.Fill();
        PollLoopHost host;
        int runs = 0;
        host.onReady = [&] { ++runs; };
        const pollfd watched{loop.fds[0], POLLIN, 0};
        if (c.watchLoopPipe)
            host.Watch({&watched, 1}, c.loopTimeoutMs);
        else
            host.Watch({}, c.loopTimeoutMs);
        std::array<pollfd, 1> extra{{{own.fds[0], POLLIN, 0}}};
        host.Wait(extra, c.waitMs);
        EXPECT_EQ(runs, c.loopRuns ? 1 : 0);
        EXPECT_EQ((extra[0].revents & POLLIN) != 0, c.ownPipeFull);
    }
}

}  // namespace
}  // namespace tarnwic::app
