/*
 * Passes each received block and the closing call on to the Reporting member, which works through
 * plain pointers to the two senders owned here.
 */
#include "ui/window_reports.h"

namespace tarnwic {

// The raw pointers are taken from the members, because the parameters are already null once moved
// from.
WindowReports::WindowReports(std::unique_ptr<port::Publisher> publisher,
                             std::unique_ptr<port::DatagramSender> collector,
                             const ReportingSetup& setup, int64_t startMs, uint32_t domain)
    : publisher_(std::move(publisher)),
      collector_(std::move(collector)),
      reporting_(setup, publisher_.get(), collector_.get(), startMs, domain) {}

void WindowReports::Block(std::span<const StampedCharacter> characters, const PathReading& path,
                          int64_t nowMs) {
    reporting_.Received(characters, path);
    reporting_.NoteRow(path, nowMs);
}

void WindowReports::Finish(int64_t nowMs, int64_t nowUtcMs) {
    reporting_.Finish(nowMs, nowUtcMs);
}

}  // namespace tarnwic
