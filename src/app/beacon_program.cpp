/*
 * Runs the beacon on one thread until a signal or an exception ends it. The settings file and the
 * options are merged into one BeaconPlan, the real devices are gathered in a port::Services, and a
 * Beacon is built on them and started with the plan. From then on a poll loop sleeps until the
 * beacon is due or a descriptor wakes it, and hands the turn to Beacon::Work. Both ways out of the
 * loop pass through Beacon::Stop before the closing note is written.
 */
#include "app/beacon_program.h"

#include <poll.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <utility>

#include "adapters/hamlib/rig_control.h"
#include "adapters/posix/quit_signals.h"
#include "adapters/posix/serial_ports.h"
#include "adapters/posix/system_clock.h"
#include "adapters/posix/wake_signal.h"
#include "adapters/settings/ini_settings.h"
#include "app/poll_loop_host.h"
#include "app/sound_choice.h"
#include "station/beacon.h"
#include "ui/stored_choices.h"

namespace tarnwic::app {
namespace {

using Kind = port::PttMethod::Kind;
constexpr const char* kNoteStart = "tarnwic-cli beacon: ";

// The system's clock moved by TARNWIC_CLOCK_OFFSET_MS milliseconds, for
// tests that would otherwise wait for a whole minute to come round.
class OffsetClock final : public port::Clock {
  public:
    // Unset, or set to text that does not start with a number, the variable leaves the offset at
    // 0. With 45000, a system time of 12:00:10 reads as 12:00:55.
    OffsetClock() {
        if (const char* offset = std::getenv("TARNWIC_CLOCK_OFFSET_MS"))
            offset_ = std::atoll(offset);
    }
    int64_t NowUtcMs() const override { return clock_.NowUtcMs() + offset_; }
    // Left unshifted, so that waits measured on the steady clock keep their real length under an
    // offset.
    int64_t NowSteadyMs() const override { return clock_.NowSteadyMs(); }

  private:
    posix::SystemClock clock_;
    int64_t offset_ = 0;
};

// The settings file's choices, each overridden by the options given.
BeaconPlan Plan(const BeaconOptions& options, const port::Settings& settings) {
    const port::BeaconChoice stored = ReadBeaconChoice(settings);
    BeaconPlan plan;
    plan.text = options.text.value_or(stored.text);
    plan.periodMinutes = options.everyMinutes.value_or(stored.periodMinutes);
    // A text given as an option drops the stored carrier too, unless a carrier is given with it.
    // With 10 s stored: no options give 10, a text alone gives 0, a text and 5 give 5.
    plan.carrierSeconds = options.carrierSeconds.value_or(options.text ? 0 : stored.carrierSeconds);
    plan.callsign = options.callsign;
    plan.ptt = ReadPttMethod(settings);
    if (options.ptt) {
        constexpr std::pair<const char*, Kind> kWords[] = {{"dtr+rts", Kind::DtrAndRts},
                                                           {"dtr", Kind::DtrOnly},
                                                           {"rts", Kind::RtsOnly},
                                                           {"cat", Kind::Cat}};
        // The whole word must match, so "dtr" does not pick the "dtr+rts" entry. A word not in the
        // table leaves the stored kind in place.
        for (const auto& [word, kind] : kWords)
            if (*options.ptt == word) plan.ptt.kind = kind;
    }
    // Tests whether the option was given, not its value: a given false still overrides a stored
    // true.
    if (options.inverted) plan.ptt.inverted = *options.inverted;
    if (options.rigModel) plan.ptt.rig.model = *options.rigModel;
    if (options.rigAddress) plan.ptt.rig.address = *options.rigAddress;
    if (options.rigSpeed) plan.ptt.rig.speed = *options.rigSpeed;
    plan.pttPort = options.port;
    return plan;
}

}  // namespace

// Refused means there was no text or Start turned the plan down; CannotRun means no sound library,
// no device or an exception in the loop; Stopped means a signal. The beacon is declared after the
// devices it points to, so it is destroyed while they still exist.
BeaconEnd RunBeacon(const BeaconOptions& options, std::ostream& out, std::ostream& notes) {
    // Before the sound system or the rig control starts any thread, so that
    // all leave the signals to this one.
    posix::QuitSignals quit;
    settings::IniSettings settings;
    const BeaconPlan plan = Plan(options, settings);
    if (plan.text.empty()) {
        notes << kNoteStart
              << "no text to send: give one, or choose it in the window's Options > Beacon\n";
        return BeaconEnd::Refused;
    }
    PollLoopHost host;
    SoundChoice sound(host, SoundChoice::PortAudioStart::Now);
    if (!sound.Available()) {
        notes << kNoteStart << "built without any sound library\n";
        return BeaconEnd::CannotRun;
    }
    // The input name stays empty, since the beacon only sends.
    if (!options.output.empty()) sound.UseDevices("", options.output);
    // Buffers that finish on a thread of their own wake the loop; those of
    // the sound server's loop finish inside it and need no wake-up.
    posix::WakeSignal wake;
    if (!sound.Hosted()) sound.SetWake(wake.Hook());
    posix::SerialPorts serial(posix::DefaultComMap());
    hamlib::RigControl rigs;
    OffsetClock clock;
    port::Services devices;
    devices.sound = &sound;
    devices.serial = &serial;
    devices.rigs = &rigs;
    devices.clock = &clock;
    Beacon beacon(devices, options.folder, out, notes);
    switch (beacon.Start(plan)) {
        case Beacon::Started::Running:
            break;
        case Beacon::Started::Refused:
            return BeaconEnd::Refused;
        case Beacon::Started::NoDevice:
            return BeaconEnd::CannotRun;
    }
    // Slot 0 is the sound's wake-up and slot 1 the quit signal; the loop below reads them by these
    // indexes.
    std::array<pollfd, 2> fds{{{wake.Fd(), POLLIN, 0}, {quit.Fd(), POLLIN, 0}}};
    try {
        for (;;) {
            host.Wait(fds, static_cast<int>(beacon.MsUntilDue()));
            // Looked at before Work, so that a signal ends the loop without another turn of the
            // beacon.
            if (fds[1].revents != 0 && quit.Drain()) break;
            // Drained before Work, not after: a buffer finishing during Work then leaves its
            // wake-up pending for the next Wait.
            if (fds[0].revents != 0) wake.Drain();
            beacon.Work();
        }
    } catch (const std::exception& e) {
        // Off the air before anything else is said or done.
        beacon.Stop("an error");
        notes << kNoteStart << e.what() << "; stopped" << std::endl;
        return BeaconEnd::CannotRun;
    }
    beacon.Stop("stopped by a signal");
    notes << kNoteStart << "stopped after " << beacon.FramesSent()
          << (beacon.FramesSent() == 1 ? " frame" : " frames") << std::endl;
    return BeaconEnd::Stopped;
}

}  // namespace tarnwic::app

namespace tarnwic {

BeaconEnd RunBeaconProgram(const BeaconOptions& options, std::ostream& out, std::ostream& notes) {
    return app::RunBeacon(options, out, notes);
}

}  // namespace tarnwic
