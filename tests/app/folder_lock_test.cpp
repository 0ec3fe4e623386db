// One listener a folder: the lock is had once, refused while held with the
// holder's PID, and had again once let go.
#include "app/folder_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/process.h"

namespace tarnwic::app {
namespace {

TEST(FolderLock, RefusesASecondHolderNamingTheFirst) {
    testing::ScratchFolder folder;
    {
        const FolderLock first(folder.Path());
        ASSERT_TRUE(first.Held()) << first.Error();
        const FolderLock second(folder.Path());
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.Error(), "another listener (PID " + std::to_string(getpid()) +
                                      ") is using " + folder.Path().string());
    }
    const FolderLock again(folder.Path());
    EXPECT_TRUE(again.Held()) << again.Error();
    const FolderLock nowhere(folder.Path() / "not-there");
    EXPECT_FALSE(nowhere.Held());
    EXPECT_NE(nowhere.Error().find("cannot open"), std::string::npos) << nowhere.Error();
}

}  // namespace
}  // namespace tarnwic::app
