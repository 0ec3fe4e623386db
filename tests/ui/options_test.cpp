// The Options menu on the headless station: each item remembered in the
// settings, restored at the next start, the automatic sampling phase
// switched off by the operator's own move of the slider, and the PTT method
// kept whole across a restart, a broken entry costing only its own part.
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

TEST(OptionsTest, PttMethodIsRememberedWhole) {
    testing::ScratchFolder folder;
    port::PttMethod chosen;
    chosen.kind = port::PttMethod::Kind::Cat;
    chosen.inverted = true;
    chosen.rig = {1234, "/dev/serial/by-id/usb-rig if00", 9600};
    headless::Settings remembered;
    {
        app::HeadlessStation h(folder.Path());
        h.Activate();
        EXPECT_EQ(h.state->PttMethod, port::PttMethod{});  // first start: both lines
        h.pttMethodDialog.answer = chosen;
        h.loop.Choose(h.window.PttMethod1, &port::FormEvents::PttMethod1Click);
        remembered = h.settings;
    }
    app::HeadlessStation next(folder.Path());
    next.settings = remembered;
    next.Activate();
    EXPECT_EQ(next.state->PttMethod, chosen);
}

TEST(OptionsTest, BrokenPttEntriesFallBackOneByOne) {
    const port::PttMethod defaults;
    struct Case {
        const char* key;
        const char* value;
        port::PttMethod expected;
    } cases[] = {
        {"ptt/method", "DTR", defaults},  // the words are lower case
        {"ptt/method", "", defaults},
        {"ptt/inverted", "1", defaults},
        {"ptt/rigModel", "0", defaults},
        {"ptt/rigModel", "12x", defaults},
        {"ptt/rigModel", "99999999999", defaults},
        {"ptt/rigSpeed", "-9600", defaults},
        {"ptt/rigSpeed", " 9600", defaults},
        {"ptt/method", "rts", {port::PttMethod::Kind::RtsOnly, false, {}}},
        {"ptt/rigModel", "1", {port::PttMethod::Kind::DtrAndRts, false, {1, "localhost:4532", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        testing::ScratchFolder folder;
        app::HeadlessStation h(folder.Path());
        h.settings.SetValue(c.key, c.value);
        h.Activate();
        EXPECT_EQ(h.state->PttMethod, c.expected);
    }
}

}  // namespace
}  // namespace tarnwic
