/*
 * Sends a text at regular UTC instants by switching the station to transmit and back. Use checks a
 * choice and sets the first instant, Tick starts a frame once that instant has come, Refill feeds
 * the frame on later calls, and EndFrame switches back and records it. Whether frame_ holds a
 * value decides who acts: Tick does nothing while it does, Refill nothing while it does not. UTC
 * decides when frames start, the steady clock when one has overrun.
 */
#include "ui/window_beacon.h"

#include "station/ptt.h"
#include "station/received_page.h"
#include "station/switching.h"
#include "tx/transmission.h"
#include "ui/stored_choices.h"

namespace tarnwic {

WindowBeacon::WindowBeacon(Station& station, port::Form& form) : station_(station), form_(form) {}

WindowBeacon::~WindowBeacon() = default;

// Zero without a clock; Use turns the beacon off in that case, so no schedule is built on it.
int64_t WindowBeacon::NowUtcMs() const {
    return station_.services.clock != nullptr ? station_.services.clock->NowUtcMs() : 0;
}

int64_t WindowBeacon::NowSteadyMs() const {
    return station_.services.clock != nullptr ? station_.services.clock->NowSteadyMs() : 0;
}

void WindowBeacon::Load() {
    if (station_.services.settings == nullptr) return;
    Use(ReadBeaconChoice(*station_.services.settings));
}

void WindowBeacon::Choose() {
    const Services& services = station_.services;
    if (services.beaconDialog == nullptr) return;
    port::BeaconChoice current = choice_;
    if (services.settings != nullptr) current = ReadBeaconChoice(*services.settings);
    // The text the operator has typed, until one is chosen.
    if (current.text.empty()) current.text = TypedText(station_.controls.transmitBuffer->Text());
    const std::optional<port::BeaconChoice> chosen = services.beaconDialog->Choose(current);
    if (chosen) {
        Use(*chosen);
        // Saves choice_ rather than *chosen: a choice that Use refused is stored as off, with its
        // text and period kept.
        if (services.settings != nullptr) WriteBeaconChoice(*services.settings, choice_);
    }
    station_.controls.transmitBuffer->SetFocus();
}

BeaconText WindowBeacon::Text() const {
    return {TypedText(choice_.text), std::string(station_.state.Callsign.data()),
            choice_.carrierSeconds};
}

void WindowBeacon::Use(const port::BeaconChoice& choice) {
    choice_ = choice;
    if (choice_.on) {
        const std::string problem =
            station_.services.clock == nullptr
                ? std::string("no clock")
                : FrameProblem(Text(), int64_t{choice_.periodMinutes} * 60000);
        if (!problem.empty()) {
            choice_.on = false;
            station_.services.messages->Warning("The beacon cannot run: " + problem,
                                                port::kWindowCaption);
        }
    }
    // choice_.on is already false here, so EndFrame plans no further frame and Tx ON is enabled
    // again. A frame playing while the beacon stays on is left to finish.
    if (!choice_.on && frame_) EndFrame("the beacon was switched off");
    if (choice_.on)
        nextUtcMs_ = NextFrameStartUtcMs(NowUtcMs(), int64_t{choice_.periodMinutes} * 60000);
    AfterTxButton();
    ShowState();
}

void WindowBeacon::AfterTxButton() {
    if (frame_ || station_.state.Transmitting.load() == 1) return;
    station_.controls.txButton->SetEnabled(!choice_.on);
}

void WindowBeacon::Tick() {
    if (!choice_.on || frame_) return;
    const int64_t now = NowUtcMs();
    if (now < nextUtcMs_) return;
    // Widened before multiplying, since a 32-bit int would overflow from 35792 minutes on.
    const int64_t periodMs = int64_t{choice_.periodMinutes} * 60000;
    // A frame that could not start in time (the operator was sending, the
    // machine was asleep) is left out.
    if (now - nextUtcMs_ > 1000 || station_.state.Transmitting.load() == 1) {
        // A frame 1000 ms late still starts; at 1001 ms it is skipped.
        nextUtcMs_ = NextFrameStartUtcMs(now + 1, periodMs);
        ShowState();
        return;
    }
    StartFrame();
}

// The window's own Tx ON with the frame as what it plays: the output opened
// and the transmitter keyed last, the receiver stopped till the frame ends.
void WindowBeacon::StartFrame() {
    EngineState& s = station_.state;
    const BeaconText text = Text();
    // Use repeats this check, and there a failure switches the beacon off and shows the warning.
    if (!FrameProblem(text, int64_t{choice_.periodMinutes} * 60000).empty()) {
        // The callsign was changed in Set Up since: the beacon stops, saying why.
        Use(port::BeaconChoice(choice_));
        return;
    }
    // Both times come from the planned instant, not from when the tick arrived, so late ticks do
    // not add up: with a 10 minute period, a frame due at 12:00:00.000 and started at 12:00:00.400
    // is still followed by one at 12:10:00.000.
    frameStartUtcMs_ = nextUtcMs_;
    nextUtcMs_ += int64_t{choice_.periodMinutes} * 60000;
    // Set before the switch to transmit, so OnTheAir already answers true when afterSwitching
    // runs.
    frame_.emplace(s, text);
    // Measured on the steady clock, so setting the system time can neither cut a frame short nor
    // prolong it.
    deadlineSteadyMs_ = NowSteadyMs() + FrameLengthMs(text) + kFrameOverrunMs;
    StartTransmit(station_);
    if (afterSwitching) afterSwitching();
    station_.controls.cwIdButton->SetEnabled(false);
    station_.controls.txButton->SetEnabled(false);
    if (!s.PlaybackDevice) {
        // A failed start goes through EndFrame as well: the station is switched back and the
        // attempt is recorded with its reason.
        EndFrame("the sound output cannot be opened");
    } else if (PttKeyingFailed(s)) {
        EndFrame("the rig does not answer");
        station_.services.messages->Warning(kCatFailure, port::kTarnwickProgramCaption);
    } else {
        ShowState();
    }
}

bool WindowBeacon::Refill() {
    if (!frame_) return false;
    const BeaconFrame::Progress progress = frame_->Refill(station_);
    // Tested before the deadline, so a frame that finishes late still counts as played. The empty
    // reason marks a frame played to its end.
    if (progress == BeaconFrame::Progress::Played) {
        EndFrame({});
    } else if (progress == BeaconFrame::Progress::OutputLost) {
        EndFrame("the sound output failed");
    } else if (NowSteadyMs() >= deadlineSteadyMs_) {
        EndFrame("ran 5 s past its end");
    }
    // True also on the call that ended the frame, so the window's own refill is still passed over
    // this time.
    return true;
}

void WindowBeacon::EndFrame(std::string_view why) {
    StopTransmit(station_);
    // Emptied before afterSwitching, which then finds OnTheAir false, and before AfterTxButton,
    // which leaves the button alone while a frame is held.
    frame_.reset();
    if (afterSwitching) afterSwitching();
    const int64_t now = NowUtcMs();
    std::string error;
    if (!sent_) sent_.emplace(station_.services.workingFolder / kSentFolderName);
    if (!sent_->Add(FormatSentLine(frameStartUtcMs_, now, TypedText(choice_.text), why),
                    frameStartUtcMs_, error))
        station_.services.messages->Warning(error, port::kWindowCaption);
    // Needed only when the frame outlasted the instant StartFrame had planned; that instant is
    // then given up.
    if (choice_.on && nextUtcMs_ <= now)
        nextUtcMs_ = NextFrameStartUtcMs(now + 1, int64_t{choice_.periodMinutes} * 60000);
    AfterTxButton();
    ShowState();
}

void WindowBeacon::ShowState() {
    std::string title = port::kWindowCaption;
    if (frame_) {
        title += " - beacon on the air since " + UtcTime(frameStartUtcMs_) + " UTC";
    } else if (choice_.on) {
        title += " - beacon: next frame " + UtcTime(nextUtcMs_) + " UTC";
    }
    form_.SetTitle(title);
}

}  // namespace tarnwic
