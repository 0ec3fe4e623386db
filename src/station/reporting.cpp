/*
 * Turns what the receiver reads into reports for two optional outlets, a publisher taking JSON and
 * a collector taking spots. Characters go through text_, whose ended lines are published, and
 * through rules_, whose callsigns become spots once history_ has given the path at their time.
 * Expected beacons reach the same Report by their own way. NoteRow, called regularly, publishes
 * the minute rows and sends the spots that are due; Finish must come last, to close the open line
 * and word and flush the spots.
 */
#include "station/reporting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "station/json_text.h"
#include "station/path_row.h"
#include "station/received_page.h"

namespace tarnwic {
namespace {

constexpr int64_t kMinuteMs = 60000;

// Division truncates towards zero, so times before 1970 are shifted first to round down as well:
// 90000 gives 60000, and -1 gives -60000.
int64_t FloorMinute(int64_t utcMs) {
    return (utcMs >= 0 ? utcMs / kMinuteMs : (utcMs - kMinuteMs + 1) / kMinuteMs) * kMinuteMs;
}

std::string UtcStamp(int64_t utcMs) {
    return UtcDate(utcMs) + "T" + UtcTime(utcMs) + "Z";
}

// An unknown path gives no value, so that the number it holds is not reported as a measurement.
std::optional<double> Figure(const PathReading& path, double value) {
    return path.known ? std::optional<double>(value) : std::nullopt;
}

// One cell of a row as JSON: empty is null, yes and no are true and false,
// a number keeps the decimals it has in the file.
void Cell(JsonObject& json, std::string_view key, std::string_view cell) {
    if (cell.empty()) {
        json.Null(key);
        return;
    }
    if (cell == "yes" || cell == "no") {
        json.Flag(key, cell == "yes");
        return;
    }
    std::string_view number = cell;
    // from_chars takes a minus sign but no plus. The cell itself keeps its plus, should it turn
    // out to be text.
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must fill the whole cell: "12 dB" stops after the 12 and is kept as text.
    if (error != std::errc{} || end != number.data() + number.size()) {
        json.Text(key, cell);
        return;
    }
    const size_t point = number.find('.');
    // "-12.50" has its point at 3 and a length of 6, so it keeps 6 - 3 - 1 = 2 decimals.
    const int decimals = point == std::string_view::npos ? 0 : int(number.size() - point - 1);
    json.Number(key, value, decimals);
}

}  // namespace

// A dial of 0 means none is set and stays 0, which SpotJson writes as null. Otherwise a dial of
// 1296200000 with an offset of 37.2 gives 1296200912.2, rounded to 1296200912.
uint64_t SpotFrequencyHz(uint64_t dialHz, double offsetHz) {
    if (dialHz == 0) return 0;
    return static_cast<uint64_t>(std::llround(double(dialHz) + kSpotAudioHz + offsetHz));
}

std::string TextLineJson(const TextLine& line, const PathReading& path) {
    return JsonObject()
        .Text("utc", UtcStamp(line.startUtcMs))
        .Number("snr_db", Figure(path, path.snrDb), 1)
        .Number("offset_hz", Figure(path, path.offsetHz), 1)
        .Text("text", line.text)
        .Done();
}

std::string PathRowJson(const PathReading& row, bool beaconColumn) {
    const std::string cells = FormatPathRow(row, beaconColumn);
    std::string_view header = PathRecordHeader(beaconColumn);
    std::string_view rest = cells;
    JsonObject json;
    // Walks the header and the row side by side, so no cell may hold a comma of its own. A row
    // that runs out early leaves its remaining columns null.
    while (!header.empty()) {
        const size_t h = header.find(',');
        const size_t r = rest.find(',');
        Cell(json, header.substr(0, h), rest.substr(0, r));
        header = h == std::string_view::npos ? std::string_view{} : header.substr(h + 1);
        rest = r == std::string_view::npos ? std::string_view{} : rest.substr(r + 1);
    }
    return json.Done();
}

std::string SpotJson(const Spot& spot, std::string_view read) {
    JsonObject json;
    json.Text("utc", UtcStamp(spot.utcMs)).Text("callsign", spot.callsign);
    if (spot.frequencyHz != 0) {
        json.Whole("frequency_hz", static_cast<int64_t>(spot.frequencyHz));
    } else {
        json.Null("frequency_hz");
    }
    return json.Whole("snr_db", spot.snrDb).Text("mode", kSpotMode).Text("read", read).Done();
}

// rules_ reads setup_ and not the parameter, which has been moved from by then; this relies on
// setup_ being declared first. reports_ exists only with a collector, which lets SendDue use
// collector_ unchecked.
Reporting::Reporting(ReportingSetup setup, port::Publisher* publisher,
                     port::DatagramSender* collector, int64_t startMs, uint32_t domain)
    : setup_(std::move(setup)),
      publisher_(publisher),
      collector_(collector),
      rules_(setup_.callsign) {
    if (collector_ != nullptr)
        reports_.emplace(ReceivingStation{setup_.callsign, setup_.locator,
                                          std::string("tarnwic ") + TARNWIC_VERSION},
                         startMs, domain);
}

void Reporting::NoteRow(const PathReading& now, int64_t nowMs) {
    // A row each new minute, stamped with the minute's start, as the path
    // record has it.
    const int64_t minute = FloorMinute(now.utcMs);
    // The minute in which the run starts gets no row: a first reading at 13:28:11 makes the first
    // row due at 13:29:00.
    if (nextRowMs_ == INT64_MIN) nextRowMs_ = minute + kMinuteMs;
    if (now.utcMs >= nextRowMs_) {
        // Counted from this reading's own minute, so that a gap of several minutes gives one row
        // and not a run of late ones.
        nextRowMs_ = minute + kMinuteMs;
        PathReading row = now;
        row.utcMs = minute;
        row.beaconSnrDb = beaconSnrDb_;
        beaconSnrDb_.reset();
        if (publisher_ != nullptr) publisher_->Publish("path", PathRowJson(row, beaconColumn_));
    }
    SendDue(nowMs, now.utcMs, false);
}

// The path goes in before the characters, because a callsign they complete is looked up in
// history_ at once.
void Reporting::Received(std::span<const StampedCharacter> characters, const PathReading& path) {
    history_.Add(path);
    text_.NotePath(path);
    AddCharacters(characters);
}

void Reporting::AddCharacters(std::span<const StampedCharacter> characters) {
    for (const StampedCharacter& c : characters) {
        if (text_.Add(c)) PublishLine();
        if (rules_.Add(c)) Heard(rules_.Heard());
    }
}

void Reporting::PublishLine() {
    if (publisher_ == nullptr) return;
    // The line's own figures, as its head in the day's file gives them.
    publisher_->Publish("text", TextLineJson(text_.Line(), text_.LineFigures()));
}

void Reporting::Heard(const HeardCall& heard) {
    // A callsign read while no signal was there is the reader's guess in
    // noise, however often.
    const PathReading path = history_.At(heard.utcMs);
    // Only a path known to hold no signal drops the callsign; one not yet known lets it through.
    if (path.known && !path.present) return;
    Report({heard.callsign, heard.utcMs, SpotFrequencyHz(setup_.dialHz, path.offsetHz),
            static_cast<int>(std::lround(path.snrDb))},
           heard.morse ? "morse" : "hell");
}

void Reporting::BeaconFound(std::string_view text, int64_t utcMs, double snrDb, double offsetHz) {
    // Kept before the rules are asked, so the row has the figure even when no spot follows: -24
    // and then -21 leaves -21.
    beaconSnrDb_ = beaconSnrDb_ ? std::max(*beaconSnrDb_, snrDb) : snrDb;
    if (!rules_.Expected(text, utcMs)) return;
    Report({rules_.Heard().callsign, utcMs, SpotFrequencyHz(setup_.dialHz, offsetHz),
            static_cast<int>(std::lround(snrDb))},
           "expected");
}

void Reporting::Report(Spot spot, const char* read) {
    if (publisher_ != nullptr) publisher_->Publish("spot", SpotJson(spot, read));
    lastSpot_ = spot.callsign + " at " + UtcTime(spot.utcMs) + "Z";
    // Moved away last, as the lines above still read the spot.
    if (reports_) reports_->Add(std::move(spot));
}

// One call can send several messages: the loop goes on until reports_ has no more to give. With
// flush it asks for what is waiting without regard to Due.
void Reporting::SendDue(int64_t nowMs, int64_t nowUtcMs, bool flush) {
    if (!reports_) return;
    std::vector<uint8_t> message;
    while (flush ? reports_->Flush(nowMs, nowUtcMs, message)
                 : reports_->Due(nowMs, nowUtcMs, message)) {
        collector_->Send(std::move(message));
        lastSentUtcMs_ = nowUtcMs;
    }
}

// The last word is ended before the flush, since it may complete a callsign whose spot must still
// go out.
void Reporting::Finish(int64_t nowMs, int64_t nowUtcMs) {
    if (text_.Finish()) PublishLine();
    if (rules_.Finish()) Heard(rules_.Heard());
    SendDue(nowMs, nowUtcMs, true);
}

// Empty with neither outlet. With both it may read "last spot Q1ABC at 13:28:11Z (2 waiting),
// spots last sent 13:25:00Z; broker connected, 3 queued".
std::string Reporting::Status() const {
    std::string status;
    if (collector_ != nullptr) {
        status = lastSpot_.empty() ? "no spot yet" : "last spot " + lastSpot_;
        if (reports_ && reports_->Waiting() > 0)
            status += " (" + std::to_string(reports_->Waiting()) + " waiting)";
        if (lastSentUtcMs_ != INT64_MIN)
            status += ", spots last sent " + UtcTime(lastSentUtcMs_) + "Z";
        const std::string problem = collector_->Problem();
        if (!problem.empty()) status += "; " + problem;
    }
    if (publisher_ != nullptr) {
        const port::PublisherStatus s = publisher_->Status();
        if (!status.empty()) status += "; ";
        status += s.connected ? "broker connected" : "broker not connected";
        if (!s.connected && !s.problem.empty()) status += " (" + s.problem + ")";
        if (s.queued > 0) status += ", " + std::to_string(s.queued) + " queued";
    }
    return status;
}

// Gives one note a call and marks it as said before returning, so several troubles take several
// calls. The full queue and the collector are noted once a run; a broker problem is noted again
// only after a different one or a connection has come between.
std::string Reporting::TakeNote() {
    if (publisher_ != nullptr) {
        const port::PublisherStatus s = publisher_->Status();
        if (!droppedNoted_ && s.dropped > 0) {
            droppedNoted_ = true;
            return "the broker has been away so long that its queue is full: the oldest "
                   "messages are dropped";
        }
        // Each new trouble with the broker once, and its end.
        if (!s.connected && !s.problem.empty() && s.problem != brokerNoted_) {
            brokerNoted_ = s.problem;
            return s.problem + "; trying again";
        }
        if (s.connected && !brokerNoted_.empty()) {
            brokerNoted_.clear();
            return "connected to the broker again";
        }
    }
    if (collector_ != nullptr && !collectorNoted_ && !collector_->Problem().empty()) {
        collectorNoted_ = true;
        return "spots cannot be sent: " + collector_->Problem();
    }
    return {};
}

}  // namespace tarnwic
