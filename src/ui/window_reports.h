// The window's reports to the network (Options > Reporting...): the senders
// the choice asks for and the Reporting that feeds them, from the characters
// the window reads (Options > Read Text; spots and lines come from the
// text, so without it only the path is reported). Replays stay out of it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "port/network.h"
#include "station/reporting.h"
#include "station/text_lines.h"

namespace tarnwic {

class WindowReports {
  public:
    WindowReports(std::unique_ptr<port::Publisher> publisher,
                  std::unique_ptr<port::DatagramSender> collector, const ReportingSetup& setup,
                  int64_t startMs, uint32_t domain);

    // One received block's characters and path.
    void Block(std::span<const StampedCharacter> characters, const PathReading& path,
               int64_t nowMs);
    // The end: the open line and the spots waiting sent.
    void Finish(int64_t nowMs, int64_t nowUtcMs);
    std::string Status() const { return reporting_.Status(); }
    std::string TakeNote() { return reporting_.TakeNote(); }

  private:
    // Declared before the reporting that points at them, so they outlive it.
    std::unique_ptr<port::Publisher> publisher_;
    std::unique_ptr<port::DatagramSender> collector_;
    Reporting reporting_;
};

}  // namespace tarnwic
