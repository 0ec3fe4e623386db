// The main window on Qt Widgets: every control at its place, the menu,
// the three timers, and each event delivered to the handlers through
// port::FormEvents.
#pragma once

#include <QLabel>
#include <QMainWindow>

#include "adapters/qt/page_window.h"
#include "adapters/qt/stack_window.h"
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
    void SetTitle(std::string_view title) override {
        setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    }

    QWidget* client() const { return client_; }

    // The controls, under their names.
    QLabel *setupOptionsLabel, *enterCallsignLabel, *hz0Label, *transmitBufferLabel, *hz750Label,
        *hz2000Label, *hz1000Label, *sentDataLabel, *waterfallSensLabel, *otherStationLabel,
        *mainDisplaySensLabel, *samplingPhaseLabel;
    PictureWidget *waterfall, *hellPrevious, *hellCurrent;
    SliderWidget *waterfallSensitivity, *displaySensitivity, *samplingPhase;
    TextBoxWidget *sentData, *callsignBox, *transmitBuffer, *otherStation;
    RadioGroupWidget *pttPort, *bandwidth;
    ButtonWidget *txButton, *cqButton, *qrzButton, *macroButton, *cwIdButton, *setupOk,
        *setupCancel;
    PanelWidget* setupPanel;
    QMenu *fileMenu, *optionsMenu;
    MenuAction *exitItem, *setupMenu, *helpItem, *aboutItem;
    MenuAction *automaticPhaseItem, *matchedReceiverItem, *readTextItem, *pttMethodItem,
        *soundDevicesItem, *diversityItem, *beaconItem, *reportingItem;
    TextWindowWidget* textWindow;
    MenuAction *stackRepeatsItem, *expectedBeaconItem;
    StackWindowWidget* stackWindow;
    MenuAction *receivedPageItem, *logReceivedPageItem, *recordAudioItem, *playRecordingItem;
    // The received page's own window, opened from the File menu.
    PageWindow* pageWindow() const { return pageWindow_; }
    TimerObject *receiveTimer, *refillTimer, *captureTimer;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Runs one handler; an exception escaping it is shown in an error box and
    // the window carries on with the next event.
    void Dispatch(void (port::FormEvents::*handler)());
    void DispatchKey(void (port::FormEvents::*handler)(char&), char& key);
    void SetTabOrder();
    // The constructor's steps, in the order it takes them.
    void BuildControls(QWidget* client);
    void BuildSetupPanel(QWidget* client);
    void BuildMenus();
    void FitCaptions();
    void ExposeControls();

    QWidget* client_;
    PageWindow* pageWindow_;
    port::Controls controls_;
    port::FormEvents* handlers_ = nullptr;
};

}  // namespace tarnwic::qt
