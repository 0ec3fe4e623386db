/*
 * Builds the main window at fixed pixel positions and passes its events to the engine. The
 * constructor creates the controls and menus, shrinks the font until the captions fit, and fills
 * controls_, the set of pointers through which the engine reads and changes the window. Connect
 * then ties signals and callbacks to the engine's handlers, and until it has run, events find no
 * handler. Handler calls go through Dispatch or DispatchKey, which turn an exception into a
 * message box. The three timers drive the engine by their ticks, or sooner when WakeTimers runs
 * their handlers directly.
 */
#include "adapters/qt/main_form.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <exception>
#include <vector>

#include "adapters/qt/dialogs.h"

namespace tarnwic::qt {
namespace {

// The layout is made for a text 11 pixels high in a line of 13. A wider
// stand-in for its font is stepped down from 11 pixels until every caption
// fits the box the layout gives its control.
constexpr int kLayoutPixelSize = 11;
// The floor: this size is used without being measured, even if a caption still does not fit.
constexpr int kSmallestPixelSize = 6;
// Limits the font's full height, so a font with tall lines is stepped down even when its captions
// are narrow enough.
constexpr int kLayoutLineHeight = 13;

// Qt takes the first of these families that is installed, and the style hint guides its choice if
// none is.
QFont WindowFont() {
    QFont font;
    font.setFamilies(
        {"MS Sans Serif", "Nimbus Sans", "Liberation Sans", "Arial", "DejaVu Sans", "Sans Serif"});
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points: the controls have fixed pixel boxes, and a size in points would grow
    // with the screen's resolution and overflow them.
    font.setPixelSize(kLayoutPixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

// The width a control leaves its caption, as the style lays the control out.
int CaptionRoom(const QWidget* control) {
    // The margins differ from style to style, so the style itself is asked for the room rather
    // than a constant taken off the width.
    const QStyle* style = control->style();
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        // initFrom copies only what all widgets share. A style may draw a wider frame round a
        // default button, which leaves its caption less room.
        if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
        int room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        // The picture beside the caption, and the style's 4-pixel gap.
        if (!button->icon().isNull()) room -= button->iconSize().width() + 4;
        return room;
    }
    if (const auto* item = qobject_cast<const QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(item);
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, item).width();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        // initFrom knows nothing of the title, its alignment or the parts drawn, and the style
        // needs them to place the label.
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // The label's left offset is taken off both sides. A label starting 8 pixels into a box 65
        // wide leaves 65 - 2 * 8 = 49 pixels.
        return group->width() - 2 * (label.left() - option.rect.left());
    }
    return control->contentsRect().width();
}

// A text and the width in pixels it must fit into.
struct Caption {
    QString text;
    int room;
};

// The window's font at the largest pixel size, 11 at most, at which every
// caption fits its room within the layout's line height.
QFont FittingFont(const std::vector<Caption>& captions) {
    QFont font = WindowFont();
    // Tries 11 down to 7 and stops at the first size that fits, which is therefore the largest.
    // Size 6 is left to the fallback below the loop.
    for (int size = kLayoutPixelSize; size > kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        // One caption too wide is enough to reject the size, since the controls share one font.
        const bool fits = metrics.height() <= kLayoutLineHeight &&
                          std::all_of(captions.begin(), captions.end(), [&](const Caption& c) {
                              return metrics.horizontalAdvance(c.text) <= c.room;
                          });
        if (fits) return font;
    }
    font.setPixelSize(kSmallestPixelSize);
    return font;
}

// 32 x 32 in sixteen colours: a Hell-printed "H" in black on white, doubled
// as the receive display prints it, over a cyan and red waterfall strip.
QIcon WindowIcon() {
    // In an indexed image setPixel and fill take palette indexes, not colours, so the colour table
    // must be in place before the picture is drawn: 15 is white, 0 black, 8 grey, 9 red and 14
    // cyan.
    QImage image(32, 32, QImage::Format_Indexed8);
    image.setColorCount(16);
    const QRgb palette[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000,
                              0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
                              0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                              0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    for (int i = 0; i < 16; ++i) image.setColor(i, palette[i]);
    image.fill(15);
    static const char* const kLetter[5] = {"X...X", "X...X", "XXXXX", "X...X", "X...X"};
    // Each X becomes a block 2 pixels wide and 4 high, so a letter measures 10 by 20. The first
    // copy covers columns 3 to 12 in black, the second columns 17 to 26 in grey, both in rows 2 to
    // 21, clear of the strip that starts at row 25.
    for (int copy = 0; copy < 2; ++copy) {
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (kLetter[row][col] != 'X') continue;
                for (int dy = 0; dy < 4; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        image.setPixel(3 + copy * 14 + col * 2 + dx, 2 + row * 4 + dy,
                                       copy == 0 ? 0 : 8);
                    }
                }
            }
        }
    }
    // Five rows, 25 to 29, across the full width: cyan, with single red columns at 12 and 16.
    for (int x = 0; x < 32; ++x) {
        for (int y = 25; y < 30; ++y) image.setPixel(x, y, (x == 12 || x == 16) ? 9 : 14);
    }
    return QIcon(QPixmap::fromImage(image));
}

// The label keeps exactly this box whatever its text, and a text too wide would be cut off.
// FitCaptions prevents that by choosing the font.
QLabel* MakeLabel(const QString& text, int x, int y, int w, int h, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

}  // namespace

MainForm::MainForm() {
    setWindowTitle(QString::fromLatin1(port::kWindowCaption));
    setWindowIcon(WindowIcon());
    // Set before any child exists, so the children inherit it and are measured with it;
    // FitCaptions may replace it with a smaller one.
    setFont(WindowFont());

    client_ = new QWidget(this);
    setCentralWidget(client_);
    QWidget* c = client_;

    // The order matters. BuildSetupPanel also lays out the bandwidth group made by BuildControls,
    // and BuildMenus makes the text and stack windows. Tab order, caption fitting and
    // ExposeControls use the finished controls, so they come last.
    BuildControls(c);
    BuildSetupPanel(c);
    BuildMenus();

    receiveTimer = new TimerObject(2, this);
    refillTimer = new TimerObject(10, this);
    captureTimer = new TimerObject(2, this);

    SetTabOrder();

    FitCaptions();
    ExposeControls();

    // Client area of 539 x 308 below the menu bar, at 30, 109 on the screen.
    move(30, 109);
    // The menu bar's height depends on its font, which FitCaptions sets, so the window is sized
    // after it. Adding that height keeps the client area at its full 308 pixels.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    // receiveTimer and captureTimer tick from the moment the window exists.
    receiveTimer->start();
    // refillTimer is not started here. Ticks that come before Connect do nothing, as Dispatch
    // returns while handlers_ is null.
    captureTimer->start();
}

// The main window's controls, each at its place in the client area c.
void MainForm::BuildControls(QWidget* c) {
    hz0Label = MakeLabel("0Hz", 0, 0, 19, 13, c);
    hz750Label = MakeLabel("750Hz", 176, 0, 31, 13, c);
    hz1000Label = MakeLabel("1000Hz", 240, 0, 37, 13, c);
    hz2000Label = MakeLabel("2000Hz", 480, 0, 37, 13, c);

    // A picture's size is given twice, to the constructor and to setGeometry; change both
    // together.
    waterfall = new PictureWidget(512, 20, c);
    waterfall->setGeometry(0, 16, 512, 20);
    waterfall->setCursor(Qt::CrossCursor);
    hellPrevious = new PictureWidget(512, 48, c);
    // Covers rows 43 to 90, so its last row lies under the first row of hellCurrent, which starts
    // at 90 and, being created later, is drawn on top.
    hellPrevious->setGeometry(2, 43, 512, 48);
    hellCurrent = new PictureWidget(512, 48, c);
    hellCurrent->setGeometry(2, 90, 512, 48);

    samplingPhaseLabel = MakeLabel("Set FFT Sampling Phase", 184, 144, 117, 13, c);
    samplingPhase = new SliderWidget(0, 1023, 0, c);
    samplingPhase->setGeometry(192, 160, 89, 25);

    sentDataLabel = MakeLabel("Sent Data", 0, 184, 48, 13, c);
    sentData = new TextBoxWidget(c);
    sentData->setGeometry(0, 200, 209, 41);
    // A changed copy of the box's own palette, so that only the text colour differs from the other
    // boxes.
    QPalette red = sentData->palette();
    red.setColor(QPalette::Text, Qt::red);
    sentData->setPalette(red);

    transmitBufferLabel = MakeLabel("Transmit Buffer", 0, 240, 71, 13, c);
    transmitBuffer = new TextBoxWidget(c);
    transmitBuffer->setGeometry(0, 256, 209, 49);

    mainDisplaySensLabel = MakeLabel("Main Display Sens.", 224, 200, 90, 13, c);
    displaySensitivity = new SliderWidget(1, 100, 30, c);
    displaySensitivity->setGeometry(216, 216, 105, 25);

    waterfallSensLabel = MakeLabel("Waterfall Sens.", 328, 200, 72, 13, c);
    waterfallSensitivity = new SliderWidget(1, 5, 3, c);
    waterfallSensitivity->setGeometry(328, 216, 57, 25);

    otherStationLabel = MakeLabel("Other Station", 424, 200, 62, 13, c);
    otherStation = new TextBoxWidget(c);
    otherStation->setGeometry(424, 220, 97, 17);

    bandwidth = new RadioGroupWidget("BandWidth", {"25 Hz", "50 Hz", "100Hz"}, c);
    bandwidth->setGeometry(392, 240, 65, 65);
    // Items count from 0, so 2 is "100Hz". Set before Connect has given the group its onClick, so
    // no handler runs for this first choice.
    bandwidth->SetItemIndex(2);

    cwIdButton = new ButtonWidget("CW ID", c);
    cwIdButton->setGeometry(216, 256, 57, 25);
    txButton = new ButtonWidget("Tx ON", c);
    txButton->setGeometry(216, 280, 57, 25);
    qrzButton = new ButtonWidget("QRZ", c);
    qrzButton->setGeometry(272, 256, 49, 25);
    cqButton = new ButtonWidget("CQ", c);
    cqButton->setGeometry(272, 280, 49, 25);
    macroButton = new ButtonWidget("Macro1", c);
    macroButton->setGeometry(320, 280, 49, 25);
}

// The setup panel over the displays, hidden until Set Up shows it.
void MainForm::BuildSetupPanel(QWidget* c) {
    setupPanel = new PanelWidget(c);
    // The panel's children are placed relative to its own corner, not to the client area.
    setupPanel->setGeometry(8, 24, 137, 177);
    setupOptionsLabel = MakeLabel("SETUP OPTIONS", -80, -8, 87, 13, setupPanel);
    // The active caption's colours, which the palette keeps as its highlight.
    setupOptionsLabel->setAutoFillBackground(true);
    setupOptionsLabel->setBackgroundRole(QPalette::Highlight);
    setupOptionsLabel->setForegroundRole(QPalette::HighlightedText);
    enterCallsignLabel = MakeLabel("Enter Callsign", 8, 8, 64, 13, setupPanel);
    callsignBox = new TextBoxWidget(setupPanel);
    callsignBox->setGeometry(24, 24, 81, 17);
    pttPort =
        new RadioGroupWidget("PTT Function", {"COM1", "COM2", "COM3", "COM4", "NONE"}, setupPanel);
    pttPort->setGeometry(24, 56, 73, 89);
    // The last of the five items, "NONE".
    pttPort->SetItemIndex(4);
    setupOk = new ButtonWidget("OK", setupPanel);
    setupOk->setGeometry(8, 144, 49, 25);
    // Outside a QDialog the default flag does not bring Enter to this button from other controls;
    // keyPressEvent does that. The flag does change the button's look and its caption's room.
    setupOk->setDefault(true);
    setupCancel = new ButtonWidget("Cancel", setupPanel);
    setupCancel->setGeometry(64, 144, 65, 25);
    // The style's pictures come from image files, and the first of them has
    // Qt look through every image format it has plugins for: work for the
    // panel's first showing, not the window's.
    setupPanel->beforeFirstShown = [this] {
        setupOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
        setupCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    };
    setupPanel->raise();
    // Hidden and disabled are separate states, and keyPressEvent takes Enter and Escape for the
    // panel only when it is both shown and enabled. Whatever opens the panel must set both.
    setupPanel->setEnabled(false);
    setupPanel->hide();

    // The radio groups lay their items out in one column below the caption.
    for (RadioGroupWidget* group : {pttPort, bandwidth}) {
        const int top = 14;
        // The 14 pixels above the items are for the caption and 3 are kept free below. pttPort
        // gives (89 - 14 - 3) / 5 = 14 pixels an item, with tops at 14, 28, 42, 56 and 70;
        // bandwidth gives (65 - 14 - 3) / 3 = 16. The division rounds down, so the items never run
        // past the box. A group needs at least one item.
        const int itemHeight = (group->height() - top - 3) / group->ItemCount();
        for (int i = 0; i < group->ItemCount(); ++i) {
            group->Item(i)->setGeometry(6, top + i * itemHeight, group->width() - 8, itemHeight);
        }
    }
}

// Also creates the page, text and stack windows, so it must run before ExposeControls and Connect
// use them. Set Up, Help and About are actions placed directly on the bar: a click triggers them
// without opening a menu.
void MainForm::BuildMenus() {
    fileMenu = menuBar()->addMenu("&File");
    receivedPageItem = new MenuAction("Received Page...", this);
    fileMenu->addAction(receivedPageItem);
    logReceivedPageItem = new MenuAction("Log Received Page", this, true);
    fileMenu->addAction(logReceivedPageItem);
    fileMenu->addSeparator();
    recordAudioItem = new MenuAction("Record Audio...", this);
    fileMenu->addAction(recordAudioItem);
    playRecordingItem = new MenuAction("Play Recording...", this);
    fileMenu->addAction(playRecordingItem);
    fileMenu->addSeparator();
    exitItem = new MenuAction("E&xit", this);
    fileMenu->addAction(exitItem);
    pageWindow_ = new PageWindow();
    // Qt::Window keeps it a window of its own although the form is its parent and deletes it. Such
    // a window does not inherit the form's font, hence the setFont that follows.
    pageWindow_->setParent(this, Qt::Window);
    pageWindow_->setFont(WindowFont());
    setupMenu = new MenuAction("&Set Up", this);
    menuBar()->addAction(setupMenu);
    optionsMenu = menuBar()->addMenu("&Options");
    automaticPhaseItem = new MenuAction("Automatic Sampling Phase", this, true);
    optionsMenu->addAction(automaticPhaseItem);
    matchedReceiverItem = new MenuAction("Matched Receiver", this, true);
    optionsMenu->addAction(matchedReceiverItem);
    diversityItem = new MenuAction("Diversity Reception (Left and Right)", this, true);
    optionsMenu->addAction(diversityItem);
    readTextItem = new MenuAction("Read Text", this, true);
    optionsMenu->addAction(readTextItem);
    textWindow = new TextWindowWidget(this);
    stackRepeatsItem = new MenuAction("Stack Repeats", this, true);
    optionsMenu->addAction(stackRepeatsItem);
    expectedBeaconItem = new MenuAction("Expected Beacon...", this);
    optionsMenu->addAction(expectedBeaconItem);
    stackWindow = new StackWindowWidget(this);
    pttMethodItem = new MenuAction("PTT Method...", this);
    optionsMenu->addAction(pttMethodItem);
    soundDevicesItem = new MenuAction("Sound &Devices...", this);
    optionsMenu->addAction(soundDevicesItem);
    beaconItem = new MenuAction("&Beacon...", this);
    optionsMenu->addAction(beaconItem);
    reportingItem = new MenuAction("&Reporting...", this);
    optionsMenu->addAction(reportingItem);
    helpItem = new MenuAction("&Help", this);
    menuBar()->addAction(helpItem);
    aboutItem = new MenuAction("&About", this);
    menuBar()->addAction(aboutItem);
}

// Needs every control in its final place, since the room is worked out from the geometry. Controls
// of the hidden setup panel count too, as findChildren searches all levels below client_.
void MainForm::FitCaptions() {
    // Every caption with the room its control gives it; txButton also reads
    // "Tx OFF" while transmitting.
    std::vector<Caption> captions = {{"Tx OFF", CaptionRoom(txButton)}};
    for (const QLabel* label : client_->findChildren<QLabel*>())
        captions.push_back({label->text(), CaptionRoom(label)});
    // Takes in push buttons and radio items alike; CaptionRoom tells them apart.
    for (const QAbstractButton* button : client_->findChildren<QAbstractButton*>())
        captions.push_back({button->text(), CaptionRoom(button)});
    for (const QGroupBox* group : client_->findChildren<QGroupBox*>())
        captions.push_back({group->title(), CaptionRoom(group)});
    // The tightest caption decides for the whole client area: if one needs 9 pixels, all are shown
    // at 9.
    setFont(FittingFont(captions));
    // The menu bar lies outside the layout's boxes and keeps the layout's size.
    menuBar()->setFont(WindowFont());
}

// The engine's view of the controls.
void MainForm::ExposeControls() {
    // controls_ holds plain pointers and owns nothing. The form's widgets must outlive their use
    // by the engine, and picture() must go on returning the same object, since its address is
    // taken only once.
    controls_.waterfall = &waterfall->picture();
    controls_.hellPrevious = &hellPrevious->picture();
    controls_.hellCurrent = &hellCurrent->picture();
    controls_.waterfallSensitivity = waterfallSensitivity;
    controls_.displaySensitivity = displaySensitivity;
    controls_.samplingPhase = samplingPhase;
    controls_.sentData = sentData;
    controls_.callsignBox = callsignBox;
    controls_.transmitBuffer = transmitBuffer;
    controls_.otherStation = otherStation;
    controls_.pttPort = pttPort;
    controls_.bandwidth = bandwidth;
    controls_.txButton = txButton;
    controls_.cqButton = cqButton;
    controls_.qrzButton = qrzButton;
    controls_.macroButton = macroButton;
    controls_.cwIdButton = cwIdButton;
    controls_.setupPanel = setupPanel;
    controls_.setupMenu = setupMenu;
    controls_.automaticPhaseItem = automaticPhaseItem;
    controls_.matchedReceiverItem = matchedReceiverItem;
    controls_.diversityItem = diversityItem;
    controls_.receivedPageItem = receivedPageItem;
    controls_.logReceivedPageItem = logReceivedPageItem;
    controls_.recordAudioItem = recordAudioItem;
    controls_.playRecordingItem = playRecordingItem;
    controls_.readTextItem = readTextItem;
    controls_.textWindow = textWindow;
    controls_.stackRepeatsItem = stackRepeatsItem;
    controls_.expectedBeaconItem = expectedBeaconItem;
    controls_.stackWindow = stackWindow;
    controls_.pttMethodItem = pttMethodItem;
    controls_.soundDevicesItem = soundDevicesItem;
    controls_.beaconItem = beaconItem;
    controls_.reportingItem = reportingItem;
    controls_.receiveTimer = receiveTimer;
    controls_.refillTimer = refillTimer;
    controls_.captureTimer = captureTimer;
}

void MainForm::SetTabOrder() {
    // The setup panel comes first. While it is hidden Tab passes over its controls, and the round
    // begins at the transmit buffer.
    std::vector<QWidget*> order = {setupOk, setupCancel, callsignBox};
    for (int i = 0; i < pttPort->ItemCount(); ++i) order.push_back(pttPort->Item(i));
    for (QWidget* w : std::initializer_list<QWidget*>{
             transmitBuffer, txButton, waterfallSensitivity, cqButton, qrzButton, otherStation,
             macroButton, cwIdButton, displaySensitivity, sentData}) {
        order.push_back(w);
    }
    for (int i = 0; i < bandwidth->ItemCount(); ++i) order.push_back(bandwidth->Item(i));
    order.push_back(samplingPhase);
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back to form one chain.
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Qt does not support exceptions thrown through its event loop, so they end here. The error box
// waits for the operator, and Dispatch returns only once it is closed; timers and other events go
// on reaching handlers meanwhile.
void MainForm::Dispatch(void (port::FormEvents::*handler)()) {
    if (handlers_ == nullptr) return;
    try {
        (handlers_->*handler)();
    } catch (const std::exception& e) {
        MessageBoxes().Error(e.what(), "tarnwic");
    } catch (...) {
        MessageBoxes().Error("Unknown error", "tarnwic");
    }
}

// As Dispatch, but the key goes by reference, so a change the handler makes to it reaches the text
// box callback that passed it. A change made before an exception stays.
void MainForm::DispatchKey(void (port::FormEvents::*handler)(char&), char& key) {
    if (handlers_ == nullptr) return;
    try {
        (handlers_->*handler)(key);
    } catch (const std::exception& e) {
        MessageBoxes().Error(e.what(), "tarnwic");
    } catch (...) {
        MessageBoxes().Error("Unknown error", "tarnwic");
    }
}

// Keeps only the address, so handlers must live as long as events can arrive. Call it once:
// connect adds to the connections already there, and a second call would run those handlers twice
// for each signal.
void MainForm::Connect(port::FormEvents& handlers) {
    handlers_ = &handlers;
    using H = port::FormEvents;
    // Turns a handler into a callable without arguments, so the values that clicked, triggered and
    // valueChanged carry are dropped, and a handler has to read the control's state itself.
    // handlers_ is looked up at each call, not stored in the callable.
    const auto on = [this](void (H::*handler)()) { return [this, handler] { Dispatch(handler); }; };

    connect(receiveTimer, &QTimer::timeout, this, on(&H::OnReceiveTimer));
    connect(refillTimer, &QTimer::timeout, this, on(&H::OnRefillTimer));
    connect(captureTimer, &QTimer::timeout, this, on(&H::OnCaptureTimer));

    connect(txButton, &QPushButton::clicked, this, on(&H::OnTxButton));
    connect(cwIdButton, &QPushButton::clicked, this, on(&H::OnCwId));
    connect(cqButton, &QPushButton::clicked, this, on(&H::OnCq));
    connect(qrzButton, &QPushButton::clicked, this, on(&H::OnQrz));
    connect(macroButton, &QPushButton::clicked, this, on(&H::OnMacro));
    connect(setupOk, &QPushButton::clicked, this, on(&H::OnSetupOk));
    connect(setupCancel, &QPushButton::clicked, this, on(&H::OnSetupCancel));

    transmitBuffer->onKeyPress = [this](char& key) { DispatchKey(&H::OnTransmitBufferKey, key); };
    otherStation->onKeyPress = [this](char& key) { DispatchKey(&H::OnOtherStationKey, key); };
    callsignBox->onKeyPress = [this](char& key) { DispatchKey(&H::OnCallsignKey, key); };
    otherStation->onDoubleClick = on(&H::OnOtherStationDoubleClick);

    // valueChanged also comes when code sets a slider to a new value, so the engine moving a
    // slider runs the handler as the operator would.
    connect(waterfallSensitivity, &QSlider::valueChanged, this, on(&H::OnWaterfallSensitivity));
    connect(displaySensitivity, &QSlider::valueChanged, this, on(&H::OnDisplaySensitivity));
    connect(samplingPhase, &QSlider::valueChanged, this, on(&H::OnSamplingPhase));
    bandwidth->onClick = on(&H::OnBandwidth);

    // triggered comes when the operator picks the item, but not when code calls setChecked, so the
    // engine can correct a tick mark without running the handler again.
    connect(setupMenu, &QAction::triggered, this, on(&H::OnSetup));
    connect(automaticPhaseItem, &QAction::triggered, this, on(&H::OnAutomaticPhase));
    connect(matchedReceiverItem, &QAction::triggered, this, on(&H::OnMatchedReceiver));
    connect(diversityItem, &QAction::triggered, this, on(&H::OnDiversity));
    connect(receivedPageItem, &QAction::triggered, this, on(&H::OnReceivedPage));
    connect(logReceivedPageItem, &QAction::triggered, this, on(&H::OnLogReceivedPage));
    connect(recordAudioItem, &QAction::triggered, this, on(&H::OnRecordAudio));
    connect(playRecordingItem, &QAction::triggered, this, on(&H::OnPlayRecording));
    pageWindow_->onSaveAs = on(&H::OnPageSaveAs);
    connect(readTextItem, &QAction::triggered, this, on(&H::OnReadText));
    textWindow->onClose = on(&H::OnTextWindowClosed);
    connect(stackRepeatsItem, &QAction::triggered, this, on(&H::OnStackRepeats));
    connect(expectedBeaconItem, &QAction::triggered, this, on(&H::OnExpectedBeacon));
    stackWindow->onClear = on(&H::OnStackClear);
    stackWindow->onClose = on(&H::OnStackWindowClosed);
    connect(pttMethodItem, &QAction::triggered, this, on(&H::OnPttMethod));
    connect(soundDevicesItem, &QAction::triggered, this, on(&H::OnSoundDevices));
    connect(beaconItem, &QAction::triggered, this, on(&H::OnBeacon));
    connect(reportingItem, &QAction::triggered, this, on(&H::OnReporting));
    connect(exitItem, &QAction::triggered, this, on(&H::OnExit));
    connect(helpItem, &QAction::triggered, this, on(&H::OnHelp));
    connect(aboutItem, &QAction::triggered, this, on(&H::OnAbout));
}

// Runs the timers' handlers at once instead of waiting for their ticks. A stopped timer is neither
// started nor served. The active state is read again before each pass, because a handler may stop
// its own timer or another's.
void MainForm::WakeTimers() {
    // What the buffers drew goes to the screen once, after all of them.
    const PictureWidget::Batch batch;
    // A timer's tick is due only when no buffer came for a whole interval:
    // each wake starts its interval again, so a busy station is never woken
    // by the net as well.
    for (TimerObject* timer : {receiveTimer, refillTimer, captureTimer})
        if (timer->isActive()) timer->start();
    // Bounds the work of one wake, so that a long backlog cannot keep the window from its other
    // events; what is left waits for the next wake or tick. The loops do not ask whether a buffer
    // is ready, so a handler must accept calls with nothing to do.
    constexpr int kMostBuffersAtOnce = 8;
    for (int i = 0; i < kMostBuffersAtOnce && captureTimer->isActive(); ++i)
        Dispatch(&port::FormEvents::OnCaptureTimer);
    for (int i = 0; i < kMostBuffersAtOnce && receiveTimer->isActive(); ++i)
        Dispatch(&port::FormEvents::OnReceiveTimer);
    // Both playback buffers may be back (the first refill of a period, or
    // after the output ran dry); each pass refills one.
    for (int i = 0; i < 2 && refillTimer->isActive(); ++i)
        Dispatch(&port::FormEvents::OnRefillTimer);
}

// For use when WakeTimers is called as buffers arrive: the ticks then serve only as a net,
// backstopMs apart. Setting the interval restarts a running timer and leaves a stopped one
// stopped.
void MainForm::UseWakeUps(int backstopMs) {
    for (TimerObject* timer : {receiveTimer, refillTimer, captureTimer})
        timer->setInterval(backstopMs);
}

bool MainForm::event(QEvent* event) {
    // The base class goes first, so Qt has finished its own work on the activation before
    // OnActivate runs. The handler has no say in the result.
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate) Dispatch(&port::FormEvents::OnActivate);
    return result;
}

void MainForm::keyPressEvent(QKeyEvent* event) {
    // While the setup panel is open, OK is its default button and Cancel its
    // cancel button: Enter and Escape that no control took for itself land here.
    if (!setupPanel->isHidden() && setupPanel->isEnabled()) {
        // Key_Return is the main key, Key_Enter the one on the number pad.
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            // click() sends the same signal as the mouse, so the key takes the one path through
            // Dispatch to OnSetupOk. A disabled button ignores it.
            setupOk->click();
            return;
        }
        if (key == Qt::Key_Escape) {
            event->accept();
            setupCancel->click();
            return;
        }
    }
    // Other keys, and Enter or Escape while the panel is closed, get Qt's usual treatment.
    QMainWindow::keyPressEvent(event);
}

}  // namespace tarnwic::qt
