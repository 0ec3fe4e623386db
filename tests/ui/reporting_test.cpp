// Options > Reporting... on the headless station: off at first start, the
// choice remembered and taken up again at the next start, the senders made
// for the station's callsign, the dialog's status line, and a choice the
// spots cannot use said so.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_station.h"
#include "support/process.h"

namespace tarnwic {
namespace {

// Filled by FakeLinks with one entry per request, in order, so a sender made twice shows up as a
// second entry.
struct Made {
    std::vector<std::string> publishers;  // "callsign url"
    std::vector<std::string> collectors;  // addresses
};

// Sends nothing and reports itself as not connected. Its problem text comes back in parentheses in
// the dialog's status line, which the first test compares word for word.
class FakePublisher final : public port::Publisher {
  public:
    void Publish(std::string_view, std::string) override {}
    port::PublisherStatus Status() const override { return {false, 0, 0, 0, "no broker here"}; }
};

class FakeCollector final : public port::DatagramSender {
  public:
    void Send(std::vector<uint8_t>) override {}
    uint64_t Sent() const override { return 0; }
    std::string Problem() const override { return {}; }
};

// Stands in for the network: each request is recorded and answered with a working fake, and the
// error strings are left untouched, so a missing entry means the station never asked.
class FakeLinks final : public port::NetworkLinks {
  public:
    std::unique_ptr<port::Publisher> MakePublisher(const port::ReportingChoice& choice,
                                                   std::string_view callsign,
                                                   std::string&) override {
        made.publishers.push_back(std::string(callsign) + " " + choice.mqttUrl);
        return std::make_unique<FakePublisher>();
    }
    std::unique_ptr<port::DatagramSender> MakeCollector(std::string_view address,
                                                        std::string&) override {
        made.collectors.emplace_back(address);
        return std::make_unique<FakeCollector>();
    }
    Made made;
};

// A choice with both reports on and a usable locator. It names no collector address, so the one
// the first test expects comes from the station's side; tests change single fields to get other
// cases.
port::ReportingChoice Both() {
    port::ReportingChoice c;
    c.spots = true;
    c.locator = "JO01ab";
    c.dialHz = 1296200000;
    c.mqtt = true;
    c.mqttUrl = "mqtt://broker.lan/tarnwic";
    return c;
}

TEST(ReportingWindowTest, OffAtFirstStartThenRememberedAndTakenUpAgain) {
    testing::ScratchFolder folder;
    std::ofstream(folder.Path() / "XYZTTONE.INI") << "Q0XYZ NONE\n";
    headless::Settings remembered;
    {
        app::HeadlessStation h(folder.Path());
        FakeLinks links;
        // Set before Activate, since start-up is when a remembered choice is taken up and its
        // senders are made.
        h.station.services.network = &links;
        h.Activate();
        EXPECT_TRUE(links.made.publishers.empty());
        EXPECT_TRUE(links.made.collectors.empty());

        h.reportingDialog.answer = Both();
        h.ChooseReporting();
        ASSERT_EQ(h.reportingDialog.statuses.size(), 1u);
        // The status and the shown choice are those from the moment the dialog opened, before its
        // answer was applied: still nothing reported and both boxes off, although the answer turns
        // both on.
        EXPECT_EQ(h.reportingDialog.statuses[0], "nothing is reported");
        EXPECT_FALSE(h.reportingDialog.shown[0].spots);
        EXPECT_FALSE(h.reportingDialog.shown[0].mqtt);
        EXPECT_EQ(links.made.publishers,
                  std::vector<std::string>{"Q0XYZ mqtt://broker.lan/tarnwic"});
        EXPECT_EQ(links.made.collectors, std::vector<std::string>{"report.pskreporter.info:4739"});

        h.reportingDialog.answer.reset();  // Cancel
        h.ChooseReporting();
        EXPECT_EQ(h.reportingDialog.statuses[1],
                  "no spot yet; broker not connected (no broker here)");
        // Still one publisher: Cancel neither drops the sender in use nor makes another.
        EXPECT_EQ(links.made.publishers.size(), 1u);
        // Copied out because the station ends with this block; only these settings and the folder
        // reach the next one.
        remembered = h.settings;
    }
    EXPECT_EQ(remembered.Text("report/mqttUrl"), "mqtt://broker.lan/tarnwic");
    EXPECT_EQ(remembered.Text("report/dialHz"), "1296200000");
    EXPECT_FALSE(remembered.Value("report/mqttPassword")) << "never written by the window";

    app::HeadlessStation next(folder.Path());
    FakeLinks links;
    next.station.services.network = &links;
    next.settings = remembered;
    next.Activate();
    // No dialog is opened on this station, so one sender of each kind can come only from the
    // remembered settings.
    EXPECT_EQ(links.made.publishers.size(), 1u);
    EXPECT_EQ(links.made.collectors.size(), 1u);
}

TEST(ReportingWindowTest, SpotsWithoutALocatorAreSaidSo) {
    testing::ScratchFolder folder;
    std::ofstream(folder.Path() / "XYZTTONE.INI") << "Q0XYZ NONE\n";
    app::HeadlessStation h(folder.Path());
    FakeLinks links;
    h.station.services.network = &links;
    h.Activate();
    port::ReportingChoice c = Both();
    // With the broker off, the spots are the only report left, so the single message expected
    // below must be about them.
    c.mqtt = false;
    c.locator = "nowhere";
    h.reportingDialog.answer = c;
    // Drops anything shown during start-up, so the count below covers this choice alone.
    h.messages.shown.clear();
    h.ChooseReporting();
    EXPECT_TRUE(links.made.collectors.empty());
    ASSERT_EQ(h.messages.shown.size(), 1u);
    EXPECT_NE(h.messages.shown[0].text.find("locator"), std::string::npos);
}

}  // namespace
}  // namespace tarnwic
