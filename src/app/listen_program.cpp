#include "app/listen_program.h"

#include <poll.h>

#include <array>
#include <cstdint>
#include <vector>

#include "adapters/posix/quit_signals.h"
#include "adapters/posix/system_clock.h"
#include "adapters/posix/wake_signal.h"
#include "app/folder_lock.h"
#include "app/poll_loop_host.h"
#include "app/service_notify.h"
#include "app/sound_choice.h"
#include "station/listener.h"

namespace tarnwic::app {
namespace {

constexpr const char* kNoteStart = "tarnwic-cli listen: ";
// The loop's longest sleep: the sound wakes it for every buffer; this is
// for the retries of a lost input, every 2 s.
constexpr int kBackstopMs = 1000;
// The sound server sends the input three buffers (768 ms) at a time: with
// no display nobody sees the delay, and the listener is woken a third as
// often (each wake-up costs more than the receiver's work on a block). Less
// than the backstop, so that it never wakes the loop in between.
constexpr uint32_t kBuffersPerWake = 3;

bool Listed(const std::vector<port::SoundDevice>& devices, const std::string& name) {
    for (const port::SoundDevice& d : devices)
        if (d.name == name) return true;
    return false;
}

}  // namespace

bool RunListener(const ListenOptions& options, std::ostream& out, std::ostream& notes) {
    // Before the sound system starts any thread, so that all leave the
    // signals to this one.
    posix::QuitSignals quit;
    const FolderLock lock(options.folder);
    if (!lock.Held()) {
        notes << kNoteStart << lock.Error() << "; only one listener a folder\n";
        return false;
    }
    // The reports first: what they lack is said before any sound is opened.
    posix::SystemClock clock;
    ListenReports reports;
    std::string error;
    if (!reports.Start(options.reports, options.folder, clock, error)) {
        notes << kNoteStart << error << "\n";
        return false;
    }
    PollLoopHost host;
    SoundChoice sound(host, SoundChoice::PortAudioStart::Now);
    // Started before its sound server (at boot, say), the listener takes
    // the server once it answers.
    sound.TakeServerOnceItAnswers();
    if (!sound.Available()) {
        notes << kNoteStart << "built without any sound library\n";
        return false;
    }
    if (!options.input.empty()) {
        const auto inputs = sound.InputDevices();
        if (!inputs.empty() && !Listed(inputs, options.input))
            notes << kNoteStart << "no input " << options.input
                  << " is listed now (see tarnwic-cli devices); waiting for it\n";
        sound.UseDevices(options.input, "");
    }
    // Buffers that finish on a thread of their own wake the loop; those of
    // the sound server's loop finish inside it and need no wake-up.
    posix::WakeSignal wake;
    if (!sound.Hosted()) sound.SetWake(wake.Hook());
    sound.SetInputFragmentBuffers(kBuffersPerWake);
    Listener listener(sound, clock, options.folder, out, notes);
    listener.SetDiversity(options.diversity);
    listener.SetRecording(options.record);
    listener.SetKeepDays(options.keepDays, options.keepAll);
    listener.SetReporting(reports.reporting());
    if (!reports.Summary().empty()) notes << kNoteStart << reports.Summary() << std::endl;
    listener.SetRepeatSearch(options.repeat);
    notes << kNoteStart << "on " << sound.Name() << ", input "
          << (options.input.empty() ? "the default" : options.input) << ", files in "
          << (options.folder / kLogFolderName).string() << std::endl;
    listener.Start();
    ServiceNotify service;
    service.Ready();
    std::array<pollfd, 2> fds{{{wake.Fd(), POLLIN, 0}, {quit.Fd(), POLLIN, 0}}};
    for (;;) {
        host.Wait(fds, kBackstopMs);
        if (fds[1].revents != 0 && quit.Drain()) break;
        if (fds[0].revents != 0) wake.Drain();
        listener.Work();
        service.Alive(clock.NowSteadyMs());
    }
    service.Stopping();
    listener.Stop();
    reports.Close();
    notes << kNoteStart << "stopped after " << listener.BlocksReceived() << " blocks, "
          << listener.LinesPrinted() << (listener.LinesPrinted() == 1 ? " line" : " lines")
          << std::endl;
    return true;
}

}  // namespace tarnwic::app

namespace tarnwic {

bool RunListenProgram(const ListenOptions& options, std::ostream& out, std::ostream& notes) {
    return app::RunListener(options, out, notes);
}

}  // namespace tarnwic
