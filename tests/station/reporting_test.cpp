// Reports to the network: which callsigns count as heard, the collector's
// IPFIX messages (read back by a decoder written from the RFC) and their
// schedule, and the JSON of lines, path rows and spots.
#include "station/reporting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "station/json_text.h"
#include "station/text_lines.h"
#include "support/ipfix_collector.h"

namespace tarnwic {
namespace {

constexpr int64_t kMinute = 60000;
// 2025-01-01 13:28:00 UTC.
constexpr int64_t kT0 = 1735738080000;
constexpr uint32_t kPen = kIpfixEnterprise;

// The characters of text read at utcMs, a character every 2 s, in Morse
// or Hell.
std::vector<StampedCharacter> Read(const std::string& text, int64_t utcMs, bool morse = false) {
    std::vector<StampedCharacter> out;
    for (const char c : text) {
        out.push_back({{c, c, 5.0f, 0}, utcMs, 0, morse});
        utcMs += 2000;
    }
    return out;
}

std::vector<std::string> Heard(SpotRules& rules, const std::vector<StampedCharacter>& stream) {
    std::vector<std::string> heard;
    for (const StampedCharacter& c : stream)
        if (rules.Add(c)) heard.push_back(rules.Heard().callsign);
    if (rules.Finish()) heard.push_back(rules.Heard().callsign);
    return heard;
}

std::vector<StampedCharacter> Join(std::vector<std::vector<StampedCharacter>> parts) {
    std::vector<StampedCharacter> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SpotRules, CallsignShapes) {
    for (const char* yes : {"Q1ABC", "2E0XYZ", "OH/Q1ABC/P", "W1AW", "9A1AA", "QA12BCD"})
        EXPECT_TRUE(LooksLikeCallsign(yes)) << yes;
    for (const char* no : {"DE", "CQ", "Q1", "1ABC", "Q1AB_", "PSE", "73", "ABCDEF", "Q12345", ""})
        EXPECT_FALSE(LooksLikeCallsign(no)) << no;
}

TEST(SpotRules, HeardOnlyWithConfidenceAndOnceInTenMinutes) {
    struct Case {
        const char* what;
        std::vector<StampedCharacter> stream;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"Morse identifier", Read(" DE Q1ABC ", kT0, true), {"Q1ABC"}},
        {"Morse without DE", Read(" Q1ABC ", kT0, true), {}},
        {"Hell once", Read("CQ CQ DE Q1ABC PSE K", kT0), {}},
        {"Hell twice in a call", Read("CQ DE Q1ABC Q1ABC K", kT0), {"Q1ABC"}},
        {"Hell twice 9 minutes apart",
         Join({Read("DE Q1ABC ", kT0), Read("DE Q1ABC ", kT0 + 9 * kMinute)}),
         {"Q1ABC"}},
        {"Hell twice 11 minutes apart",
         Join({Read("DE Q1ABC ", kT0), Read("DE Q1ABC ", kT0 + 11 * kMinute)}),
         {}},
        {"two noise guesses", Read("Q1ABC Q1ABD Q1ABE", kT0), {}},
        {"the station's own callsign", Read("DE Q0XYZ Q0XYZ", kT0), {}},
        {"a repeat within ten minutes, then after",
         Join({Read("Q1ABC Q1ABC ", kT0), Read(" DE Q1ABC ", kT0 + 5 * kMinute, true),
               Read("Q1ABC Q1ABC ", kT0 + 11 * kMinute)}),
         {"Q1ABC", "Q1ABC"}},
        {"Morse and Hell meet without a space",
         Join({Read("DE", kT0, true), Read("Q1ABC", kT0 + 8000)}),
         {}},
    };
    for (const Case& c : cases) {
        SpotRules rules("q0xyz");
        EXPECT_EQ(Heard(rules, c.stream), c.heard) << c.what;
    }
}

class RecordingPublisher final : public port::Publisher {
  public:
    void Publish(std::string_view topic, std::string payload) override {
        messages.push_back(std::string(topic) + " " + payload);
    }
    port::PublisherStatus Status() const override { return {}; }
    std::vector<std::string> messages;
};

class RecordingSender final : public port::DatagramSender {
  public:
    void Send(std::vector<uint8_t> datagram) override { sent.push_back(std::move(datagram)); }
    uint64_t Sent() const override { return sent.size(); }
    std::string Problem() const override { return {}; }
    std::vector<std::vector<uint8_t>> sent;
};

PathReading Path(int64_t utcMs, bool present) {
    PathReading path;
    path.utcMs = utcMs;
    path.known = true;
    path.snrDb = present ? -12.4 : -33.0;
    path.offsetHz = 23.4;
    path.clockPpm = -38.8;
    path.clockKnown = true;
    path.present = present;
    path.settled = true;
    path.spreadHz = present ? 8.4 : 0;
    return path;
}

// A beacon heard at -12 dB, 23.4 Hz off, on a dial of 3400.1 MHz.
struct ReportingRun {
    RecordingPublisher publisher;
    RecordingSender sender;
    Reporting reporting{{"Q0XYZ", "JO01AB", 3400100000}, &publisher, &sender, 0, 0x1234};

    void Receive(const std::vector<StampedCharacter>& stream, bool present) {
        for (const StampedCharacter& c : stream)
            reporting.Received(std::span(&c, 1), Path(c.utcMs, present));
    }
};

TEST(Reporting, SpotCarriesEveryFieldToTheCollector) {
    ReportingRun run;
    run.Receive(Read("CQ DE Q1ABC Q1ABC K", kT0), true);
    EXPECT_TRUE(run.sender.sent.empty()) << "sent before its five minutes";
    EXPECT_EQ(run.reporting.Status(),
              "last spot Q1ABC at 13:28:24Z (1 waiting); broker not connected");
    run.reporting.Finish(60000, kT0 + kMinute);
    ASSERT_EQ(run.sender.sent.size(), 1u);
    EXPECT_EQ(run.reporting.Status(),
              "last spot Q1ABC at 13:28:24Z, spots last sent 13:29:00Z; broker not connected");

    testing::IpfixDecoder decoder;
    const testing::IpfixMessage m = decoder.Decode(run.sender.sent[0]);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.version, 10);
    EXPECT_EQ(m.exportSeconds, (kT0 + kMinute) / 1000);
    EXPECT_EQ(m.sequence, 0u);
    EXPECT_EQ(m.domain, 0x1234u);
    EXPECT_EQ(m.templates, 2);
    ASSERT_EQ(m.records.size(), 2u);
    const testing::IpfixRecord& receiver = m.records[0];
    EXPECT_EQ(receiver.templateId, kReceiverTemplateId);
    EXPECT_EQ(receiver.Text({kPen, 2}), "Q0XYZ");
    EXPECT_EQ(receiver.Text({kPen, 4}), "JO01AB");
    EXPECT_EQ(receiver.Text({kPen, 8}), std::string("tarnwic ") + TARNWIC_VERSION);
    const testing::IpfixRecord& spot = m.records[1];
    EXPECT_EQ(spot.templateId, kSenderTemplateId);
    EXPECT_EQ(spot.Text({kPen, 1}), "Q1ABC");
    EXPECT_EQ(spot.Unsigned({kPen, 5}), 3400100000u + 875 + 23);
    EXPECT_EQ(static_cast<int8_t>(*spot.Unsigned({kPen, 6})), -12);
    EXPECT_EQ(spot.Text({kPen, 10}), "HELL");
    EXPECT_EQ(spot.Unsigned({kPen, 11}), 1u);
    // The confirming reading: "Q1ABC" the second time, 12 characters in.
    EXPECT_EQ(spot.Unsigned({0, 150}), (kT0 + 12 * 2000) / 1000);

    // The spot, then the line, ended at the end.
    ASSERT_EQ(run.publisher.messages.size(), 2u);
    EXPECT_TRUE(run.publisher.messages[1].starts_with("text ")) << run.publisher.messages[1];
    EXPECT_EQ(run.publisher.messages[0],
              "spot {\"utc\":\"2025-01-01T13:28:24Z\",\"callsign\":\"Q1ABC\","
              "\"frequency_hz\":3400100898,\"snr_db\":-12,\"mode\":\"HELL\",\"read\":\"hell\"}");
}

// The expected beacon found below a single pass: a spot of its text's
// callsign at the pass's own figures, once in ten minutes.
TEST(Reporting, ExpectedBeaconFoundIsSpotted) {
    ReportingRun run;
    run.reporting.BeaconFound("de q1abc q1abc jn47", kT0, -29.6, 41.2);
    run.reporting.BeaconFound("de q1abc q1abc jn47", kT0 + 5 * kMinute, -29.0, 41.0);
    run.reporting.Finish(60000, kT0 + 6 * kMinute);
    ASSERT_EQ(run.publisher.messages.size(), 1u);
    EXPECT_EQ(
        run.publisher.messages[0],
        "spot {\"utc\":\"2025-01-01T13:28:00Z\",\"callsign\":\"Q1ABC\","
        "\"frequency_hz\":3400100916,\"snr_db\":-30,\"mode\":\"HELL\",\"read\":\"expected\"}");
    ASSERT_EQ(run.sender.sent.size(), 1u);
    testing::IpfixDecoder decoder;
    const testing::IpfixMessage m = decoder.Decode(run.sender.sent[0]);
    ASSERT_EQ(m.records.size(), 2u);
    EXPECT_EQ(m.records[1].Text({kPen, 1}), "Q1ABC");
}

// A text line's JSON carries the line's own figures, as its head in the
// day's file gives them, not the path as its last character arrived.
TEST(Reporting, TextLineCarriesTheFiguresOfItsHead) {
    RecordingPublisher publisher;
    Reporting reporting({"Q0XYZ", "", 0}, &publisher, nullptr, 0, 0);
    TextLog log;
    std::string head;
    // The receiver follows the signal from 10 Hz to 30 Hz along the line.
    const std::vector<StampedCharacter> stream = Read("CQ DE Q1ABC   ", kT0);
    for (size_t i = 0; i < stream.size(); ++i) {
        StampedCharacter c = stream[i];
        c.elements = 35;
        c.energy = 35 * 4.0f;
        c.markEnergy = 0.4f * c.energy;  // both tones keyed
        PathReading path = Path(c.utcMs, true);
        path.offsetHz = i < 6 ? 10.0 : 30.0;
        reporting.Received(std::span(&c, 1), path);
        log.NotePath(path);
        if (log.Add(c)) head = std::string(log.Head());
    }
    ASSERT_EQ(publisher.messages.size(), 1u);
    const std::string& json = publisher.messages[0];
    double snr = 0, offset = 0;
    ASSERT_EQ(
        std::sscanf(json.c_str(), "text {\"utc\":\"%*[^\"]\",\"snr_db\":%lf,\"offset_hz\":%lf",
                    &snr, &offset),
        2)
        << json;
    EXPECT_LT(offset, 25.0) << json;  // the mean over the line, not the last path's
    PathReading figures;
    figures.known = true;
    figures.snrDb = snr;
    figures.offsetHz = offset;
    EXPECT_EQ(FormatTextHead(kT0, figures), head) << json;
}

// A listener seeking the expected beacon publishes its path rows with the
// beacon column, as its path record has it: the strongest pass since the
// row before, null where none was found.
TEST(Reporting, PathRowsCarryTheBeaconColumn) {
    RecordingPublisher publisher;
    Reporting reporting({"Q0XYZ", "", 0}, &publisher, nullptr, 0, 0);
    reporting.KeepBeaconColumn();
    reporting.NoteRow(Path(kT0 + 5000, true), 0);
    reporting.BeaconFound("Q1ABC JO01", kT0 + 10000, -29.6, 41.2);
    reporting.BeaconFound("Q1ABC JO01", kT0 + 40000, -27.04, 40.0);
    reporting.NoteRow(Path(kT0 + 61000, true), 0);
    reporting.NoteRow(Path(kT0 + 121000, true), 0);
    std::vector<std::string> rows;
    for (const std::string& m : publisher.messages)
        if (m.starts_with("path ")) rows.push_back(m);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].ends_with(",\"beacon_snr_db\":-27.0}")) << rows[0];
    EXPECT_TRUE(rows[1].ends_with(",\"beacon_snr_db\":null}")) << rows[1];
}

TEST(Reporting, CallsignReadInNoiseIsNotSpotted) {
    ReportingRun run;
    run.Receive(Read("Q1ABC Q1ABC", kT0), false);
    run.reporting.Finish(60000, kT0 + kMinute);
    EXPECT_TRUE(run.sender.sent.empty());
    // The line is published, as the record keeps it; no spot.
    ASSERT_EQ(run.publisher.messages.size(), 1u);
    EXPECT_TRUE(run.publisher.messages[0].starts_with("text ")) << run.publisher.messages[0];
}

// Five minutes at least between messages from the start; the templates in
// the first three and then hourly; the sequence counts the records sent.
TEST(SpotReports, KeepsTheCollectorsSchedule) {
    SpotReports reports({"Q0XYZ", "JO01", "t"}, 0, 7);
    std::vector<uint8_t> message;
    testing::IpfixDecoder decoder;
    std::vector<int> templates;
    std::vector<uint32_t> sequences;
    int64_t now = 0;
    reports.Add({"Q1ABC", kT0, 0, -10});
    EXPECT_FALSE(reports.Due(kSpotBatchMs - 1, kT0, message));
    for (int i = 0; i < 16; ++i) {
        now = kSpotBatchMs * (i + 1);
        if (i > 0) {
            reports.Add({"Q1ABC", kT0, 0, -10});
            EXPECT_FALSE(reports.Due(now - 1000, kT0, message)) << i;
        }
        ASSERT_TRUE(reports.Due(now, kT0, message)) << i;
        const testing::IpfixMessage m = decoder.Decode(message);
        ASSERT_EQ(m.error, "");
        templates.push_back(m.templates);
        sequences.push_back(m.sequence);
        EXPECT_FALSE(reports.Due(now, kT0, message)) << "nothing waiting";
    }
    EXPECT_EQ(templates, (std::vector<int>{2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(sequences[3], 6u);
}

TEST(Reporting, LinesAndRowsAsJson) {
    RecordingPublisher publisher;
    Reporting reporting({"Q0XYZ/P", "", 0}, &publisher, nullptr, 0, 0);
    // A line, ended by three spaces in a row.
    for (const StampedCharacter& c : Read("CQ \"DE\" Q1ABC\\   ", kT0 + 11000))
        reporting.Received(std::span(&c, 1), Path(c.utcMs, true));
    reporting.NoteRow(Path(kT0 + 5000, true), 0);  // the first minute: no row yet
    reporting.NoteRow(Path(kT0 + 61000, true), 0);
    PathReading unknown;
    unknown.utcMs = kT0 + 121000;
    reporting.NoteRow(unknown, 0);
    ASSERT_EQ(publisher.messages.size(), 3u);
    EXPECT_EQ(publisher.messages[0],
              "text {\"utc\":\"2025-01-01T13:28:11Z\",\"snr_db\":-12.4,\"offset_hz\":23.4,"
              "\"text\":\"CQ \\\"DE\\\" Q1ABC\\\\\"}");
    EXPECT_EQ(publisher.messages[1],
              "path {\"utc\":\"2025-01-01T13:29:00Z\",\"snr_db_2500hz\":-12.4,\"offset_hz\":23.4,"
              "\"clock_ppm\":-38.8,\"signal_present\":true,\"spread_hz\":8.4,\"input\":null,"
              "\"input_dbfs\":null}");
    EXPECT_EQ(publisher.messages[2],
              "path {\"utc\":\"2025-01-01T13:30:00Z\",\"snr_db_2500hz\":null,\"offset_hz\":null,"
              "\"clock_ppm\":null,\"signal_present\":false,\"spread_hz\":null,\"input\":null,"
              "\"input_dbfs\":null}");
    EXPECT_EQ(JsonQuoted(std::string("a\nb\x01\xE9", 5)), "\"a\\u000ab\\u0001\\u00e9\"");
}

}  // namespace
}  // namespace tarnwic
