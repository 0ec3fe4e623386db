// The settings file: choices survive a new start, and a file that cannot be
// read or parsed means defaults and a reason, with the file left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "adapters/settings/ini_settings.h"
#include "support/process.h"

namespace tarnwic {
namespace {

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(IniSettingsTest, RemembersAcrossRuns) {
    testing::ScratchFolder folder;
    const std::string file = folder / "tarnwic.ini";
    {
        settings::IniSettings first(file);
        EXPECT_TRUE(first.Problem().empty());
        EXPECT_FALSE(first.Flag("receiver/matched", false));
        first.SetFlag("receiver/matched", true);
        first.SetValue("sound/input", "USB Audio CODEC: - (hw:1,0)");
    }
    settings::IniSettings second(file);
    EXPECT_TRUE(second.Flag("receiver/matched", false));
    EXPECT_EQ(second.Text("sound/input"), "USB Audio CODEC: - (hw:1,0)");
    EXPECT_EQ(second.Text("sound/output", "default"), "default");
}

TEST(IniSettingsTest, UnusableFileMeansDefaultsAndIsLeftAlone) {
    testing::ScratchFolder folder;
    const std::string broken = folder / "broken.ini";
    const std::string text = "[receiver\nmatched=true\n\xff\xfe";
    std::ofstream(broken, std::ios::binary) << text;
    std::filesystem::create_directory(folder / "folder.ini");

    for (const std::string& file : {broken, folder / "folder.ini"}) {
        SCOPED_TRACE(file);
        settings::IniSettings settings(file);
        EXPECT_NE(settings.Problem().find(file), std::string::npos) << settings.Problem();
        EXPECT_FALSE(settings.Flag("receiver/matched", false));
        settings.SetFlag("receiver/matched", true);  // not stored over the user's file
        EXPECT_FALSE(settings.Flag("receiver/matched", false));
    }
    EXPECT_EQ(Content(broken), text);
}

}  // namespace
}  // namespace tarnwic
