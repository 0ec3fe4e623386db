#include "station/startup.h"

#include <cstring>

#include "core/station_file.h"
#include "rx/analysis.h"
#include "rx/capture.h"
#include "rx/hell_display.h"
#include "rx/waterfall.h"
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
    UpdateBandEdges(s, c.RadioGroup2->ItemIndex());
    UpdateSamplingPhase(s, c.TrackBar3->Position());
    s.AnalysisBuffer.fill(0);
    BuildToneTables(s);
    s.HellRow = 24;
    s.HellColumn = 0;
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

    s.BlockSamples = static_cast<int32_t>(kBlockSamples);
    {
        std::lock_guard lock(s.CaptureQueueLock);
        s.CaptureQueueCount = 0;
        s.CaptureQueue.fill(0);
    }
    s.CaptureWriteCount = 0;
    s.CaptureReadCount = 0;
    s.Transmitting.store(0);
    s.SampleRate = 8000;
    UpdateWaterfallGain(s, c.TrackBar1->Position());
    UpdateDisplayGain(s, c.TrackBar2->Position());
    BuildWaterfallRects(s, *c.Image1);
    BuildHellRects(s, *c.Image2, *c.Image3);
    BuildGreyPalette(s);
    BuildHannWindow(s);
    s.PlaybackIndex = 0;
    s.CaptureStarted.store(0);
    s.PlaybackReady[0].store(0);
    s.PlaybackReady[1].store(0);
    c.Button1->SetEnabled(true);
    c.Button11->SetEnabled(false);
    c.Memo4->SetFocus();
}

}  // namespace tarnwic
