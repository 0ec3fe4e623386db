// What a receiving station reports to the network, when the operator has
// asked for it: spots of the callsigns it hears (SpotRules) to the
// reception-report collector (SpotReports, over a port::DatagramSender),
// and its text lines, path-record rows and spots as JSON to a broker (over
// a port::Publisher), under the topics
//   text   {"utc":"2025-01-01T13:28:11Z","snr_db":-21.3,"offset_hz":37.2,"text":"CQ DE Q1ABC"}
//   path   every column of the path record's row, by the header's names
//   spot
//   {"utc":...,"callsign":"Q1ABC","frequency_hz":...,"snr_db":-12,"mode":"HELL","read":"morse"}
// (the publisher keeps the station's status itself). Either may be absent.
//
// Everything runs on the receiving thread; nothing here waits for the
// network (the sender and the publisher queue what they are given).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "port/network.h"
#include "station/spot_reports.h"
#include "station/spot_rules.h"
#include "station/text_lines.h"

namespace tarnwic {

struct ReportingSetup {
    std::string callsign;  // the receiving station's, from the station file
    std::string locator;   // its Maidenhead locator
    uint64_t dialHz = 0;   // the receiver's dial (USB): spots need it
};

// The audio frequency the spots give, added to the dial: the middle of the
// two tones as the receiver hears them.
inline constexpr double kSpotAudioHz = 875.0;

// A spot's frequency: the dial, plus the middle of the tones, plus the
// offset the receiver found.
uint64_t SpotFrequencyHz(uint64_t dialHz, double offsetHz);

// The JSON of a text line and of a path-record row (made from the row as
// the day's file has it, so that both carry the same columns).
std::string TextLineJson(const TextLine& line, const PathReading& path);
// With beaconColumn the row carries the expected beacon's column too, as the
// path record of a listener searching for one has it.
std::string PathRowJson(const PathReading& row, bool beaconColumn = false);
// read: how the callsign was heard ("morse", "hell" or "expected").
std::string SpotJson(const Spot& spot, std::string_view read);

class Reporting {
  public:
    // startMs: the program's start on the steady clock; domain: a number
    // drawn at random for the run (the collector tells runs apart by it).
    Reporting(ReportingSetup setup, port::Publisher* publisher, port::DatagramSender* collector,
              int64_t startMs, uint32_t domain);

    // As the reception record takes them (ReceptionRecord): one block
    // received, the path as it stands after it and the characters the block
    // gave, gathered into the record's lines (each line ended published) and
    // read for callsigns (the spots take the path as it was when their
    // callsign arrived); and the reader's last characters at the end.
    void Received(std::span<const StampedCharacter> characters, const PathReading& path);
    void AddCharacters(std::span<const StampedCharacter> characters);
    // Where the record notes the path, with the same reading: each new
    // minute's row, as the path record has it, published; and the spots
    // sent when they are due (nowMs on the steady clock).
    void NoteRow(const PathReading& now, int64_t nowMs);
    // The expected beacon (text) found at utcMs below a single pass, at
    // its own SNR and offset: a spot of the first callsign in its text,
    // under the same once-in-ten-minutes rule.
    // Its SNR also goes into the next row's beacon column (the strongest
    // since the row before), which the rows carry once KeepBeaconColumn.
    void BeaconFound(std::string_view text, int64_t utcMs, double snrDb, double offsetHz);
    void KeepBeaconColumn() { beaconColumn_ = true; }
    // The end of the run: the open line and the last word ended, and the
    // spots waiting sent.
    void Finish(int64_t nowMs, int64_t nowUtcMs);

    // For a status line: the last spot sent, and the broker's state.
    std::string Status() const;
    // Something the operator should hear once (the publisher's queue
    // overflowing, the broker refusing or away and back, the collector
    // unreachable); empty when nothing new.
    std::string TakeNote();

  private:
    void Heard(const HeardCall& heard);
    void Report(Spot spot, const char* read);
    // The line text_ just ended, published.
    void PublishLine();
    void SendDue(int64_t nowMs, int64_t nowUtcMs, bool flush);

    ReportingSetup setup_;
    port::Publisher* publisher_;
    port::DatagramSender* collector_;
    SpotRules rules_;
    std::optional<SpotReports> reports_;
    PathHistory history_;
    TextLog text_;
    int64_t nextRowMs_ = INT64_MIN;
    bool beaconColumn_ = false;
    std::optional<double> beaconSnrDb_;  // the strongest pass since the last row
    std::string lastSpot_;               // "Q1ABC at 13:28:11Z"
    int64_t lastSentUtcMs_ = INT64_MIN;  // the last message to the collector
    bool droppedNoted_ = false;
    std::string brokerNoted_;  // the broker's trouble last said, until it ends
    bool collectorNoted_ = false;
};

}  // namespace tarnwic
