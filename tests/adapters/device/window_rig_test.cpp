// The station window itself keying a rig by CAT command through Hamlib's
// daemon: closed, or asked to end by a signal, in the middle of a
// transmission, it leaves through its close path and the rig reports PTT
// off. Each run is a child process with its own working and settings
// folders, under the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "adapters/qt/main_form.h"
#include "app/window_program.h"
#include "support/message_box_answerer.h"
#include "support/process.h"
#include "support/rig_daemon.h"

namespace tarnwic {
namespace {

enum class Ending { Close, Signal };

// Runs the window in a child process: Tx ON once it is receiving, a check
// that the rig is keyed, then the ending. The child's exit status: 0 when
// the window ended normally, 3 when the rig was not keyed.
int RunWindow(const testing::ScratchFolder& folder, int rigPort, Ending ending) {
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    setenv("XDG_CONFIG_HOME", (folder.Path() / "config").c_str(), 1);
    if (chdir(folder.Path().c_str()) != 0) _exit(2);
    // The start-up warnings (no station file, no sound device here) are
    // answered at once, as a quick operator would.
    testing::AnswerMessageBoxes();
    int argc = 1;
    char name[] = "tarnwic";
    char* argv[] = {name, nullptr};
    app::RunStationWindow(argc, argv, [rigPort, ending](qt::MainForm& form) {
        QTimer::singleShot(0, &form, [&form, rigPort, ending] {
            form.txButton->click();
            if (testing::RigClient(rigPort).Ptt() != 1) _exit(3);
            if (ending == Ending::Close)
                form.close();
            else
                kill(getpid(), SIGTERM);
        });
    });
    _exit(0);
}

TEST(WindowRigTest, EndingInTheMiddleOfATransmissionUnkeysTheRig) {
    testing::RigDaemon daemon;
    ASSERT_TRUE(daemon.Started()) << "rigctld (libhamlib-utils) did not start";
    for (const Ending ending : {Ending::Close, Ending::Signal}) {
        SCOPED_TRACE(ending == Ending::Close ? "closed" : "SIGTERM");
        testing::ScratchFolder folder;
        std::filesystem::create_directories(folder.Path() / "config" / "tarnwic");
        std::ofstream(folder.Path() / "config" / "tarnwic" / "tarnwic.ini")
            << "[ptt]\nmethod=cat\nrigModel=2\nrigAddress=" << daemon.Address() << "\n";
        EXPECT_EQ(RunWindow(folder, daemon.Port(), ending), 0);
        EXPECT_EQ(testing::RigClient(daemon.Port()).Ptt(), 0);
    }
}

}  // namespace
}  // namespace tarnwic
