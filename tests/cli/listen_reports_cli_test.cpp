// tarnwic-cli listen's reporting options as a separate process: what it
// refuses before it receives anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;

// A working folder with a station file, and a settings folder of its own
// (XDG_CONFIG_HOME, for the processes this test starts).
struct ReportsFolder {
    ReportsFolder() {
        std::ofstream(scratch.Path() / "XYZTTONE.INI") << "Q0XYZ NONE\n";
        fs::create_directories(scratch.Path() / "config" / "tarnwic");
        // The variable is set in this process and inherited by the programs Listen starts, so a
        // ReportsFolder has to exist before the run; the 1 replaces a value already set.
        setenv("XDG_CONFIG_HOME", (scratch.Path() / "config").c_str(), 1);
    }
    // The variable is removed, not put back to an earlier value, so two of these folders must not
    // be alive at once.
    ~ReportsFolder() { unsetenv("XDG_CONFIG_HOME"); }
    fs::path Settings() const { return scratch.Path() / "config" / "tarnwic" / "tarnwic.ini"; }
    testing::ProcessResult Listen(std::vector<std::string> options) const {
        // The options are taken by value, so the fixed words go in front of a copy: {"--mqtt",
        // url} runs as listen --folder <scratch> --mqtt url.
        options.insert(options.begin(), {"listen", "--folder", scratch.Path().string()});
        return testing::RunProgram(TARNWIC_CLI, options);
    }
    // As a member it is built before the constructor's body runs, which already writes into it.
    testing::ScratchFolder scratch;
};

TEST(ListenReports, ASettingsFileOthersMayReadKeepsItsPassword) {
    ReportsFolder folder;
    std::ofstream(folder.Settings()) << "[report]\nmqttUser=station\nmqttPassword=s3cret\n";
    // These bits replace the mode the file was created with, so whatever the umask it is 0400 +
    // 0200 + 0040 + 0004 = 0644, the mode the message must name.
    fs::permissions(folder.Settings(), fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
    const testing::ProcessResult r = folder.Listen({"--mqtt", "mqtt://127.0.0.1:1/t"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find("mode 0644"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("chmod 600"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("s3cret"), std::string::npos) << "the password is never shown";
}

TEST(ListenReports, RefusesWhatTheReportsLack) {
    ReportsFolder folder;
    struct Case {
        std::vector<std::string> options;
        const char* said;
    };
    for (const Case& c : {
             Case{{"--pskreporter", "--dial-hz", "1296.2M"}, "locator"},
             Case{{"--pskreporter", "--locator", "JO01ab"}, "dial frequency"},
             Case{{"--pskreporter", "nowhere", "--locator", "JO01", "--dial-hz", "1296.2M"},
                  "HOST:PORT"},
             Case{{"--mqtt", "mqtt://station:pw@127.0.0.1/t"}, "settings file"},
             Case{{"--mqtt", "http://127.0.0.1/t"}, "mqtt://"},
         }) {
        const testing::ProcessResult r = folder.Listen(c.options);
        EXPECT_EQ(r.status, 2) << c.options[0];
        EXPECT_NE(r.errors.find(c.said), std::string::npos) << r.errors;
        // Checked for every case, though only the URL with station:pw in it could bring the
        // password into the message.
        EXPECT_EQ(r.errors.find(":pw@"), std::string::npos) << r.errors;
    }
}

}  // namespace
}  // namespace tarnwic
