// The main window Form1 on Qt Widgets: every control at its place, the menu,
// the three timers, and each event delivered to the handlers through
// port::FormEvents.
#pragma once

#include <QLabel>
#include <QMainWindow>

#include "adapters/qt/page_window.h"
#include "adapters/qt/text_window.h"
#include "adapters/qt/widgets.h"
#include "port/form.h"
#include "port/window.h"

namespace tarnwic::qt {

class MainForm final : public QMainWindow, public port::Form {
  public:
    // The client area below the menu bar.
    static constexpr int kClientWidth = 539;
    static constexpr int kClientHeight = 308;

    MainForm();

    // Every control under its name, for the Station.
    const port::Controls& controls() const { return controls_; }
    // Wires every event to its handler; until then no event does anything.
    void Connect(port::FormEvents& handlers);
    // Runs the timers' handlers now, each only while its timer is on, as a
    // sound device's wake-up asks: the capture drain and the receive tick a
    // few times over (several buffers may have finished), then the refill
    // of each playback buffer that is back.
    void WakeTimers();
    // Lets the timers run at a slow interval as a safety net once the sound
    // devices' wake-ups do the real work.
    void UseWakeUps(int backstopMs);
    void Close() override { close(); }

    QWidget* client() const { return client_; }

    // The controls, under their names.
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9,
        *Label10, *Label11, *Label12;
    PictureWidget *Image1, *Image2, *Image3;
    SliderWidget *TrackBar1, *TrackBar2, *TrackBar3;
    TextBoxWidget *Memo1, *Memo3, *Memo4, *Memo6;
    RadioGroupWidget *RadioGroup1, *RadioGroup2;
    ButtonWidget *Button1, *Button7, *Button8, *Button10, *Button11, *BitBtn1, *BitBtn2;
    PanelWidget* Panel1;
    QMenu *File1, *Options1;
    MenuAction *Exit1, *SetUp1, *Help1, *About1;
    MenuAction *AutomaticPhase1, *MatchedReceiver1, *ReadText1, *PttMethod1, *SoundDevices1;
    TextWindowWidget* TextWindow1;
    MenuAction *ReceivedPage1, *LogReceivedPage1, *RecordAudio1, *PlayRecording1;
    // The received page's own window, opened from the File menu.
    PageWindow* pageWindow() const { return pageWindow_; }
    TimerObject *Timer1, *Timer2, *Timer3;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Runs one handler; an exception escaping it is shown in an error box and
    // the window carries on with the next event.
    void Dispatch(void (port::FormEvents::*handler)());
    void DispatchKey(void (port::FormEvents::*handler)(char&), char& key);
    void SetTabOrder();

    QWidget* client_;
    PageWindow* pageWindow_;
    port::Controls controls_;
    port::FormEvents* handlers_ = nullptr;
};

}  // namespace tarnwic::qt
