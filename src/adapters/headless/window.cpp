#include "adapters/headless/window.h"

namespace tarnwic::headless {

Window::Window() {
    controls.Image1 = &Image1;
    controls.Image2 = &Image2;
    controls.Image3 = &Image3;
    controls.TrackBar1 = &TrackBar1;
    controls.TrackBar2 = &TrackBar2;
    controls.TrackBar3 = &TrackBar3;
    controls.Memo1 = &Memo1;
    controls.Memo3 = &Memo3;
    controls.Memo4 = &Memo4;
    controls.Memo6 = &Memo6;
    controls.RadioGroup1 = &RadioGroup1;
    controls.RadioGroup2 = &RadioGroup2;
    controls.Button1 = &Button1;
    controls.Button7 = &Button7;
    controls.Button8 = &Button8;
    controls.Button10 = &Button10;
    controls.Button11 = &Button11;
    controls.Panel1 = &Panel1;
    controls.SetUp1 = &SetUp1;
    controls.AutomaticPhase1 = &AutomaticPhase1;
    controls.MatchedReceiver1 = &MatchedReceiver1;
    controls.ReceivedPage1 = &ReceivedPage1;
    controls.LogReceivedPage1 = &LogReceivedPage1;
    controls.RecordAudio1 = &RecordAudio1;
    controls.PlayRecording1 = &PlayRecording1;
    controls.ReadText1 = &ReadText1;
    controls.TextWindow1 = &TextWindow1;
    controls.PttMethod1 = &PttMethod1;
    controls.SoundDevices1 = &SoundDevices1;
    controls.Timer1 = &Timer1;
    controls.Timer2 = &Timer2;
    controls.Timer3 = &Timer3;
}

}  // namespace tarnwic::headless
