// The station's reports on the real network parts, all on loopback: the
// listener's lines and path rows through libmosquitto to a private Mosquitto
// broker that is stopped and started again in the middle of the run; a
// broker that refuses the password; and spots through UDP to a collector
// that decodes their IPFIX.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/mqtt/mqtt_publisher.h"
#include "adapters/posix/udp_sender.h"
#include "station/reporting.h"
#include "support/gaussian_noise.h"
#include "support/hell_transmissions.h"
#include "support/ipfix_collector.h"
#include "support/mqtt_broker.h"
#include "support/process.h"
#include "support/simulated_listener.h"

namespace tarnwic {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kMinute = 60000;
// 2025-01-01 13:00:00 UTC.
constexpr int64_t kStart = 1735736400000;
constexpr uint64_t kDialHz = 1296200000;

std::vector<std::string> FileLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A beacon at -10 dB in 2500 Hz, 23 Hz off.
void Listen(testing::SimulatedListener& l, std::vector<testing::Transmission> schedule) {
    testing::HellPath path;
    path.offsetHz = 23;
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -10);
    auto signal = std::make_shared<testing::HellTransmissions>(std::move(schedule), path);
    l.sound.SetInputSource([signal](std::span<int16_t> out) { return signal->Next(out); });
    l.listener.Start();
}

mqtt::PublisherSetup PublisherFor(const testing::MqttBroker& broker, std::string user = {},
                                  std::string password = {}) {
    std::string error;
    const auto address = mqtt::ParseBrokerUrl(broker.Url("test"), error);
    return {*address, "Q0XYZ", std::move(user), std::move(password)};
}

template <typename Done>
bool WaitFor(Done done, int ms) {
    for (int i = 0; i < ms / 50; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Ten minutes of a beacon every three, the broker stopped after three and
// started again a few seconds (and three minutes of the run) later: every
// line printed and every row of the path record arrives, in order, and the
// station's status ends "offline".
TEST(Mqtt, EveryLineAndRowArrivesInOrderAcrossABrokerRestart) {
    testing::ScratchFolder folder;
    testing::MqttBroker broker(folder.Path() / "broker");
    ASSERT_TRUE(broker.Start());
    const fs::path arrived = folder.Path() / "arrived.txt";
    auto subscriber = broker.Subscribe("test/Q0XYZ/#", arrived);

    mqtt::MqttPublisher publisher(PublisherFor(broker));
    Reporting reporting({"Q0XYZ", "JO01", kDialHz}, &publisher, nullptr, 0, 1);
    testing::SimulatedListener l(folder.Path(), kStart);
    l.listener.SetReporting(&reporting);
    Listen(l, {{kMinute, "CQ CQ DE Q1ABC Q1ABC PSE K"},
               {4 * kMinute, "TEST DE Q1ABC Q1ABC"},
               {7 * kMinute, "CQ CQ DE Q1ABC Q1ABC PSE K"}});
    l.Run(3 * kMinute);
    ASSERT_TRUE(WaitFor([&] { return publisher.Status().connected; }, 5000));
    broker.Stop();
    l.Run(3 * kMinute);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(publisher.Status().connected);
    ASSERT_TRUE(broker.Start());
    l.Run(4 * kMinute);
    l.listener.Stop();
    publisher.Close(15000);
    EXPECT_EQ(publisher.Status().queued, 0u);
    EXPECT_EQ(publisher.Status().dropped, 0u);

    std::vector<std::string> expected;
    const fs::path received = folder.Path() / "received";
    const std::vector<std::string> text = FileLines(received / "2025-01-01.txt");
    const std::vector<std::string> rows = FileLines(received / "2025-01-01.csv");
    ASSERT_GE(text.size(), 3u) << l.out.str();
    ASSERT_GE(rows.size(), 10u);
    std::vector<std::string> wantText, wantRows;
    for (const std::string& row : std::vector(rows.begin() + 1, rows.end())) {
        PathReading reading;
        ASSERT_TRUE(ParsePathRow(row, reading)) << row;
        wantRows.push_back("test/Q0XYZ/path " + PathRowJson(reading));
    }
    // The subscriber comes back to the broker in its own time.
    const size_t everything = wantRows.size() + text.size();
    WaitFor(
        [&] {
            size_t n = 0;
            for (const std::string& m : testing::Received(arrived))
                n += m.starts_with("test/Q0XYZ/path ") || m.starts_with("test/Q0XYZ/text ");
            return n >= everything;
        },
        20000);
    std::vector<std::string> gotText, gotRows, status;
    const std::vector<std::string> got = testing::Received(arrived);
    // QoS 1 is at least once: a message in flight when the broker went away
    // may come twice (each is unique, by its time).
    std::set<std::string> seen;
    for (const std::string& m : got) {
        if (!m.starts_with("test/Q0XYZ/status ") && !seen.insert(m).second) continue;
        if (m.starts_with("test/Q0XYZ/text ")) gotText.push_back(m);
        if (m.starts_with("test/Q0XYZ/path ")) gotRows.push_back(m);
        if (m.starts_with("test/Q0XYZ/status ")) status.push_back(m.substr(18));
    }
    EXPECT_EQ(gotRows, wantRows) << [&] {
        std::string all;
        for (const std::string& m : got) all += m + "\n";
        std::ifstream log(folder.Path() / "broker" / "broker.log");
        return all + std::string(std::istreambuf_iterator<char>(log), {});
    }();
    ASSERT_EQ(gotText.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The JSON's text is the line's, after its head.
        const std::string tail = gotText[i].substr(gotText[i].find("\"text\":\"") + 8);
        const std::string said = tail.substr(0, tail.size() - 2);
        EXPECT_TRUE(text[i].ends_with("  " + said)) << text[i] << " / " << gotText[i];
        EXPECT_NE(gotText[i].find(text[i].substr(0, 8)), std::string::npos) << gotText[i];
    }
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(status.front(), "online");
    EXPECT_EQ(status.back(), "offline");
}

TEST(Mqtt, ABrokerThatRefusesThePasswordIsSaidSo) {
    testing::ScratchFolder folder;
    testing::MqttBroker broker(folder.Path() / "broker", "station", "right");
    ASSERT_TRUE(broker.Start());
    {
        mqtt::MqttPublisher wrong(PublisherFor(broker, "station", "wrong"));
        wrong.Publish("text", "{}");
        ASSERT_TRUE(WaitFor([&] { return !wrong.Status().problem.empty(); }, 5000));
        const port::PublisherStatus s = wrong.Status();
        EXPECT_FALSE(s.connected);
        EXPECT_NE(s.problem.find("refused"), std::string::npos) << s.problem;
        EXPECT_EQ(s.problem.find("wrong"), std::string::npos) << "the password is never shown";
        EXPECT_EQ(s.published, 0u);
        EXPECT_EQ(s.queued, 1u);
        // The listener says so once.
        Reporting reporting({"Q0XYZ", "", 0}, &wrong, nullptr, 0, 0);
        EXPECT_NE(reporting.TakeNote().find("refused"), std::string::npos);
        EXPECT_EQ(reporting.TakeNote(), "");
    }
    mqtt::MqttPublisher right(PublisherFor(broker, "station", "right"));
    right.Publish("text", "{}");
    EXPECT_TRUE(WaitFor([&] { return right.Status().published == 1; }, 5000))
        << right.Status().problem;
}

// mqtts:// with the broker's certificate checked: taken when it is the one
// trusted, refused when it is not among those trusted.
TEST(Mqtt, TlsChecksTheBrokersCertificate) {
    testing::ScratchFolder folder;
    testing::MqttBroker broker(folder.Path() / "broker", {}, {}, true);
    ASSERT_TRUE(broker.Start());
    std::string error;
    const auto address =
        mqtt::ParseBrokerUrl("mqtts://localhost:" + std::to_string(broker.Port()) + "/test", error);
    ASSERT_TRUE(address) << error;
    mqtt::PublisherSetup trusted{*address, "Q0XYZ", {}, {}};
    trusted.caFile = broker.CertificateFile();
    {
        mqtt::MqttPublisher publisher(trusted);
        publisher.Publish("text", "{}");
        EXPECT_TRUE(WaitFor([&] { return publisher.Status().published == 1; }, 5000))
            << publisher.Status().problem;
    }
    mqtt::MqttPublisher stranger({*address, "Q0XYZ", {}, {}});  // the system's certificates
    stranger.Publish("text", "{}");
    ASSERT_TRUE(WaitFor([&] { return !stranger.Status().problem.empty(); }, 5000));
    EXPECT_FALSE(stranger.Status().connected);
    EXPECT_EQ(stranger.Status().published, 0u);
}

TEST(Mqtt, BrokerUrls) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        bool tls;
        const char* prefix;
    };
    for (const Case& c : {Case{"mqtt://broker.lan/tarnwic/", "broker.lan", 1883, false, "tarnwic"},
                          Case{"mqtts://10.0.0.2:8884/a/b", "10.0.0.2", 8884, true, "a/b"},
                          Case{"mqtt://[::1]:1999", "::1", 1999, false, ""}}) {
        std::string error;
        const auto a = mqtt::ParseBrokerUrl(c.url, error);
        ASSERT_TRUE(a) << c.url << ": " << error;
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->tls, c.tls);
        EXPECT_EQ(a->prefix, c.prefix);
    }
    for (const char* bad : {"http://x", "mqtt://user:secret@host/p", "mqtt://host:0", "mqtt:///p",
                            "mqtt://host/a/#"}) {
        std::string error;
        EXPECT_FALSE(mqtt::ParseBrokerUrl(bad, error)) << bad;
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
}

// A beacon calling twice in each of two transmissions, and another station
// read once: the collector gets the beacon's spot, with every field right,
// and nothing of the other.
TEST(Spots, HeardCallsignReachesTheCollector) {
    testing::ScratchFolder folder;
    testing::IpfixCollector collector;
    posix::UdpSender sender(*posix::ParseHostPort(collector.Address()));
    Reporting reporting({"Q0XYZ", "JO01AB", kDialHz}, nullptr, &sender, 0, 77);
    testing::SimulatedListener l(folder.Path(), kStart);
    l.listener.SetReporting(&reporting);
    Listen(l, {{kMinute, "CQ CQ DE Q1ABC Q1ABC PSE K"}, {4 * kMinute, "TEST DE Q2XYZ K"}});
    l.Run(7 * kMinute);
    l.listener.Stop();
    sender.Close();

    std::vector<testing::IpfixRecord> spots;
    while (const auto m = collector.Next(1000)) {
        ASSERT_EQ(m->error, "");
        EXPECT_EQ(m->domain, 77u);
        for (const testing::IpfixRecord& r : m->records)
            if (r.templateId == kSenderTemplateId) spots.push_back(r);
    }
    ASSERT_EQ(spots.size(), 1u) << l.out.str();
    constexpr uint32_t kPen = kIpfixEnterprise;
    const testing::IpfixRecord& s = spots[0];
    EXPECT_EQ(s.Text({kPen, 1}), "Q1ABC");
    const double frequency = double(*s.Unsigned({kPen, 5}));
    EXPECT_NEAR(frequency, kDialHz + 875.0 + 23.0, 2.0);
    EXPECT_NEAR(static_cast<int8_t>(*s.Unsigned({kPen, 6})), -10, 3);
    EXPECT_EQ(s.Text({kPen, 10}), "HELL");
    // The second call arrived in the first transmission.
    const int64_t when = int64_t(*s.Unsigned({0, 150})) * 1000;
    EXPECT_GT(when, kStart + kMinute);
    EXPECT_LT(when, kStart + 4 * kMinute);
}

TEST(Spots, OthersMayNotReadASettingsFileWithAPassword) {
    testing::ScratchFolder folder;
    const fs::path file = folder.Path() / "tarnwic.ini";
    std::ofstream(file) << "[report]\nmqttPassword=x\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::string why;
    EXPECT_TRUE(posix::PrivateFile(file.string(), why)) << why;
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    EXPECT_FALSE(posix::PrivateFile(file.string(), why));
    EXPECT_NE(why.find("0644"), std::string::npos) << why;
}

}  // namespace
}  // namespace tarnwic
