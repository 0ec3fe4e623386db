// Spots for the reception-report collector, in its IPFIX form over UDP
// (RFC 7011 with the collector's own information elements, enterprise
// number 30351): a message header, the templates, one record of the
// receiving station (callsign, locator, program) and one record a spot
// (sender's callsign, frequency, SNR, mode, source, time).
//
// The collector asks that a station send at most one message every five
// minutes, timed from the program's start rather than the clock's, with the
// templates in the first three messages and then once an hour; SpotReports
// keeps that schedule. What is waiting at the end is sent at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwic {

inline constexpr int64_t kSpotBatchMs = 5 * 60000;
inline constexpr int64_t kSpotTemplatesMs = 60 * 60000;
inline constexpr int kSpotTemplateMessages = 3;
// The mode as the collector shows it: the Hell family.
inline constexpr const char* kSpotMode = "HELL";
// The collector's own address and its port for trials.
inline constexpr const char* kSpotCollector = "report.pskreporter.info:4739";
inline constexpr const char* kSpotCollectorTrials = "report.pskreporter.info:14739";

// The IPFIX identifiers: the collector's enterprise, its record templates.
inline constexpr uint32_t kIpfixEnterprise = 30351;
inline constexpr uint16_t kReceiverTemplateId = 0x9992;
inline constexpr uint16_t kSenderTemplateId = 0x9993;

struct Spot {
    std::string callsign;
    int64_t utcMs = 0;
    uint64_t frequencyHz = 0;  // dial plus the signal's audio frequency; 0 unknown
    int snrDb = 0;             // in 2500 Hz
};

struct ReceivingStation {
    std::string callsign;
    std::string locator;
    std::string software;  // the program and its version
};

// One message: templates (when asked), the station's record and the spots'.
// exportSeconds is the UTC time of sending, sequence the data records sent
// before it, domain the observation domain this run sends under.
std::vector<uint8_t> IpfixMessage(const ReceivingStation& station, std::span<const Spot> spots,
                                  bool templates, uint32_t exportSeconds, uint32_t sequence,
                                  uint32_t domain);

class SpotReports {
  public:
    // startMs is the program's start on the steady clock; domain a number
    // drawn at random for the run.
    SpotReports(ReceivingStation station, int64_t startMs, uint32_t domain);

    void Add(Spot spot);
    // A message due at steady time nowMs (UTC nowUtcMs): spots waiting and
    // kSpotBatchMs since the last message (or the start). True with message
    // filled in.
    bool Due(int64_t nowMs, int64_t nowUtcMs, std::vector<uint8_t>& message);
    // What is waiting, whatever the time (at the end); as Due.
    bool Flush(int64_t nowMs, int64_t nowUtcMs, std::vector<uint8_t>& message);
    size_t Waiting() const { return waiting_.size(); }

  private:
    bool Take(int64_t nowMs, int64_t nowUtcMs, std::vector<uint8_t>& message);

    ReceivingStation station_;
    uint32_t domain_;
    int64_t nextMs_;
    int64_t templatesMs_ = 0;
    int messages_ = 0;
    uint32_t records_ = 0;
    std::vector<Spot> waiting_;
};

}  // namespace tarnwic
