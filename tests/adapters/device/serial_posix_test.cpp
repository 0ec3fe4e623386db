// The termios PTT port, once against a pseudo-terminal whose modem lines the
// preloaded test library emulates and logs, and against the ways an open
// fails. No test here ever touches a real serial device.
#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/posix/serial_ports.h"
#include "station/ptt.h"
#include "support/pty.h"
#include "support/station_fixture.h"

namespace tarnwic {
namespace {

using ::testing::ElementsAre;

using testing::Pty;
using testing::ReadLines;

// Goes field by field because a termios may hold padding that a whole-struct memcmp would also
// compare; c_cc is a plain byte array, so memcmp suits it. The speeds go through their accessors
// since POSIX leaves open where they are stored.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

class PosixSerialTest : public testing::StationTest {};

TEST_F(PosixSerialTest, KeysTheEmulatedLinesAndChangesNothingElse) {
    // Looked up at run time, so the test links without the preload library and a missing one shows
    // as a failed assertion with a hint.
    auto* lines = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "tarnwic_modem_lines"));
    ASSERT_NE(lines, nullptr)
        << "the modem preload library is not loaded (LD_PRELOAD, as ctest sets it)";
    Pty pty;
    const std::string log = folder / "modem.log";
    setenv("TARNWIC_MODEM_DEVICE", pty.slave.c_str(), 1);
    setenv("TARNWIC_MODEM_LOG", log.c_str(), 1);
    // On Linux the master's descriptor reports the slave side's settings, so this snapshot needs
    // no second open of the port under test.
    termios before{};
    ASSERT_EQ(tcgetattr(pty.master, &before), 0);

    posix::SerialPorts ports({pty.slave, "", "", ""});
    h.station.services.serial = &ports;
    h.Activate();
    SetPort("COM1");
    OpenPttPort(h.station);
    ASSERT_EQ(h.state->PttPortOpen, 1);
    EXPECT_EQ(lines() & (TIOCM_DTR | TIOCM_RTS), 0);  // dropped at open, though up before

    // Held exclusively: a second open of the same port is refused.
    EXPECT_EQ(ports.Open("COM1"), nullptr);

    h.PressTxButton();
    EXPECT_EQ(lines() & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
    h.Run(600);
    h.PressTxButton();
    EXPECT_EQ(lines() & (TIOCM_DTR | TIOCM_RTS), 0);

    // The first three entries come from the open, the last two from the two button presses; the
    // refused second open adds none.
    EXPECT_THAT(ReadLines(log), ElementsAre("TIOCEXCL", "TIOCMGET", "TIOCMBIC DTR RTS",
                                            "TIOCMBIS DTR RTS", "TIOCMBIC DTR RTS"));
    termios after{};
    ASSERT_EQ(tcgetattr(pty.master, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    // The environment belongs to the whole process, so the variable would otherwise carry over
    // into later tests.
    unsetenv("TARNWIC_MODEM_DEVICE");
}

// One line alone, either way up: only that line moves, at start-up, Tx ON
// and Tx OFF; the other stays as the port had it.
TEST_F(PosixSerialTest, OneLineMethodsMoveOnlyTheirLine) {
    auto* lines = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "tarnwic_modem_lines"));
    auto* setLines =
        reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "tarnwic_set_modem_lines"));
    ASSERT_TRUE(lines != nullptr && setLines != nullptr)
        << "the modem preload library is not loaded (LD_PRELOAD, as ctest sets it)";
    constexpr int kBoth = TIOCM_DTR | TIOCM_RTS;
    struct Case {
        const char* method;
        bool inverted;
        // Both lines start up. Plain "dtr" drops DTR at open, leaving RTS alone as idle, and
        // keying raises DTR to give both; inverted, idle keeps both up and keying drops DTR,
        // leaving RTS.
        int idle, keyed;  // DTR and RTS bits
        std::vector<std::string> ioctls;
    } cases[] = {
        {"dtr", false, TIOCM_RTS, kBoth, {"TIOCMBIC DTR", "TIOCMBIS DTR", "TIOCMBIC DTR"}},
        {"dtr", true, kBoth, TIOCM_RTS, {"TIOCMBIS DTR", "TIOCMBIC DTR", "TIOCMBIS DTR"}},
        {"rts", false, TIOCM_DTR, kBoth, {"TIOCMBIC RTS", "TIOCMBIS RTS", "TIOCMBIC RTS"}},
        {"rts", true, kBoth, TIOCM_DTR, {"TIOCMBIS RTS", "TIOCMBIC RTS", "TIOCMBIS RTS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.inverted ? " inverted" : ""));
        // A new pseudo-terminal and folder for each case give it an empty log, so the entries
        // compared below are its own.
        Pty pty;
        testing::ScratchFolder dir;
        const std::string log = dir / "modem.log";
        setenv("TARNWIC_MODEM_DEVICE", pty.slave.c_str(), 1);
        setenv("TARNWIC_MODEM_LOG", log.c_str(), 1);
        setLines(kBoth);  // as opening a serial device leaves them
        // The station file names the port, so Activate opens it without the explicit OpenPttPort
        // call of the test above.
        std::ofstream(dir / kStationFileName) << "Q1ABC COM1";
        posix::SerialPorts ports({pty.slave, "", "", ""});
        app::HeadlessStation station(dir.Path());
        station.station.services.serial = &ports;
        // Method and polarity must be set before Activate, which opens the port and puts the
        // chosen line in its idle state.
        station.settings.SetValue("ptt/method", c.method);
        station.settings.SetFlag("ptt/inverted", c.inverted);

        station.Activate();
        ASSERT_EQ(station.state->PttPortOpen, 1);
        EXPECT_EQ(lines() & kBoth, c.idle);
        station.PressTxButton();
        EXPECT_EQ(lines() & kBoth, c.keyed);
        station.Run(600);
        station.PressTxButton();
        EXPECT_EQ(lines() & kBoth, c.idle);

        // The log catches what the line states cannot: raising a line that is already up changes
        // no bits but would still add an entry.
        std::vector<std::string> expected = {"TIOCEXCL", "TIOCMGET"};
        expected.insert(expected.end(), c.ioctls.begin(), c.ioctls.end());
        EXPECT_EQ(ReadLines(log), expected);
    }
    unsetenv("TARNWIC_MODEM_DEVICE");
}

// COM1 to COM4 each fail for their own reason: no modem lines, no such device, a lock held
// elsewhere and an empty path. A device path given in place of a port name is refused too.
TEST_F(PosixSerialTest, RefusesWhatCannotKeyATransmitter) {
    Pty plain;  // a terminal without modem lines
    Pty locked;
    // An flock lock belongs to the open file description, so this separate open conflicts with the
    // port's own even within one process. O_NOCTTY keeps the terminal from becoming the
    // controlling one.
    const int holder = open(locked.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);  // another program holds it
    const std::string missing = folder / "ttyUSB9";
    posix::SerialPorts ports({plain.slave, missing, locked.slave, ""});
    for (const char* name :
         {"COM1", "COM2", "COM3", "COM4", "COM5", "NONE", "com1", "", "/dev/tty"})
        EXPECT_EQ(ports.Open(name), nullptr) << name;
    // Closing the only descriptor also releases the lock, so it has to stay open until the loop is
    // done.
    close(holder);
}

// An override replaces its own slot only: COM2 takes the given path while COM3 still maps to
// /dev/ttyS2, one below its number. COM1 is unset first so that a value inherited from the
// environment cannot hide its default.
TEST(ComMapTest, DefaultsToTheFirstFourSerialPortsUnlessPointedElsewhere) {
    unsetenv("TARNWIC_COM1");
    setenv("TARNWIC_COM2", "/dev/ttyUSB0", 1);
    EXPECT_THAT(posix::DefaultComMap(),
                ElementsAre("/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS3"));
    unsetenv("TARNWIC_COM2");
}

}  // namespace
}  // namespace tarnwic
