/*
 * Packs spots into IPFIX messages and decides when the next one goes out. Add queues spots; Due
 * and Flush both end in Take, which hands the oldest ones to IpfixMessage, then drops them from
 * the queue and moves the counters and the schedule on. IpfixMessage appends through a Writer,
 * high byte first, and patches lengths in once they are known. The field order in Templates and
 * the order of values in IpfixMessage are one contract: change one and the other must follow.
 */
#include "station/spot_reports.h"

#include <algorithm>

namespace tarnwic {
namespace {

constexpr uint16_t kIpfixVersion = 10;
constexpr uint16_t kTemplateSetId = 2;
constexpr uint16_t kOptionsTemplateSetId = 3;
// As a field length in a template, this says that each record carries the field's own length in
// front of its bytes.
constexpr uint16_t kVariableLength = 0xFFFF;
// Set in an element's id, it announces that a four-byte enterprise number follows the field's
// length.
constexpr uint16_t kEnterpriseBit = 0x8000;
constexpr uint16_t kFlowStartSeconds = 150;  // IANA's own element
// The collector's elements.
constexpr uint16_t kSenderCallsign = 1;
constexpr uint16_t kReceiverCallsign = 2;
constexpr uint16_t kReceiverLocator = 4;
constexpr uint16_t kFrequency = 5;
constexpr uint16_t kSnr = 6;
constexpr uint16_t kDecodingSoftware = 8;
constexpr uint16_t kMode = 10;
constexpr uint16_t kInformationSource = 11;
constexpr uint8_t kAutomaticallyExtracted = 1;
// Spots a message carries at most, so that it stays well inside one
// datagram on any path.
constexpr size_t kSpotsPerMessage = 40;

// Holds a reference only, so the vector must outlive it. Positions are offsets, not pointers,
// because appending may move the buffer.
class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v >> 8));
        U8(static_cast<uint8_t>(v));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v >> 16));
        U16(static_cast<uint16_t>(v));
    }
    // A variable-length field: its length in one byte, then its bytes.
    void Text(const std::string& text) {
        // Longer text is cut at 254 bytes: a length byte of 255 would announce IPFIX's longer
        // length form instead.
        const size_t n = std::min<size_t>(text.size(), 254);
        U8(static_cast<uint8_t>(n));
        out_.insert(out_.end(), text.begin(), text.begin() + static_cast<long>(n));
    }
    void Field(uint16_t id, uint16_t length) {
        U16(kEnterpriseBit | id);
        U16(length);
        U32(kIpfixEnterprise);
    }
    // A set: its id and length, the length filled in by End, padded to a
    // multiple of four bytes.
    size_t Begin(uint16_t setId) {
        const size_t at = out_.size();
        U16(setId);
        U16(0);
        return at;
    }
    // The length counts the set's own header and the padding. The receiver's template set has 4 +
    // 6 + 3 * 8 = 34 bytes, so two zeros follow and 36 is written.
    void End(size_t at) {
        while ((out_.size() - at) % 4 != 0) U8(0);
        Patch(at + 2, out_.size() - at);
    }
    // Keeps the low 16 bits of value. Forty spots with callsigns at the 254-byte limit take 40 *
    // 270 = 10800 bytes, well within them.
    void Patch(size_t at, size_t value) {
        out_[at] = static_cast<uint8_t>(value >> 8);
        out_[at + 1] = static_cast<uint8_t>(value);
    }

  private:
    std::vector<uint8_t>& out_;
};

void Templates(Writer& w) {
    const size_t receiver = w.Begin(kOptionsTemplateSetId);
    w.U16(kReceiverTemplateId);
    w.U16(3);  // fields
    w.U16(0);  // scope fields
    w.Field(kReceiverCallsign, kVariableLength);
    w.Field(kReceiverLocator, kVariableLength);
    w.Field(kDecodingSoftware, kVariableLength);
    w.End(receiver);
    const size_t sender = w.Begin(kTemplateSetId);
    w.U16(kSenderTemplateId);
    w.U16(6);
    w.Field(kSenderCallsign, kVariableLength);
    w.Field(kFrequency, 4);
    w.Field(kSnr, 1);
    w.Field(kMode, kVariableLength);
    w.Field(kInformationSource, 1);
    // Written without Field: a standard element has no enterprise bit and no enterprise number
    // after its length.
    w.U16(kFlowStartSeconds);
    w.U16(4);
    w.End(sender);
}

}  // namespace

std::vector<uint8_t> IpfixMessage(const ReceivingStation& station, std::span<const Spot> spots,
                                  bool templates, uint32_t exportSeconds, uint32_t sequence,
                                  uint32_t domain) {
    std::vector<uint8_t> out;
    Writer w(out);
    w.U16(kIpfixVersion);
    // The message length, patched at offset 2 once everything is written.
    w.U16(0);
    w.U32(exportSeconds);
    w.U32(sequence);
    w.U32(domain);
    if (templates) Templates(w);
    const size_t receiver = w.Begin(kReceiverTemplateId);
    w.Text(station.callsign);
    w.Text(station.locator);
    w.Text(station.software);
    w.End(receiver);
    if (!spots.empty()) {
        const size_t sender = w.Begin(kSenderTemplateId);
        for (const Spot& s : spots) {
            w.Text(s.callsign);
            // Four bytes, as the collector's element has them: above
            // 4.29 GHz the frequency is not known to it.
            w.U32(s.frequencyHz <= UINT32_MAX ? static_cast<uint32_t>(s.frequencyHz) : 0);
            // Clamped first so that the cast cannot wrap; -21 dB goes out as the byte 0xEB.
            w.U8(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(s.snrDb, -128, 127))));
            w.Text(kSpotMode);
            w.U8(kAutomaticallyExtracted);
            w.U32(static_cast<uint32_t>(s.utcMs / 1000));
        }
        w.End(sender);
    }
    w.Patch(2, out.size());
    return out;
}

SpotReports::SpotReports(ReceivingStation station, int64_t startMs, uint32_t domain)
    : station_(std::move(station)), domain_(domain), nextMs_(startMs + kSpotBatchMs) {}

void SpotReports::Add(Spot spot) {
    waiting_.push_back(std::move(spot));
}

bool SpotReports::Due(int64_t nowMs, int64_t nowUtcMs, std::vector<uint8_t>& message) {
    // After a quiet spell nextMs_ is already past, so the first spot added goes out at the next
    // call rather than five minutes later.
    if (waiting_.empty() || nowMs < nextMs_) return false;
    return Take(nowMs, nowUtcMs, message);
}

// Gives one message a call, so a caller repeats it until it returns false: 90 spots waiting take
// three calls, of 40, 40 and 10.
bool SpotReports::Flush(int64_t nowMs, int64_t nowUtcMs, std::vector<uint8_t>& message) {
    return !waiting_.empty() && Take(nowMs, nowUtcMs, message);
}

bool SpotReports::Take(int64_t nowMs, int64_t nowUtcMs, std::vector<uint8_t>& message) {
    const size_t n = std::min(waiting_.size(), kSpotsPerMessage);
    // Each message with templates restarts the hour, so it runs from the third message at first.
    const bool templates =
        messages_ < kSpotTemplateMessages || nowMs - templatesMs_ >= kSpotTemplatesMs;
    if (templates) templatesMs_ = nowMs;
    message = IpfixMessage(station_, std::span(waiting_).first(n), templates,
                           static_cast<uint32_t>(nowUtcMs / 1000), records_, domain_);
    // Only after the message is built, since the span given to IpfixMessage points into waiting_.
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
    // The spots and the station's own record: a message of 40 spots moves the sequence on by 41,
    // which the next message then carries.
    records_ += static_cast<uint32_t>(n + 1);
    ++messages_;
    // A full message leaves the rest for the next call at once.
    nextMs_ = waiting_.empty() ? nowMs + kSpotBatchMs : nowMs;
    return true;
}

}  // namespace tarnwic
