#include "station/startup.h"

#include <cstring>

#include "core/station_file.h"
#include "rx/capture.h"
#include "rx/receive_setup.h"
#include "station/ptt.h"
#include "tx/cw_id.h"
#include "tx/playback.h"
#include "tx/tone_tables.h"

namespace tarnwic {

void FormActivate(Station& station) {
    EngineState& s = station.state;
    Controls& c = station.controls;

    const bool found = LoadStationFile(station);
    if (!found) c.RadioGroup1->SetItemIndex(4);
    if (s.PttMethod.kind == port::PttMethod::Kind::Cat)
        OpenPttRig(station);
    else if (found && std::strncmp(s.PttPortName.data(), "NONE", s.PttPortName.size()) != 0)
        OpenPttPort(station);
    BuildCwRamp(s);
    BuildCwId(s, 1000.0f);
    const int bandIndex = c.RadioGroup2->ItemIndex();
    const int samplingPhase = c.TrackBar3->Position();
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
        std::lock_guard lock(s.CaptureQueueLock);
        s.CaptureQueueCount = 0;
        s.CaptureQueue.fill(0);
    }
    s.CaptureWriteCount = 0;
    s.CaptureReadCount = 0;
    s.Transmitting.store(0);
    const int waterfallSens = c.TrackBar1->Position();
    const int displaySens = c.TrackBar2->Position();
    ResetReceiver(s, waterfallSens, displaySens, {*c.Image1, *c.Image2, *c.Image3});
    s.PlaybackIndex = 0;
    s.CaptureStarted.store(0);
    s.PlaybackReady[0].store(0);
    s.PlaybackReady[1].store(0);
    c.Button1->SetEnabled(true);
    c.Button11->SetEnabled(false);
    c.Memo4->SetFocus();
}

}  // namespace tarnwic
