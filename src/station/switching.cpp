/*
 * Switches the station between receive and transmit, using the Tx button's caption as the state to
 * toggle: "Tx ON" is shown while receiving. Each direction closes one sound device before it opens
 * the other, and changes the PTT lines last. Controls that StartTransmit disables must be enabled
 * again in StopTransmit, and the reverse.
 */
#include "station/switching.h"

#include "station/capture.h"
#include "station/ptt.h"
#include "tx/playback.h"

namespace tarnwic {

void OnTxButton(Station& station) {
    port::Button& button = *station.controls.txButton;
    if (button.Caption() == "Tx ON") {
        button.SetCaption("Tx OFF");
        StartTransmit(station);
        // A rig that would not key: back to receive before saying so, so
        // nothing plays into an unkeyed transmitter while the box is open.
        if (PttKeyingFailed(station.state)) {
            button.SetCaption("Tx ON");
            StopTransmit(station);
            station.services.messages->Warning(kCatFailure, port::kTarnwickProgramCaption);
        }
    } else {
        button.SetCaption("Tx ON");
        StopTransmit(station);
    }
}

void StartTransmit(Station& station) {
    EngineState& s = station.state;
    Controls& c = station.controls;
    s.Transmitting.store(1);
    c.transmitBuffer->SetFocus();
    c.refillTimer->SetEnabled(true);
    c.receiveTimer->SetEnabled(false);
    c.captureTimer->SetEnabled(false);
    c.cwIdButton->SetEnabled(true);
    c.setupMenu->SetEnabled(false);
    // The one control here that may be absent, so it is tested before use in both directions.
    if (c.pttMethodItem != nullptr) c.pttMethodItem->SetEnabled(false);
    CloseCapture(station);
    // Zeroed before playback opens, so that it does not start from the last transmission's counts.
    s.TxReadCount = 0;
    s.TxWriteCount = 0;
    OpenPlayback(station, s.SampleRate);
    RaisePttLines(station);
}

void StopTransmit(Station& station) {
    EngineState& s = station.state;
    Controls& c = station.controls;
    s.Transmitting.store(0);
    c.transmitBuffer->SetFocus();
    ClosePlayback(station);
    c.refillTimer->SetEnabled(false);
    c.cwIdButton->SetEnabled(false);
    c.setupMenu->SetEnabled(true);
    if (c.pttMethodItem != nullptr) c.pttMethodItem->SetEnabled(true);
    c.receiveTimer->SetEnabled(true);
    c.captureTimer->SetEnabled(true);
    {
        // Empties the queue before capture opens again, so that sound left from before the
        // transmission is not taken for new. The lock is released before OpenCapture.
        std::lock_guard lock(s.CaptureQueueLock);
        s.CaptureQueueCount = 0;
        s.CaptureQueue.fill(0);
    }
    OpenCapture(station, s.SampleRate);
    // After ClosePlayback, so the lines stay raised until playback has been closed.
    DropPttLines(station);
}

}  // namespace tarnwic
