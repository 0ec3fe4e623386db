// The Options menu on the headless station: each item remembered in the
// settings, restored at the next start, and the automatic sampling phase
// switched off by the operator's own move of the slider.
#include <gtest/gtest.h>

#include "app/headless_station.h"
#include "support/process.h"

namespace tarnwic {
namespace {

TEST(OptionsTest, ItemsAreRememberedAndRestored) {
    testing::ScratchFolder folder;
    headless::Settings remembered;
    {
        app::HeadlessStation h(folder.Path());
        h.Activate();
        EXPECT_FALSE(h.window.AutomaticPhase1.Checked());  // first start
        EXPECT_FALSE(h.window.MatchedReceiver1.Checked());
        h.loop.Choose(h.window.MatchedReceiver1, &port::FormEvents::MatchedReceiver1Click);
        h.loop.Choose(h.window.AutomaticPhase1, &port::FormEvents::AutomaticPhase1Click);
        h.loop.Choose(h.window.AutomaticPhase1, &port::FormEvents::AutomaticPhase1Click);
        remembered = h.settings;
    }
    EXPECT_EQ(remembered.Text("receiver/matched"), "true");
    EXPECT_EQ(remembered.Text("receiver/automaticPhase"), "false");

    app::HeadlessStation next(folder.Path());
    next.settings = remembered;
    next.Activate();
    EXPECT_TRUE(next.window.MatchedReceiver1.Checked());
    EXPECT_FALSE(next.window.AutomaticPhase1.Checked());
}

TEST(OptionsTest, MovingThePhaseByHandEndsAutomaticPhase) {
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.settings.SetFlag("receiver/automaticPhase", true);
    h.Activate();
    ASSERT_TRUE(h.window.AutomaticPhase1.Checked());
    h.loop.Slide(h.window.TrackBar3, 512, &port::FormEvents::TrackBar3Change);
    EXPECT_EQ(h.state->SamplingPhase, 512);
    EXPECT_FALSE(h.window.AutomaticPhase1.Checked());
    EXPECT_EQ(h.settings.Text("receiver/automaticPhase"), "false");
}

}  // namespace
}  // namespace tarnwic
