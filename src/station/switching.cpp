#include "station/switching.h"

#include "rx/capture.h"
#include "station/ptt.h"
#include "tx/playback.h"

namespace tarnwic {

void Button1Click(Station& station) {
    port::Button& button = *station.controls.Button1;
    if (button.Caption() == "Tx ON") {
        button.SetCaption("Tx OFF");
        StartTransmit(station);
        // A rig that would not key: back to receive before saying so, so
        // nothing plays into an unkeyed transmitter while the box is open.
        if (PttKeyingFailed(station.state)) {
            button.SetCaption("Tx ON");
            StopTransmit(station);
            station.services.messages->Warning(kCatFailure, "Q0XYZ Tarnwick Program");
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
    c.Memo4->SetFocus();
    c.Timer2->SetEnabled(true);
    c.Timer1->SetEnabled(false);
    c.Timer3->SetEnabled(false);
    c.Button11->SetEnabled(true);
    c.SetUp1->SetEnabled(false);
    if (c.PttMethod1 != nullptr) c.PttMethod1->SetEnabled(false);
    CloseCapture(station);
    s.TxReadCount = 0;
    s.TxWriteCount = 0;
    OpenPlayback(station, s.SampleRate);
    RaisePttLines(station);
}

void StopTransmit(Station& station) {
    EngineState& s = station.state;
    Controls& c = station.controls;
    s.Transmitting.store(0);
    c.Memo4->SetFocus();
    ClosePlayback(station);
    c.Timer2->SetEnabled(false);
    c.Button11->SetEnabled(false);
    c.SetUp1->SetEnabled(true);
    if (c.PttMethod1 != nullptr) c.PttMethod1->SetEnabled(true);
    c.Timer1->SetEnabled(true);
    c.Timer3->SetEnabled(true);
    {
        std::lock_guard lock(s.CaptureQueueLock);
        s.CaptureQueueCount = 0;
        s.CaptureQueue.fill(0);
    }
    OpenCapture(station, s.SampleRate);
    DropPttLines(station);
}

}  // namespace tarnwic
