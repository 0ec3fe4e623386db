/*
 * Brings the station up, returns the engine to its resting state and lets the devices go at the
 * end. OnActivate loads the station file before anything that depends on the settings, and opens
 * capture last, after ResetEngine, so that arriving sound meets counters and a queue already
 * cleared.
 */
#include "station/startup.h"

#include <cstring>

#include "core/station_file.h"
#include "rx/chain/receive_setup.h"
#include "station/capture.h"
#include "station/ptt.h"
#include "tx/cw_id.h"
#include "tx/playback.h"
#include "tx/tone_tables.h"

namespace tarnwic {

void OnActivate(Station& station) {
    EngineState& s = station.state;
    Controls& c = station.controls;

    const bool found = LoadStationFile(station);
    if (!found) c.pttPort->SetItemIndex(4);
    // CAT is tried whether or not a station file was found; a serial port is opened only when one
    // was found and its name is not "NONE".
    if (s.PttMethod.kind == port::PttMethod::Kind::Cat)
        OpenPttRig(station);
    else if (found && std::strncmp(s.PttPortName.data(), "NONE", s.PttPortName.size()) != 0)
        OpenPttPort(station);
    BuildCwRamp(s);
    BuildCwId(s, 1000.0f);
    const int bandIndex = c.bandwidth->ItemIndex();
    const int samplingPhase = c.samplingPhase->Position();
    StartReceiveAnalysis(s, bandIndex, samplingPhase);
    BuildToneTables(s);
    ResetEngine(station);
    OpenCapture(station, s.SampleRate);
}

void ReleaseDevices(Station& station) {
    station.state.Transmitting.store(0);
    ClosePlayback(station);
    CloseCapture(station);
    ReleasePtt(station);
}

void ResetEngine(Station& station) {
    EngineState& s = station.state;
    Controls& c = station.controls;

    {
        // Held for the queue and its count alone, and released before the receiver is reset.
        std::lock_guard lock(s.CaptureQueueLock);
        s.CaptureQueueCount = 0;
        s.CaptureQueue.fill(0);
    }
    s.CaptureWriteCount = 0;
    s.CaptureReadCount = 0;
    s.Transmitting.store(0);
    const int waterfallSens = c.waterfallSensitivity->Position();
    const int displaySens = c.displaySensitivity->Position();
    ResetReceiver(s, waterfallSens, displaySens, {*c.waterfall, *c.hellPrevious, *c.hellCurrent});
    s.PlaybackIndex = 0;
    s.CaptureStarted.store(0);
    s.PlaybackReady[0].store(0);
    s.PlaybackReady[1].store(0);
    c.txButton->SetEnabled(true);
    // Enabled by StartTransmit, as the reset leaves the station in receive.
    c.cwIdButton->SetEnabled(false);
    c.transmitBuffer->SetFocus();
}

}  // namespace tarnwic
