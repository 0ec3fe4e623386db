// Keying a rig by CAT command through Hamlib, against Hamlib's own daemon
// serving its dummy rig on a loopback port: the rig reports PTT on after
// Tx ON and off after Tx OFF and at the end of the program; a daemon that is
// not there, or a port that never answers, gives the warning and the station
// goes on receiving.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "adapters/hamlib/rig_control.h"
#include "station/ptt.h"
#include "support/cat_station.h"
#include "support/rig_daemon.h"

namespace tarnwic {
namespace {

using testing::CatStation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HamlibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        daemon.emplace();
        ASSERT_TRUE(daemon->Started()) << "rigctld (libhamlib-utils) did not start";
    }
    std::optional<testing::RigDaemon> daemon;
};

TEST_F(HamlibTest, TheRigReportsPttAtEachSwitchAndAtTheEnd) {
    testing::RigClient rig(daemon->Port());
    {
        CatStation s(daemon->Address());
        s.h.Activate();
        EXPECT_NE(s.h.state->PttRig, nullptr);
        EXPECT_EQ(rig.Ptt(), 0);
        for (int round = 0; round < 2; ++round) {
            s.h.PressTxButton();
            EXPECT_EQ(s.h.window.txButton.Caption(), "Tx OFF");
            EXPECT_EQ(rig.Ptt(), 1);
            s.h.Run(600);
            s.h.PressTxButton();
            EXPECT_EQ(rig.Ptt(), 0);
        }
        EXPECT_THAT(s.Warnings(), IsEmpty());
        // The window closes in the middle of a transmission.
        s.h.PressTxButton();
        EXPECT_EQ(rig.Ptt(), 1);
    }
    EXPECT_EQ(rig.Ptt(), 0);
}

TEST_F(HamlibTest, ARigThatIsNotThereOrDoesNotAnswerIsSaid) {
    testing::LoopbackSocket silent(true);  // takes connections, never answers
    const std::string nobody = "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
    for (const std::string& address : {nobody, silent.Address()}) {
        SCOPED_TRACE(address);
        CatStation s(address);
        s.h.Activate();
        EXPECT_THAT(s.Warnings(), ElementsAre(kCatFailure));
        EXPECT_TRUE(s.h.sound.InputOpen());
        s.h.PressTxButton();
        EXPECT_THAT(s.Warnings(), ElementsAre(kCatFailure, kCatFailure));
        EXPECT_EQ(s.h.window.txButton.Caption(), "Tx ON");
        EXPECT_TRUE(s.h.sound.InputOpen());
    }
    // The daemon that is there was never keyed.
    EXPECT_EQ(testing::RigClient(daemon->Port()).Ptt(), 0);
}

TEST_F(HamlibTest, ARigThatStopsAnsweringIsSaidAndTriedAgain) {
    CatStation s(daemon->Address());
    s.h.Activate();
    ASSERT_NE(s.h.state->PttRig, nullptr);

    daemon->Pause();  // held, but silent
    s.h.PressTxButton();
    EXPECT_THAT(s.Warnings(), ElementsAre(kCatFailure));
    EXPECT_EQ(s.h.window.txButton.Caption(), "Tx ON");
    EXPECT_TRUE(s.h.sound.InputOpen());

    // Answering late, it takes the "on" and then the "off" it was left with,
    // on the old connection, which the station has given up and closed.
    daemon->GoOn();
    ASSERT_TRUE(daemon->WaitForNoClients()) << "the old connection was never closed";
    testing::RigClient rig(daemon->Port());
    EXPECT_EQ(rig.Ptt(), 0);

    // The next press opens it afresh and keys it.
    s.h.PressTxButton();
    EXPECT_EQ(s.h.window.txButton.Caption(), "Tx OFF");
    EXPECT_EQ(rig.Ptt(), 1);
    s.h.PressTxButton();
    EXPECT_EQ(rig.Ptt(), 0);

    // Gone altogether while held.
    daemon.reset();
    s.h.PressTxButton();
    EXPECT_THAT(s.Warnings(), ElementsAre(kCatFailure, kCatFailure));
    EXPECT_EQ(s.h.window.txButton.Caption(), "Tx ON");
}

// The dial the spots give when none is set: the rig's, read through the
// rig opened for keying.
TEST_F(HamlibTest, TheRigSaysItsDial) {
    hamlib::RigControl rigs;
    const std::unique_ptr<port::PttKeyer> keyer = rigs.Open({2, daemon->Address(), 0});
    ASSERT_NE(keyer, nullptr);
    const std::optional<uint64_t> dial = keyer->DialHz();
    ASSERT_TRUE(dial);
    EXPECT_GT(*dial, 100000u);
}

TEST(HamlibModelsTest, TheListHoldsTheNetworkRigAndOpenRefusesNonsense) {
    hamlib::RigControl rigs;
    const std::vector<port::RigModel> models = rigs.Models();
    EXPECT_GT(models.size(), 100u);
    EXPECT_TRUE(std::is_sorted(models.begin(), models.end(),
                               [](const auto& a, const auto& b) { return a.number < b.number; }));
    const auto network = std::find_if(models.begin(), models.end(),
                                      [](const port::RigModel& m) { return m.number == 2; });
    ASSERT_NE(network, models.end());
    EXPECT_EQ(network->name, "NET rigctl");
    for (const port::CatRig& rig :
         {port::CatRig{999999, "localhost:4532", 0}, port::CatRig{2, "", 0},
          port::CatRig{2, std::string(600, 'x'), 0}})
        EXPECT_EQ(rigs.Open(rig), nullptr) << rig.model << " " << rig.address.size();
}

}  // namespace
}  // namespace tarnwic
