// The Qt window under the offscreen platform: layout and start state, the
// wiring of every event, keys, focus, message boxes, help, pictures and the
// PTT method dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStringDecoder>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "adapters/headless/clock.h"
#include "adapters/headless/serial.h"
#include "adapters/headless/sound.h"
#include "adapters/qt/beacon_dialog.h"
#include "adapters/qt/caret_blink.h"
#include "adapters/qt/dialogs.h"
#include "adapters/qt/main_form.h"
#include "adapters/qt/ptt_method_dialog.h"
#include "adapters/qt/reporting_dialog.h"
#include "adapters/qt/sound_devices_dialog.h"
#ifdef TARNWIC_HAVE_PULSE
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "app/qt_loop_host.h"
#endif
#include "core/station_file.h"
#include "support/process.h"
#include "tx/hell_encoder.h"
#include "tx/tone_tables.h"
#include "ui/main_window.h"

using tarnwic::EngineState;
using tarnwic::MainWindow;
using tarnwic::Station;
using namespace tarnwic::qt;

namespace {

// Records which handler each event reached, and does nothing else.
class Recorder final : public MainWindow {
  public:
    using MainWindow::MainWindow;
    std::vector<std::string> calls;
    void OnActivate() override { calls.push_back("OnActivate"); }
    void OnReceiveTimer() override { calls.push_back("OnReceiveTimer"); }
    void OnRefillTimer() override { calls.push_back("OnRefillTimer"); }
    void OnCaptureTimer() override { calls.push_back("OnCaptureTimer"); }
    void OnTxButton() override { calls.push_back("OnTxButton"); }
    void OnCwId() override { calls.push_back("OnCwId"); }
    void OnCq() override { calls.push_back("OnCq"); }
    void OnQrz() override { calls.push_back("OnQrz"); }
    void OnMacro() override { calls.push_back("OnMacro"); }
    void OnTransmitBufferKey(char&) override { calls.push_back("OnTransmitBufferKey"); }
    void OnOtherStationKey(char&) override { calls.push_back("OnOtherStationKey"); }
    void OnOtherStationDoubleClick() override { calls.push_back("OnOtherStationDoubleClick"); }
    void OnWaterfallSensitivity() override { calls.push_back("OnWaterfallSensitivity"); }
    void OnDisplaySensitivity() override { calls.push_back("OnDisplaySensitivity"); }
    void OnSamplingPhase() override { calls.push_back("OnSamplingPhase"); }
    void OnBandwidth() override { calls.push_back("OnBandwidth"); }
    void OnSetup() override { calls.push_back("OnSetup"); }
    void OnSetupOk() override { calls.push_back("OnSetupOk"); }
    void OnSetupCancel() override { calls.push_back("OnSetupCancel"); }
    void OnCallsignKey(char&) override { calls.push_back("OnCallsignKey"); }
    void OnReceivedPage() override { calls.push_back("OnReceivedPage"); }
    void OnLogReceivedPage() override { calls.push_back("OnLogReceivedPage"); }
    void OnRecordAudio() override { calls.push_back("OnRecordAudio"); }
    void OnPlayRecording() override { calls.push_back("OnPlayRecording"); }
    void OnPageSaveAs() override { calls.push_back("OnPageSaveAs"); }
    void OnExit() override { calls.push_back("OnExit"); }
    void OnHelp() override { calls.push_back("OnHelp"); }
    void OnAbout() override { calls.push_back("OnAbout"); }
    void OnAutomaticPhase() override { calls.push_back("OnAutomaticPhase"); }
    void OnMatchedReceiver() override { calls.push_back("OnMatchedReceiver"); }
    void OnDiversity() override { calls.push_back("OnDiversity"); }
    void OnPttMethod() override { calls.push_back("OnPttMethod"); }
    void OnSoundDevices() override { calls.push_back("OnSoundDevices"); }
    void OnBeacon() override { calls.push_back("OnBeacon"); }
    void OnReporting() override { calls.push_back("OnReporting"); }
    void OnTextWindowClosed() override { calls.push_back("OnTextWindowClosed"); }
    void OnStackWindowClosed() override { calls.push_back("OnStackWindowClosed"); }
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

QMessageBox* OpenMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    }
    return nullptr;
}

// A whole window with its engine, in a scratch working folder; with sound
// devices on a virtual clock when asked, otherwise with none.
template <typename Handlers>
struct Rig {
    explicit Rig(bool withSound = false) {
        if (withSound) station.services.sound = &sound;
        station.services.messages = &messages;
        station.services.help = &help;
        station.services.workingFolder = folder.Path();
        station.services.serial = &serial;
        form.Connect(handlers);
        // The real start-up warns (no station file, no sound device here);
        // the operator's OK is played by a timer so the window can go on.
        if constexpr (std::is_same_v<Handlers, MainWindow>) {
            QObject::connect(&dismisser, &QTimer::timeout, [this] {
                if (QMessageBox* box = OpenMessageBox()) {
                    dismissed.push_back(box->text());
                    box->button(QMessageBox::Ok)->click();
                }
            });
            dismisser.start(20);
        }
    }
    void ShowActive() {
        form.show();
        form.activateWindow();
        if constexpr (std::is_same_v<Handlers, MainWindow>) {
            // Start-up's warnings (no station file, and no sound input
            // unless the rig has one) take the activation while they are
            // open; once they are dismissed the window is the active one again.
            QTRY_COMPARE(dismissed.size(), qsizetype{station.services.sound ? 1 : 2});
            QTRY_VERIFY(OpenMessageBox() == nullptr);
            form.activateWindow();
        }
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }
    void StopTimers() {
        form.receiveTimer->stop();
        form.refillTimer->stop();
        form.captureTimer->stop();
    }
    std::string StationFile() const {
        std::ifstream file(folder.Path() / tarnwic::kStationFileName, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    tarnwic::testing::ScratchFolder folder;
    // Before the record: a port the record holds goes before the ports do.
    tarnwic::headless::SerialPorts serial;
    tarnwic::headless::VirtualClock clock;
    tarnwic::headless::SoundSystem sound{clock};
    std::unique_ptr<EngineState> state = tarnwic::MakeEngineState();
    MessageBoxes messages;
    HelpOpener help{folder.Path()};
    MainForm form;
    Station station{*state, form.controls(), {}};
    Handlers handlers{station, form};
    QTimer dismisser;
    QStringList dismissed;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void startState();
    void everyEventReachesItsHandler();
    void menuAccessLetters();
    void tabOrder();
    void typingAndMacros();
    void codePageBothWays();
    void pastedTextGoesOutByCodePage();
    void setupPanelKeys();
    void messageBoxLeavesTheWindowRunning();
    void helpOpensOnlyAPageThatIsThere();
    void helpWithoutAGuideSaysWhereItLooked();
    void helpSaysWhenTheGuideCannotBeOpened();
    void picturesShowTheirPixels();
    void sliderShowsWhatAPlainSliderWould();
    void pageWindowFollowsUnlessScrolledUp();
    void pttMethodFormShowsAndTakesTheChoice();
    void reportingFormShowsAndTakesTheChoice();
    void soundDevicesDialog();
    void beaconFormShowsAndTakesTheChoice();
    void caretStopsBlinkingWhenLeftAlone();
#ifdef TARNWIC_HAVE_PULSE
    void soundLoopHostWatchesWhatItIsTold();
#endif
};

void WindowTest::startState() {
    Rig<MainWindow> rig;
    MainForm& f = rig.form;
    rig.ShowActive();
    QCOMPARE(f.windowTitle(), QString("Q0XYZ TARNWIC 3"));
    QCOMPARE(f.client()->size(), QSize(539, 308));
    QCOMPARE(f.client()->y(), f.menuBar()->height());
    QCOMPARE(f.pos(), QPoint(30, 109));
    QVERIFY(!f.windowIcon().isNull());

    struct Place {
        QWidget* widget;
        QRect rect;
    };
    const Place places[] = {
        {f.waterfall, {0, 16, 512, 20}},
        {f.hellPrevious, {2, 43, 512, 48}},
        {f.hellCurrent, {2, 90, 512, 48}},
        {f.samplingPhase, {192, 160, 89, 25}},
        {f.sentData, {0, 200, 209, 41}},
        {f.transmitBuffer, {0, 256, 209, 49}},
        {f.displaySensitivity, {216, 216, 105, 25}},
        {f.waterfallSensitivity, {328, 216, 57, 25}},
        {f.otherStation, {424, 220, 97, 17}},
        {f.bandwidth, {392, 240, 65, 65}},
        {f.cwIdButton, {216, 256, 57, 25}},
        {f.txButton, {216, 280, 57, 25}},
        {f.qrzButton, {272, 256, 49, 25}},
        {f.cqButton, {272, 280, 49, 25}},
        {f.macroButton, {320, 280, 49, 25}},
        {f.setupPanel, {8, 24, 137, 177}},
        {f.setupOptionsLabel, {-80, -8, 87, 13}},
        {f.callsignBox, {24, 24, 81, 17}},
        {f.pttPort, {24, 56, 73, 89}},
        {f.setupOk, {8, 144, 49, 25}},
        {f.setupCancel, {64, 144, 65, 25}},
    };
    for (const Place& p : places) QCOMPARE(p.widget->geometry(), p.rect);

    struct Label {
        QLabel* label;
        QRect rect;
        const char* text;
    };
    const Label labels[] = {
        {f.hz0Label, {0, 0, 19, 13}, "0Hz"},
        {f.hz750Label, {176, 0, 31, 13}, "750Hz"},
        {f.hz1000Label, {240, 0, 37, 13}, "1000Hz"},
        {f.hz2000Label, {480, 0, 37, 13}, "2000Hz"},
        {f.samplingPhaseLabel, {184, 144, 117, 13}, "Set FFT Sampling Phase"},
        {f.sentDataLabel, {0, 184, 48, 13}, "Sent Data"},
        {f.transmitBufferLabel, {0, 240, 71, 13}, "Transmit Buffer"},
        {f.mainDisplaySensLabel, {224, 200, 90, 13}, "Main Display Sens."},
        {f.waterfallSensLabel, {328, 200, 72, 13}, "Waterfall Sens."},
        {f.otherStationLabel, {424, 200, 62, 13}, "Other Station"},
        {f.enterCallsignLabel, {8, 8, 64, 13}, "Enter Callsign"},
        {f.setupOptionsLabel, {-80, -8, 87, 13}, "SETUP OPTIONS"},
    };
    // Whatever sans-serif font stands in, every caption fits inside its
    // control's box of the layout, no taller than 11 pixels in a 13-pixel
    // line: "Main Display Sens." never runs into "Waterfall Sens.".
    QVERIFY(f.font().pixelSize() <= 11);
    QCOMPARE(f.menuBar()->font().pixelSize(), 11);  // outside the layout's boxes
    const QFontMetrics metrics(f.font());
    QVERIFY(metrics.height() <= 13);
    for (const Label& l : labels) {
        QCOMPARE(l.label->geometry(), l.rect);
        QCOMPARE(l.label->text(), QString(l.text));
        QCOMPARE(l.label->font(), f.font());
        QVERIFY2(metrics.horizontalAdvance(l.label->text()) <= l.rect.width(), l.text);
    }
    // The setup panel's buttons have their pictures once it is shown.
    f.setupPanel->show();
    // A button's caption beside its picture, inside the frame; an item's
    // beside its round indicator.
    const int indicator = f.style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                          f.style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    const auto captionFits = [&](QAbstractButton* control, const QString& caption) {
        int room = control->width() - 2 * f.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        if (!control->icon().isNull()) room -= control->iconSize().width();
        if (qobject_cast<QRadioButton*>(control)) room = control->width() - indicator;
        return metrics.horizontalAdvance(caption) <= room;
    };
    for (QAbstractButton* control : f.client()->findChildren<QAbstractButton*>())
        QVERIFY2(captionFits(control, control->text()), qPrintable(control->text()));
    QVERIFY(captionFits(f.txButton, "Tx OFF"));
    for (QGroupBox* group :
         {static_cast<QGroupBox*>(f.pttPort), static_cast<QGroupBox*>(f.bandwidth)})
        QVERIFY(metrics.horizontalAdvance(group->title()) <= group->width());
    // The setup panel's title in the palette's active-caption colours.
    QVERIFY(f.setupOptionsLabel->autoFillBackground());
    QCOMPARE(f.setupOptionsLabel->backgroundRole(), QPalette::Highlight);
    QCOMPARE(f.setupOptionsLabel->foregroundRole(), QPalette::HighlightedText);
    QCOMPARE(f.setupOptionsLabel->parentWidget(), f.setupPanel);
    QCOMPARE(f.callsignBox->parentWidget(), f.setupPanel);
    QCOMPARE(f.setupOk->parentWidget(), f.setupPanel);

    struct Slider {
        SliderWidget* slider;
        int min, max, position;
    };
    for (const Slider& s :
         {Slider{f.waterfallSensitivity, 1, 5, 3}, Slider{f.displaySensitivity, 1, 100, 30},
          Slider{f.samplingPhase, 0, 1023, 0}}) {
        QCOMPARE(s.slider->minimum(), s.min);
        QCOMPARE(s.slider->maximum(), s.max);
        QCOMPARE(s.slider->value(), s.position);
        QCOMPARE(s.slider->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(s.slider->tickInterval(), 1);
        QCOMPARE(s.slider->orientation(), Qt::Horizontal);
    }
    struct Button {
        ButtonWidget* button;
        const char* caption;
    };
    for (const Button& b :
         {Button{f.txButton, "Tx ON"}, Button{f.cqButton, "CQ"}, Button{f.qrzButton, "QRZ"},
          Button{f.macroButton, "Macro1"}, Button{f.cwIdButton, "CW ID"}, Button{f.setupOk, "OK"},
          Button{f.setupCancel, "Cancel"}}) {
        QCOMPARE(b.button->text(), QString(b.caption));
        // Start-up greys "CW ID" until the station transmits.
        QCOMPARE(b.button->Enabled(), b.button != f.cwIdButton);
    }
    QVERIFY(!f.setupOk->icon().isNull());
    QVERIFY(!f.setupCancel->icon().isNull());
    f.setupPanel->hide();
    QCOMPARE(f.bandwidth->title(), QString("BandWidth"));
    QCOMPARE(f.bandwidth->ItemCount(), 3);
    QCOMPARE(f.bandwidth->Item(2)->text(), QString("100Hz"));
    QCOMPARE(f.bandwidth->ItemIndex(), 2);
    QCOMPARE(f.pttPort->title(), QString("PTT Function"));
    QCOMPARE(f.pttPort->ItemCount(), 5);
    QCOMPARE(f.pttPort->Item(4)->text(), QString("NONE"));
    QCOMPARE(f.pttPort->ItemIndex(), 4);
    for (TextBoxWidget* box : {f.sentData, f.callsignBox, f.transmitBuffer, f.otherStation}) {
        QVERIFY(box->toPlainText().isEmpty());
        QVERIFY(box->tabChangesFocus());
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
    QCOMPARE(f.sentData->palette().color(QPalette::Text), QColor(Qt::red));
    QVERIFY(f.setupPanel->isHidden());
    QVERIFY(!f.setupPanel->Enabled());
    QCOMPARE(f.waterfall->cursor().shape(), Qt::CrossCursor);
    QVERIFY(f.receiveTimer->isActive() && f.captureTimer->isActive() && !f.refillTimer->isActive());
    QCOMPARE(f.receiveTimer->interval(), 2);
    QCOMPARE(f.refillTimer->interval(), 10);
    QCOMPARE(f.captureTimer->interval(), 2);
    QCOMPARE(f.receiveTimer->timerType(), Qt::PreciseTimer);
    QVERIFY(f.setupMenu->isEnabled());
}

void WindowTest::everyEventReachesItsHandler() {
    Rig<Recorder> rig;
    MainForm& f = rig.form;
    Recorder& r = rig.handlers;
    rig.ShowActive();
    QVERIFY(!r.Take().empty());  // at least the first activation; timers tick too

    // The timers each reach their own handler and nothing else runs. A busy
    // machine may hold a tick back, so wait for both rather than a set time.
    const auto ticked = [&r](const char* name) {
        return std::count(r.calls.begin(), r.calls.end(), name) > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ticked("OnReceiveTimer") && ticked("OnCaptureTimer"), 10000);
    std::vector<std::string> ticks = r.Take();
    QVERIFY(std::count(ticks.begin(), ticks.end(), "OnReceiveTimer") > 0);
    QVERIFY(std::count(ticks.begin(), ticks.end(), "OnCaptureTimer") > 0);
    QCOMPARE(std::count(ticks.begin(), ticks.end(), "OnReceiveTimer") +
                 std::count(ticks.begin(), ticks.end(), "OnCaptureTimer"),
             static_cast<long>(ticks.size()));
    rig.StopTimers();
    f.refillTimer->start();
    QTRY_VERIFY_WITH_TIMEOUT(ticked("OnRefillTimer"), 10000);
    f.refillTimer->stop();
    ticks = r.Take();
    QVERIFY(!ticks.empty());
    QCOMPARE(std::count(ticks.begin(), ticks.end(), "OnRefillTimer"),
             static_cast<long>(ticks.size()));

    using Calls = std::vector<std::string>;
    const auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); };
    click(f.txButton);
    QCOMPARE(r.Take(), Calls{"OnTxButton"});
    click(f.cwIdButton);
    QCOMPARE(r.Take(), Calls{"OnCwId"});
    click(f.cqButton);
    QCOMPARE(r.Take(), Calls{"OnCq"});
    click(f.qrzButton);
    QCOMPARE(r.Take(), Calls{"OnQrz"});
    click(f.macroButton);
    QCOMPARE(r.Take(), Calls{"OnMacro"});
    QTest::keyClick(f.transmitBuffer, Qt::Key_A);
    QCOMPARE(r.Take(), Calls{"OnTransmitBufferKey"});
    QTest::keyClick(f.otherStation, Qt::Key_A);
    QCOMPARE(r.Take(), Calls{"OnOtherStationKey"});
    QTest::mouseDClick(f.otherStation->viewport(), Qt::LeftButton);
    QCOMPARE(r.Take(), Calls{"OnOtherStationDoubleClick"});
    f.waterfallSensitivity->setFocus();
    QTest::keyClick(f.waterfallSensitivity, Qt::Key_Right);
    QCOMPARE(r.Take(), Calls{"OnWaterfallSensitivity"});
    QTest::keyClick(f.displaySensitivity, Qt::Key_Right);
    QCOMPARE(r.Take(), Calls{"OnDisplaySensitivity"});
    QTest::keyClick(f.samplingPhase, Qt::Key_Right);
    QCOMPARE(r.Take(), Calls{"OnSamplingPhase"});
    click(f.bandwidth->Item(0));
    QCOMPARE(r.Take(), Calls{"OnBandwidth"});
    f.setupMenu->trigger();
    QCOMPARE(r.Take(), Calls{"OnSetup"});
    f.helpItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnHelp"});
    f.aboutItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnAbout"});
    f.automaticPhaseItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnAutomaticPhase"});
    QVERIFY(f.automaticPhaseItem->isChecked());
    f.matchedReceiverItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnMatchedReceiver"});
    f.diversityItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnDiversity"});
    QVERIFY(f.diversityItem->isChecked());
    f.receivedPageItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnReceivedPage"});
    f.logReceivedPageItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnLogReceivedPage"});
    QVERIFY(f.logReceivedPageItem->isChecked());
    f.recordAudioItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnRecordAudio"});
    f.playRecordingItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnPlayRecording"});
    f.pageWindow()->onSaveAs();
    QCOMPARE(r.Take(), Calls{"OnPageSaveAs"});
    f.soundDevicesItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnSoundDevices"});
    f.beaconItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnBeacon"});
    f.reportingItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnReporting"});
    f.exitItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnExit"});
    f.pttMethodItem->trigger();
    QCOMPARE(r.Take(), Calls{"OnPttMethod"});

    f.setupPanel->setEnabled(true);
    f.setupPanel->show();
    QTest::keyClick(f.callsignBox, Qt::Key_A);
    QCOMPARE(r.Take(), Calls{"OnCallsignKey"});
    click(f.setupOk);
    QCOMPARE(r.Take(), Calls{"OnSetupOk"});
    click(f.setupCancel);
    QCOMPARE(r.Take(), Calls{"OnSetupCancel"});

    // Events that have no handler.
    QTest::keyClick(f.sentData, Qt::Key_A);
    click(f.pttPort->Item(1));
    click(f.waterfall);
    QTest::mouseDClick(f.transmitBuffer->viewport(), Qt::LeftButton);
    f.resize(600, 400);
    QTest::qWait(10);
    QCOMPARE(r.Take(), Calls{});

    // The operator closing "Received Text" or "Stacked Repeats" is told.
    f.textWindow->Show();
    f.textWindow->close();
    f.stackWindow->Show();
    f.stackWindow->close();
    QCOMPARE(r.Take(), (Calls{"OnTextWindowClosed", "OnStackWindowClosed"}));

    // Closing the window runs no handler either, nor does Qt closing the
    // text or the stack window after it as the program ends (File > Exit,
    // SIGTERM), so their options stay remembered.
    f.textWindow->Show();
    f.stackWindow->Show();
    f.close();
    f.textWindow->close();
    f.stackWindow->close();
    QCOMPARE(r.Take(), Calls{});
}

void WindowTest::menuAccessLetters() {
    Rig<Recorder> rig;
    MainForm& f = rig.form;
    rig.ShowActive();
    rig.StopTimers();
    rig.handlers.Take();
    using Calls = std::vector<std::string>;
    QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(rig.handlers.Take(), Calls{"OnSetup"});
    QTest::keyClick(&f, Qt::Key_H, Qt::AltModifier);
    QCOMPARE(rig.handlers.Take(), Calls{"OnHelp"});
    QTest::keyClick(&f, Qt::Key_A, Qt::AltModifier);
    QCOMPARE(rig.handlers.Take(), Calls{"OnAbout"});
    QTest::keyClick(&f, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(f.fileMenu->isVisible());
    QTest::keyClick(f.fileMenu, Qt::Key_X);
    QCOMPARE(rig.handlers.Take(), Calls{"OnExit"});

    // While transmitting Set Up is greyed and its letter does nothing.
    f.setupMenu->SetEnabled(false);
    QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(rig.handlers.Take(), Calls{});
}

void WindowTest::tabOrder() {
    Rig<Recorder> rig;
    MainForm& f = rig.form;
    rig.ShowActive();
    const auto name = [&f](QWidget* w) -> QString {
        const std::pair<QWidget*, const char*> names[] = {
            {f.transmitBuffer, "transmitBuffer"},
            {f.txButton, "txButton"},
            {f.waterfallSensitivity, "waterfallSensitivity"},
            {f.cqButton, "cqButton"},
            {f.qrzButton, "qrzButton"},
            {f.otherStation, "otherStation"},
            {f.macroButton, "macroButton"},
            {f.cwIdButton, "cwIdButton"},
            {f.displaySensitivity, "displaySensitivity"},
            {f.sentData, "sentData"},
            {f.samplingPhase, "samplingPhase"},
            {f.setupOk, "setupOk"},
            {f.setupCancel, "setupCancel"},
            {f.callsignBox, "callsignBox"}};
        for (const auto& [widget, n] : names) {
            if (widget == w) return n;
        }
        if (w && w->parentWidget() == f.pttPort) return "pttPort";
        if (w && w->parentWidget() == f.bandwidth) return "bandwidth";
        return "other";
    };
    const auto walk = [&](QWidget* start, int steps) {
        start->setFocus();
        QStringList seen{name(QApplication::focusWidget())};
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QString n = name(QApplication::focusWidget());
            if (n != seen.last()) seen << n;
        }
        return seen;
    };
    const QStringList window = {"transmitBuffer", "txButton",   "waterfallSensitivity",
                                "cqButton",       "qrzButton",  "otherStation",
                                "macroButton",    "cwIdButton", "displaySensitivity",
                                "sentData",       "bandwidth",  "samplingPhase",
                                "transmitBuffer"};
    QCOMPARE(walk(f.transmitBuffer, 12 + 2).mid(0, window.size()), window);

    f.setupPanel->setEnabled(true);
    f.setupPanel->show();
    const QStringList withPanel = {"setupOk", "setupCancel", "callsignBox", "pttPort",
                                   "transmitBuffer"};
    QCOMPARE(walk(f.setupOk, 8).mid(0, withPanel.size()), withPanel);
}

void WindowTest::typingAndMacros() {
    Rig<MainWindow> rig;
    MainForm& f = rig.form;
    rig.ShowActive();
    std::ofstream(rig.folder.Path() / tarnwic::kStationFileName) << "Q1ABC NONE";
    QVERIFY(tarnwic::LoadStationFile(rig.station));

    f.transmitBuffer->setFocus();
    QTest::keyClicks(f.transmitBuffer, "q1abc de q2def");
    QTest::keyClick(f.transmitBuffer, Qt::Key_Return);
    QTest::keyClick(f.transmitBuffer, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(f.transmitBuffer->toPlainText(), QString("Q1ABC DE Q2DEF"));
    QTest::keyClick(f.transmitBuffer, Qt::Key_Backspace);
    QCOMPARE(f.transmitBuffer->toPlainText(), QString("Q1ABC DE Q2DE"));
    f.transmitBuffer->clear();

    // Enter starts a new line in the Other Station box.
    QTest::keyClicks(f.otherStation, "q2def");
    QTest::keyClick(f.otherStation, Qt::Key_Return);
    QTest::keyClicks(f.otherStation, "q3ghi");
    QCOMPARE(f.otherStation->Text(), std::string("Q2DEF\r\nQ3GHI"));

    QTest::mouseClick(f.macroButton, Qt::LeftButton);
    QCOMPARE(f.transmitBuffer->Text(), std::string(" Q2DEF\r\nQ3GHI DE Q1ABC"));
    QCOMPARE(QApplication::clipboard()->text(), QString("Q2DEF\nQ3GHI"));
    QVERIFY(f.transmitBuffer->hasFocus());

    f.transmitBuffer->clear();
    QTest::mouseClick(f.cqButton, Qt::LeftButton);
    QCOMPARE(f.transmitBuffer->Text(), std::string(rig.state->CqText.data()));
    QVERIFY(f.transmitBuffer->hasFocus());
    f.transmitBuffer->selectAll();
    QTest::mouseClick(f.qrzButton, Qt::LeftButton);
    QCOMPARE(f.transmitBuffer->Text(), std::string(rig.state->QrzText.data()));

    // Pasted text is not filtered.
    QApplication::clipboard()->setText("lower\ncase");
    f.transmitBuffer->clear();
    f.transmitBuffer->PasteFromClipboard();
    QCOMPARE(f.transmitBuffer->Text(), std::string("lower\r\ncase"));

    // A double click empties the Other Station box; Macro1 then does nothing.
    QTest::mouseDClick(f.otherStation->viewport(), Qt::LeftButton);
    QCOMPARE(f.otherStation->Text(), std::string());
    f.otherStation->setFocus();
    QTest::mouseClick(f.macroButton, Qt::LeftButton);
    QCOMPARE(f.transmitBuffer->Text(), std::string("lower\r\ncase"));
}

// Every byte reads as the character Windows-1252 gives it, checked against
// the system's own table where Qt has one, and goes back to the same byte; a
// code the page leaves undefined reads as U+FFFD. A character the page lacks,
// a surrogate pair included, becomes the one byte 0x81.
void WindowTest::codePageBothWays() {
    const std::string undefined = "\x81\x8D\x8F\x90\x9D";
    QStringDecoder system("windows-1252");
    for (int code = 0; code < 256; ++code) {
        const std::string byte(1, static_cast<char>(code));
        const QString text = FromWindows1252(byte);
        QCOMPARE(text.size(), qsizetype{1});
        if (undefined.find(byte) != std::string::npos) {
            QCOMPARE(text, QString(QChar(0xFFFD)));
            QCOMPARE(ToWindows1252(text), std::string("\x81"));
            continue;
        }
        if (system.isValid()) QCOMPARE(text, QString(system.decode(QByteArray(1, byte[0]))));
        QCOMPARE(ToWindows1252(text), byte);
    }
    QCOMPARE(ToWindows1252(QString::fromUtf8("\u20AC\u2018\u2019\u201C\u201D\u2013\u2014\u00E9")),
             std::string("\x80\x91\x92\x93\x94\x96\x97\xE9"));
    QCOMPARE(ToWindows1252(QString::fromUtf8("A\U0001F600\u03A9\u0085Z")),
             std::string("A\x81\x81\x81Z"));
    const QChar loneHalf(char16_t{0xD83D});
    QCOMPARE(ToWindows1252(QString("A") + loneHalf), std::string("A\x81"));
}

// Text from a word processor or a phone, pasted into the Transmit Buffer:
// characters of the Windows-1252 page take their own codes, which put
// nothing on the air, as does a character the page lacks, whole even when
// it takes two UTF-16 units. Only the A is sent, and Sent Data shows every
// character the way it was pasted, or as U+FFFD where the page had none.
void WindowTest::pastedTextGoesOutByCodePage() {
    Rig<MainWindow> rig(true);
    MainForm& f = rig.form;
    rig.ShowActive();
    QApplication::clipboard()->setText(QString::fromUtf8("\u20AC\U0001F600\u201CA\u201D"));
    f.transmitBuffer->setFocus();
    QTest::keyClick(f.transmitBuffer, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.transmitBuffer->Text(), std::string("\x80\x81\x93\x41\x94"));

    // What the encoder makes of the A alone, and the idle space after it.
    const std::unique_ptr<EngineState> reference = tarnwic::MakeEngineState();
    tarnwic::BuildToneTables(*reference);
    tarnwic::SendHellCharacter(*reference, 'A');
    tarnwic::SendHellCharacter(*reference, ' ');
    const std::vector<int16_t> expected(reference->TxRing.begin(),
                                        reference->TxRing.begin() + reference->TxWriteCount);

    QTest::mouseClick(f.txButton, Qt::LeftButton);  // Tx ON
    QCOMPARE(f.txButton->text(), QString("Tx OFF"));
    // The output plays one buffer per 256 ms of the clock; refillTimer refills it.
    const size_t silence = 2 * tarnwic::kBlockSamples;
    while (rig.sound.played.size() < silence + expected.size()) {
        rig.clock.AdvanceTo(rig.clock.Now() + 256'000);
        QTRY_VERIFY(rig.state->PlaybackReady[0].load() == 0 &&
                    rig.state->PlaybackReady[1].load() == 0);
    }
    QTest::mouseClick(f.txButton, Qt::LeftButton);  // Tx OFF

    const std::vector<int16_t> sent(rig.sound.played.begin() + silence,
                                    rig.sound.played.begin() + silence + expected.size());
    QVERIFY(sent == expected);
    QCOMPARE(f.transmitBuffer->toPlainText(), QString());
    QCOMPARE(f.sentData->toPlainText(), QString::fromUtf8("\u20AC\uFFFD\u201CA\u201D"));
}

void WindowTest::setupPanelKeys() {
    Rig<MainWindow> rig;
    MainForm& f = rig.form;
    rig.ShowActive();

    // Neither key reaches OK or Cancel while the panel is hidden.
    f.txButton->setFocus();
    QTest::keyClick(f.samplingPhase, Qt::Key_Escape);
    QTest::keyClick(f.samplingPhase, Qt::Key_Return);
    QVERIFY(f.setupPanel->isHidden());
    QCOMPARE(rig.StationFile(), std::string());

    QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
    QVERIFY(!f.setupPanel->isHidden());
    QVERIFY(f.callsignBox->hasFocus());
    QTest::keyClicks(f.callsignBox, "q1abc");
    // Escape and Enter in a text box stay there.
    QTest::keyClick(f.callsignBox, Qt::Key_Escape);
    QTest::keyClick(f.callsignBox, Qt::Key_Return);
    QVERIFY(!f.setupPanel->isHidden());
    // The new line stays in the box and goes into the station file as
    // carriage return and line feed.
    QCOMPARE(f.callsignBox->Text(), std::string("Q1ABC\r\n"));
    QTest::mouseClick(f.pttPort->Item(1), Qt::LeftButton);
    f.pttPort->Item(1)->setFocus();
    QTest::keyClick(f.pttPort->Item(1), Qt::Key_Return);  // presses OK
    QVERIFY(f.setupPanel->isHidden());
    QCOMPARE(rig.StationFile(), std::string("Q1ABC\r\n COM2"));
    QCOMPARE(std::string(rig.state->Callsign.data()), std::string("Q1ABC"));
    QCOMPARE(std::string(rig.state->PttPortName.data()), std::string("COM2"));
    QVERIFY(f.transmitBuffer->hasFocus());

    // Escape on a push button presses Cancel.
    f.setupMenu->trigger();
    QTest::keyClicks(f.callsignBox, "x");
    f.setupOk->setFocus();
    QTest::keyClick(f.setupOk, Qt::Key_Escape);
    QVERIFY(f.setupPanel->isHidden());
    QVERIFY(f.transmitBuffer->hasFocus());
    QCOMPARE(rig.StationFile(), std::string("Q1ABC\r\n COM2"));

    // A focused push button takes Enter for itself, panel or not.
    f.setupMenu->trigger();
    f.qrzButton->setFocus();
    QTest::keyClick(f.qrzButton, Qt::Key_Return);
    QVERIFY(!f.setupPanel->isHidden());
    QCOMPARE(f.transmitBuffer->Text(), std::string(rig.state->QrzText.data()));
    f.setupCancel->setFocus();
    QTest::keyClick(f.setupCancel, Qt::Key_Return);
    QVERIFY(f.setupPanel->isHidden());
}

void WindowTest::messageBoxLeavesTheWindowRunning() {
    Rig<Recorder> rig;
    MainForm& f = rig.form;
    rig.ShowActive();
    rig.handlers.Take();
    bool returned = false;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        rig.messages.Warning("No Configuration File !\nRun Set Up if you want to Transmit",
                             "Q0XYZ CW Program");
        returned = true;
    });
    QTimer::singleShot(100, [&] {
        QMessageBox* box = OpenMessageBox();
        QVERIFY(box != nullptr);
        QVERIFY(!returned);
        QCOMPARE(box->parentWidget(), nullptr);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->windowTitle(), QString("Q0XYZ CW Program"));
        QCOMPARE(box->text(),
                 QString("No Configuration File !\nRun Set Up if you want to Transmit"));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QVERIFY(!box->isModal());
        // The timers went on ticking and the window still takes clicks.
        const auto calls = rig.handlers.Take();
        QVERIFY(std::count(calls.begin(), calls.end(), "OnReceiveTimer") > 0);
        QTest::mouseClick(f.cqButton, Qt::LeftButton);
        QCOMPARE(rig.handlers.Take().back(), std::string("OnCq"));
        checked = true;
        box->button(QMessageBox::Ok)->click();
    });
    QTRY_VERIFY(returned);
    QVERIFY(checked);
}

void WindowTest::helpOpensOnlyAPageThatIsThere() {
    tarnwic::testing::ScratchFolder folder;
    const std::filesystem::path browser = folder.Path() / "browser";
    const std::filesystem::path log = folder.Path() / "opened";
    std::ofstream(browser) << "#!/bin/sh\nprintf %s \"$1\" > '" << log.string() << "'\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    const std::filesystem::path working = folder.Path() / "working";
    const std::filesystem::path installed = folder.Path() / "share";
    std::filesystem::create_directories(working);
    std::filesystem::create_directories(installed);
    HelpOpener help(working, QString::fromStdString(browser.string()), installed);
    const auto opened = [&] {
        std::string page;
        std::ifstream in(log);
        std::getline(in, page);
        return page;
    };

    // In neither folder, or not a plain name: nothing opens.
    std::ofstream(folder.Path() / "tarnwic3.htm") << "<html></html>";
    std::vector<std::string> looked;
    QVERIFY(!help.Open("tarnwic3.htm", looked));
    QVERIFY(!help.Open("../tarnwic3.htm", looked));
    QTest::qWait(200);
    QVERIFY(!std::filesystem::exists(log));

    // Only the installed copy: that one opens.
    std::ofstream(installed / "tarnwic3.htm") << "<html></html>";
    QVERIFY(help.Open("tarnwic3.htm", looked));
    QTRY_COMPARE(opened(), (installed / "tarnwic3.htm").string());

    // The working folder's page comes first.
    std::ofstream(working / "tarnwic3.htm") << "<html></html>";
    QVERIFY(help.Open("tarnwic3.htm", looked));
    QTRY_COMPARE(opened(), (working / "tarnwic3.htm").string());
}

// With no guide in the working folder and none installed, Help says so and
// names both places it looked.
void WindowTest::helpWithoutAGuideSaysWhereItLooked() {
    Rig<MainWindow> rig;
    const std::filesystem::path installed = rig.folder.Path() / "share";
    HelpOpener help(rig.folder.Path(), "true", installed);
    rig.station.services.help = &help;
    rig.ShowActive();
    const qsizetype before = rig.dismissed.size();
    rig.form.helpItem->trigger();
    QTRY_COMPARE(rig.dismissed.size(), before + 1);
    const QString text = rig.dismissed.back();
    QVERIFY2(text.startsWith("The operator's guide tarnwic3.htm was not found."), qPrintable(text));
    for (const std::filesystem::path& place : {rig.folder.Path(), installed}) {
        const QString file = QString::fromStdString((place / "tarnwic3.htm").string());
        QVERIFY2(text.contains("\n" + file), qPrintable(text));
    }
}

// A guide there but no browser to show it (the launcher ends with an
// error, or is not there at all): Help says so, naming the guide.
void WindowTest::helpSaysWhenTheGuideCannotBeOpened() {
    Rig<MainWindow> rig;
    const std::filesystem::path guide = rig.folder.Path() / "tarnwic3.htm";
    std::ofstream(guide) << "<html></html>";
    const std::filesystem::path failing = rig.folder.Path() / "no-browser";
    std::ofstream(failing) << "#!/bin/sh\nexit 3\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    rig.ShowActive();
    const struct {
        std::filesystem::path launcher;
        QString why;
    } cases[] = {{failing, failing.string().c_str() +
                               QString(" found no program to show it (exit status 3).")},
                 {rig.folder.Path() / "missing", " could not be started."}};
    for (const auto& c : cases) {
        HelpOpener help(rig.folder.Path(), QString::fromStdString(c.launcher.string()));
        rig.station.services.help = &help;
        const qsizetype before = rig.dismissed.size();
        rig.form.helpItem->trigger();
        QTRY_COMPARE(rig.dismissed.size(), before + 1);
        const QString text = rig.dismissed.back();
        QVERIFY2(text.startsWith("The operator's guide " + QString::fromStdString(guide.string()) +
                                 " could not be opened: "),
                 qPrintable(text));
        QVERIFY2(text.endsWith(c.why), qPrintable(text));
    }
}

void WindowTest::picturesShowTheirPixels() {
    Rig<Recorder> rig;
    MainForm& f = rig.form;
    rig.ShowActive();
    tarnwic::port::Picture& picture = f.hellCurrent->picture();
    picture.SetPixel(10, 5, 0x0000FF);  // red
    picture.SetPixel(11, 5, 0xFFFF00);  // cyan
    picture.SetPixel(12, 5, 0x808080);
    picture.RepaintNow();
    const QImage shown = f.hellCurrent->grab().toImage();
    QCOMPARE(QColor(shown.pixel(10, 5)), QColor(255, 0, 0));
    QCOMPARE(QColor(shown.pixel(11, 5)), QColor(0, 255, 255));
    QCOMPARE(QColor(shown.pixel(12, 5)), QColor(128, 128, 128));
    QCOMPARE(QColor(shown.pixel(0, 0)), QColor(255, 255, 255));
}

// The sampling phase slider keeps its tick marks drawn and repaints only
// when its handle moves: each value still looks exactly as on a plain
// slider of its range and ticks, on the screen as well, one step at a time
// or in jumps.
void WindowTest::sliderShowsWhatAPlainSliderWould() {
    Rig<Recorder> rig;
    MainForm& f = rig.form;
    rig.ShowActive();
    tarnwic::qt::SliderWidget* slider = f.samplingPhase;
    if (slider->hasFocus()) f.transmitBuffer->setFocus();
    QSlider plain(Qt::Horizontal, slider->parentWidget());
    plain.setRange(slider->minimum(), slider->maximum());
    plain.setTickPosition(slider->tickPosition());
    plain.setTickInterval(slider->tickInterval());
    plain.resize(slider->size());
    const auto image = [](QWidget& w) {
        return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QPoint at = slider->mapTo(&f, QPoint(0, 0));
    for (int value : {1, 2, 3, 12, 13, 14, 15, 26, 500, 501, 1023, 1010, 7, 0}) {
        slider->SetPosition(value);
        plain.setValue(value);
        QCoreApplication::processEvents();
        const QImage drawn = image(*slider);
        QVERIFY2(drawn == image(plain), qPrintable(QString("value %1").arg(value)));
        const QImage shown =
            f.screen()
                ->grabWindow(f.winId(), at.x(), at.y(), slider->width(), slider->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        QVERIFY2(shown == drawn, qPrintable(QString("value %1 on the screen").arg(value)));
    }
}

// A page of plain lines, each filled with a grey of its own number.
class GreyPage final : public tarnwic::port::PageSource {
  public:
    size_t LineCount() const override { return count; }
    uint64_t Dropped() const override { return dropped; }
    int LineWidth() const override { return 616; }
    int LineHeight() const override { return 48; }
    void DrawLine(size_t index, tarnwic::port::Picture& out) const override {
        const auto grey = static_cast<uint32_t>((dropped + index) % 256) * 0x010101u;
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, grey);
    }
    std::string_view LineText(size_t index) const override {
        return index + 1 == count ? text : std::string_view();
    }
    size_t count = 0;
    uint64_t dropped = 0;
    std::string text;  // read from the newest line
};

void WindowTest::pageWindowFollowsUnlessScrolledUp() {
    Rig<Recorder> rig;
    PageWindow& window = *rig.form.pageWindow();
    QScrollBar* bar = window.view()->verticalScrollBar();
    GreyPage page;
    page.count = 50;
    window.Show(page);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->value(), bar->maximum());
    // Each line is drawn with room for its text below; the newest line at
    // the bottom of the view.
    const int row = bar->singleStep();
    QVERIFY(row > 48);
    const QImage shown = window.view()->viewport()->grab().toImage();
    QCOMPARE(QColor(shown.pixel(200, shown.height() - (row - 48) - 2)), QColor(49, 49, 49));

    page.count = 51;
    window.LinesChanged();
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(10 * row);  // the operator scrolls up to line 10
    page.count = 52;
    window.LinesChanged();
    QCOMPARE(bar->value(), 10 * row);
    // Two lines drop off the top: the view moves with the lines it shows.
    page.count = 50;
    page.dropped = 2;
    window.LinesChanged();
    QCOMPARE(bar->value(), 8 * row);
    bar->setValue(bar->maximum());
    page.count = 51;
    window.LinesChanged();
    QCOMPARE(bar->value(), bar->maximum());

    // Text read from a line stands below it, in sight with its picture:
    // no scrolling across.
    QScrollBar* across = window.view()->horizontalScrollBar();
    const int before = across->maximum();
    page.text = "CQ DE Q1ABC Q1ABC Q1ABC Q1ABC Q1ABC Q1ABC Q1ABC";
    window.LinesChanged();
    QCOMPARE(across->maximum(), before);
    const QImage below = window.view()->viewport()->grab().toImage();
    int inked = 0;
    for (int y = below.height() - (row - 48); y < below.height(); ++y)
        for (int x = 0; x < std::min(616, below.width()); ++x)
            inked += QColor(below.pixel(x, y)).lightness() < 128;
    QVERIFY(inked > 50);
}

void WindowTest::pttMethodFormShowsAndTakesTheChoice() {
    using Kind = tarnwic::port::PttMethod::Kind;
    const std::vector<tarnwic::port::RigModel> models = {
        {1, "Hamlib", "Dummy"}, {2, "Hamlib", "NET rigctl"}, {1035, "Yaesu", "FT-991"}};
    tarnwic::port::PttMethod current;
    current.kind = Kind::RtsOnly;
    current.inverted = true;
    current.rig = {1035, "/dev/ttyUSB0", 38400};
    PttMethodForm form(current, models);
    QCOMPARE(form.windowTitle(), QString("PTT Method"));
    QVERIFY(form.RtsOnly->isChecked());
    QVERIFY(form.Inverted->isChecked() && form.Inverted->isEnabled());
    QVERIFY(!form.CatBox->isEnabled());
    QCOMPARE(form.RigList->currentText(), QString("Yaesu FT-991 (1035)"));
    QVERIFY(form.Method() == current);  // untouched, the form gives back what it showed

    // What applies only to the other methods is greyed.
    form.DtrAndRts->setChecked(true);
    QVERIFY(!form.Inverted->isEnabled());
    QVERIFY(!form.CatBox->isEnabled());
    form.Cat->setChecked(true);
    QVERIFY(form.CatBox->isEnabled());
    QVERIFY(!form.Inverted->isEnabled());

    // The list and the number show the same model; a number the list lacks
    // is taken as it is.
    form.RigList->setCurrentIndex(1);
    QCOMPARE(form.RigNumber->value(), 2);
    form.RigNumber->setValue(3073);
    QCOMPARE(form.RigList->currentIndex(), -1);
    form.Address->setText("  localhost:4532 ");
    form.Speed->setValue(0);
    QCOMPARE(form.Speed->text(), QString("Default"));
    const tarnwic::port::PttMethod chosen = form.Method();
    QVERIFY(chosen.kind == Kind::Cat);
    QVERIFY(chosen.rig == (tarnwic::port::CatRig{3073, "localhost:4532", 0}));

    // OK gives the choice, Cancel nothing.
    PttMethodDialog dialog;
    for (const auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        QTimer::singleShot(0, [button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<PttMethodForm*>(w); shown && shown->isVisible())
                    shown->Buttons->button(button)->click();
        });
        const std::optional<tarnwic::port::PttMethod> answer = dialog.Choose(current, models);
        QCOMPARE(answer.has_value(), button == QDialogButtonBox::Ok);
        if (answer) QVERIFY(*answer == current);
    }
}

void WindowTest::beaconFormShowsAndTakesTheChoice() {
    const tarnwic::port::BeaconChoice current{true, "TEST DE Q1ABC", 10, 20};
    BeaconForm form(current);
    QCOMPARE(form.windowTitle(), QString("Beacon"));
    QVERIFY(form.On->isChecked());
    QCOMPARE(form.Text->text(), QString("TEST DE Q1ABC"));
    QVERIFY(form.Choice() == current);  // untouched, the form gives back what it showed
    form.Carrier->setValue(0);
    QCOMPARE(form.Carrier->text(), QString("None"));
    form.Period->setValue(0);  // below the range: the least period
    form.On->setChecked(false);
    QVERIFY(form.Choice() == (tarnwic::port::BeaconChoice{false, "TEST DE Q1ABC", 1, 0}));

    BeaconDialog dialog;
    for (const auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        QTimer::singleShot(0, [button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<BeaconForm*>(w); shown && shown->isVisible())
                    shown->Buttons->button(button)->click();
        });
        const std::optional<tarnwic::port::BeaconChoice> answer = dialog.Choose(current);
        QCOMPARE(answer.has_value(), button == QDialogButtonBox::Ok);
        if (answer) QVERIFY(*answer == current);
    }
}

// The choice as it was shown, the fields of an unticked report greyed, the
// dial taken in hertz, the status line shown, and the user and password
// passed through untouched (the form never shows them).
void WindowTest::reportingFormShowsAndTakesTheChoice() {
    tarnwic::port::ReportingChoice current;
    current.spots = true;
    current.locator = "JO01ab";
    current.dialHz = 1296200000;
    current.mqttUrl = "mqtt://broker.lan/t";
    current.mqttUser = "station";
    current.mqttPassword = "s3cret";
    ReportingForm form(current, "no spot yet; broker not connected");
    QCOMPARE(form.windowTitle(), QString("Reporting"));
    QCOMPARE(form.Status->text(), QString("no spot yet; broker not connected"));
    QVERIFY(form.Locator->isEnabled());
    QVERIFY(!form.Url->isEnabled());
    for (const QLineEdit* e : form.findChildren<QLineEdit*>())
        QVERIFY(!e->text().contains("s3cret"));
    QVERIFY(form.Choice() == current);
    form.Mqtt->setChecked(true);
    QVERIFY(form.Url->isEnabled());
    form.Spots->setChecked(false);
    QVERIFY(!form.Dial->isEnabled());
    form.Dial->setText("10368100000");
    const tarnwic::port::ReportingChoice chosen = form.Choice();
    QVERIFY(chosen.mqtt && !chosen.spots);
    QCOMPARE(chosen.dialHz, uint64_t{10368100000});
    QCOMPARE(QString::fromStdString(chosen.mqttPassword), QString("s3cret"));
}

// The lists in the order given with the current devices selected, the meter
// following the level (red at overload) while the dialog is open, and the
// choice returned on OK only.
void WindowTest::soundDevicesDialog() {
    using tarnwic::port::InputLevel;
    using tarnwic::port::SoundDevice;
    using tarnwic::port::SoundDeviceChoice;
    const std::vector<SoundDevice> inputs = {
        {"", "System default (Monitor)", false}, {"mon", "Monitor", true}, {"usb", "USB", false}};
    const std::vector<SoundDevice> outputs = {{"", "System default (Speakers)", false},
                                              {"spk", "Speakers", true}};
    InputLevel level{true, -12.04f, false};
    SoundDevicesDialog chooser;

    const auto open = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "SoundDevicesDialog" && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    // Runs inspect on the open dialog; a dialog a failed check left open is
    // cancelled, so the test fails rather than waits.
    const auto whileOpen = [&](const std::function<void(QWidget*)>& inspect) {
        QTimer::singleShot(0, [&, inspect] {
            QTRY_VERIFY(open() != nullptr);
            QWidget* dialog = open();
            inspect(dialog);
            if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
        });
    };
    bool checked = false;
    whileOpen([&](QWidget* dialog) {
        auto* input = dialog->findChild<QComboBox*>("input");
        auto* output = dialog->findChild<QComboBox*>("output");
        auto* text = dialog->findChild<QLabel*>("level");
        auto* meter = dialog->findChild<QProgressBar*>("meter");
        QVERIFY(input && output && text && meter);
        QCOMPARE(input->count(), 3);
        QCOMPARE(input->itemText(0), QString("System default (Monitor)"));
        QCOMPARE(input->currentText(), QString("USB"));
        QCOMPARE(output->currentText(), QString("System default (Speakers)"));
        QCOMPARE(text->text(), QString("-12.0 dBFS"));
        QCOMPARE(meter->value(), -120);
        QVERIFY(!text->styleSheet().contains("red"));
        level = InputLevel{true, 0.0f, true};
        QTRY_COMPARE(text->text(), QString("0.0 dBFS"));
        QVERIFY(text->styleSheet().contains("red"));
        level = InputLevel{};
        QTRY_COMPARE(text->text(), QString("no input"));
        QVERIFY(!text->styleSheet().contains("red"));
        QCOMPARE(meter->value(), meter->minimum());
        input->setCurrentIndex(0);
        output->setCurrentIndex(1);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        checked = true;
    });
    const auto chosen =
        chooser.Choose(inputs, outputs, {"usb", ""}, [&](const std::string&) { return level; });
    QVERIFY(checked);
    QVERIFY(chosen.has_value());
    QCOMPARE(chosen->input, std::string(""));
    QCOMPARE(chosen->output, std::string("spk"));

    whileOpen([&](QWidget* dialog) {
        QCOMPARE(dialog->findChild<QLabel*>("level")->text(), QString("silence"));
        dialog->findChild<QComboBox*>("output")->setCurrentIndex(1);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    level = InputLevel{true, -std::numeric_limits<float>::infinity(), false};
    QVERIFY(!chooser.Choose(inputs, outputs, {}, [&](const std::string&) { return level; })
                 .has_value());
}

// The caret blinks until the keyboard and mouse are left alone for the
// timeout, and again from the next key or click; the desktop's blink rate
// comes back with it, and when the watch ends.
void WindowTest::caretStopsBlinkingWhenLeftAlone() {
    Rig<Recorder> rig;
    rig.ShowActive();
    rig.StopTimers();
    const int desktop = QApplication::cursorFlashTime();
    QVERIFY(desktop > 0);
    {
        CaretBlinkTimeout blink(100);
        QCOMPARE(QApplication::cursorFlashTime(), desktop);
        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        QTest::keyClick(rig.form.transmitBuffer, Qt::Key_A);
        QCOMPARE(QApplication::cursorFlashTime(), desktop);
        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
        QTest::mouseClick(rig.form.sentData, Qt::LeftButton);
        QCOMPARE(QApplication::cursorFlashTime(), desktop);
        QTRY_COMPARE(QApplication::cursorFlashTime(), 0);
    }
    QCOMPARE(QApplication::cursorFlashTime(), desktop);
}

#ifdef TARNWIC_HAVE_PULSE
// The window's event loop runs the sound server's loop: it calls back when a
// watched descriptor is ready for what was asked or the time has come, and
// for nothing it no longer watches.
void WindowTest::soundLoopHostWatchesWhatItIsTold() {
    int pipeFds[2];
    QCOMPARE(pipe(pipeFds), 0);
    const auto closePipe = qScopeGuard([&] {
        close(pipeFds[0]);
        close(pipeFds[1]);
    });
    tarnwic::app::QtLoopHost host;
    int calls = 0;
    host.onReady = [&] {
        ++calls;
        char c;
        while (read(pipeFds[0], &c, 1) == 1) {
        }
    };
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    const pollfd readable{pipeFds[0], POLLIN, 0};
    host.Watch({&readable, 1}, -1);
    QTest::qWait(50);
    QCOMPARE(calls, 0);  // nothing to read, no time
    QCOMPARE(write(pipeFds[1], "x", 1), 1);
    QTRY_COMPARE(calls, 1);

    host.Watch({&readable, 1}, 20);  // the time alone
    QTRY_COMPARE(calls, 2);
    QTest::qWait(60);
    QCOMPARE(calls, 2);  // once, not again and again

    const pollfd writable{pipeFds[1], POLLOUT, 0};  // a pipe with room
    host.Watch({&writable, 1}, -1);
    QTRY_VERIFY(calls > 2);

    host.Watch({}, -1);
    const int before = calls;
    QCOMPARE(write(pipeFds[1], "x", 1), 1);
    QTest::qWait(60);
    QCOMPARE(calls, before);
}
#endif

QTEST_MAIN(WindowTest)
#include "window_qtest.moc"
