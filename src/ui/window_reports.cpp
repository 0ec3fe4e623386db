#include "ui/window_reports.h"

namespace tarnwic {

WindowReports::WindowReports(std::unique_ptr<port::Publisher> publisher,
                             std::unique_ptr<port::DatagramSender> collector,
                             const ReportingSetup& setup, int64_t startMs, uint32_t domain)
    : publisher_(std::move(publisher)),
      collector_(std::move(collector)),
      reporting_(setup, publisher_.get(), collector_.get(), startMs, domain) {}

void WindowReports::Block(std::span<const StampedCharacter> characters, const PathReading& path,
                          int64_t nowMs) {
    reporting_.NotePath(path);
    text_.NotePath(path);
    reporting_.Characters(characters);
    for (const StampedCharacter& c : characters)
        if (text_.Add(c)) reporting_.Line(text_.Line(), text_.PathAt(text_.Line().lastUtcMs));
    reporting_.NoteRow(path, nowMs);
}

void WindowReports::Finish(int64_t nowMs, int64_t nowUtcMs) {
    if (text_.Finish()) reporting_.Line(text_.Line(), text_.PathAt(text_.Line().lastUtcMs));
    reporting_.Finish(nowMs, nowUtcMs);
}

}  // namespace tarnwic
