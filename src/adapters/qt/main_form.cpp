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
constexpr int kSmallestPixelSize = 6;
constexpr int kLayoutLineHeight = 13;

QFont WindowFont() {
    QFont font;
    font.setFamilies(
        {"MS Sans Serif", "Nimbus Sans", "Liberation Sans", "Arial", "DejaVu Sans", "Sans Serif"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kLayoutPixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

// The width a control leaves its caption, as the style lays the control out.
int CaptionRoom(const QWidget* control) {
    const QStyle* style = control->style();
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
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
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        return group->width() - 2 * (label.left() - option.rect.left());
    }
    return control->contentsRect().width();
}

struct Caption {
    QString text;
    int room;
};

// The window's font at the largest pixel size, 11 at most, at which every
// caption fits its room within the layout's line height.
QFont FittingFont(const std::vector<Caption>& captions) {
    QFont font = WindowFont();
    for (int size = kLayoutPixelSize; size > kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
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
    QImage image(32, 32, QImage::Format_Indexed8);
    image.setColorCount(16);
    const QRgb palette[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000,
                              0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
                              0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                              0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    for (int i = 0; i < 16; ++i) image.setColor(i, palette[i]);
    image.fill(15);
    static const char* const kLetter[5] = {"X...X", "X...X", "XXXXX", "X...X", "X...X"};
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
    for (int x = 0; x < 32; ++x) {
        for (int y = 25; y < 30; ++y) image.setPixel(x, y, (x == 12 || x == 16) ? 9 : 14);
    }
    return QIcon(QPixmap::fromImage(image));
}

QLabel* MakeLabel(const QString& text, int x, int y, int w, int h, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

}  // namespace

MainForm::MainForm() {
    setWindowTitle(QStringLiteral("Q0XYZ TARNWIC 3"));
    setWindowIcon(WindowIcon());
    setFont(WindowFont());

    client_ = new QWidget(this);
    setCentralWidget(client_);
    QWidget* c = client_;

    Label3 = MakeLabel("0Hz", 0, 0, 19, 13, c);
    Label5 = MakeLabel("750Hz", 176, 0, 31, 13, c);
    Label7 = MakeLabel("1000Hz", 240, 0, 37, 13, c);
    Label6 = MakeLabel("2000Hz", 480, 0, 37, 13, c);

    Image1 = new PictureWidget(512, 20, c);
    Image1->setGeometry(0, 16, 512, 20);
    Image1->setCursor(Qt::CrossCursor);
    Image2 = new PictureWidget(512, 48, c);
    Image2->setGeometry(2, 43, 512, 48);
    Image3 = new PictureWidget(512, 48, c);
    Image3->setGeometry(2, 90, 512, 48);

    Label12 = MakeLabel("Set FFT Sampling Phase", 184, 144, 117, 13, c);
    TrackBar3 = new SliderWidget(0, 1023, 0, c);
    TrackBar3->setGeometry(192, 160, 89, 25);

    Label8 = MakeLabel("Sent Data", 0, 184, 48, 13, c);
    Memo1 = new TextBoxWidget(c);
    Memo1->setGeometry(0, 200, 209, 41);
    QPalette red = Memo1->palette();
    red.setColor(QPalette::Text, Qt::red);
    Memo1->setPalette(red);

    Label4 = MakeLabel("Transmit Buffer", 0, 240, 71, 13, c);
    Memo4 = new TextBoxWidget(c);
    Memo4->setGeometry(0, 256, 209, 49);

    Label11 = MakeLabel("Main Display Sens.", 224, 200, 90, 13, c);
    TrackBar2 = new SliderWidget(1, 100, 30, c);
    TrackBar2->setGeometry(216, 216, 105, 25);

    Label9 = MakeLabel("Waterfall Sens.", 328, 200, 72, 13, c);
    TrackBar1 = new SliderWidget(1, 5, 3, c);
    TrackBar1->setGeometry(328, 216, 57, 25);

    Label10 = MakeLabel("Other Station", 424, 200, 62, 13, c);
    Memo6 = new TextBoxWidget(c);
    Memo6->setGeometry(424, 220, 97, 17);

    RadioGroup2 = new RadioGroupWidget("BandWidth", {"25 Hz", "50 Hz", "100Hz"}, c);
    RadioGroup2->setGeometry(392, 240, 65, 65);
    RadioGroup2->SetItemIndex(2);

    Button11 = new ButtonWidget("CW ID", c);
    Button11->setGeometry(216, 256, 57, 25);
    Button1 = new ButtonWidget("Tx ON", c);
    Button1->setGeometry(216, 280, 57, 25);
    Button8 = new ButtonWidget("QRZ", c);
    Button8->setGeometry(272, 256, 49, 25);
    Button7 = new ButtonWidget("CQ", c);
    Button7->setGeometry(272, 280, 49, 25);
    Button10 = new ButtonWidget("Macro1", c);
    Button10->setGeometry(320, 280, 49, 25);

    Panel1 = new PanelWidget(c);
    Panel1->setGeometry(8, 24, 137, 177);
    Label1 = MakeLabel("SETUP OPTIONS", -80, -8, 87, 13, Panel1);
    // The active caption's colours, which the palette keeps as its highlight.
    Label1->setAutoFillBackground(true);
    Label1->setBackgroundRole(QPalette::Highlight);
    Label1->setForegroundRole(QPalette::HighlightedText);
    Label2 = MakeLabel("Enter Callsign", 8, 8, 64, 13, Panel1);
    Memo3 = new TextBoxWidget(Panel1);
    Memo3->setGeometry(24, 24, 81, 17);
    RadioGroup1 =
        new RadioGroupWidget("PTT Function", {"COM1", "COM2", "COM3", "COM4", "NONE"}, Panel1);
    RadioGroup1->setGeometry(24, 56, 73, 89);
    RadioGroup1->SetItemIndex(4);
    BitBtn1 = new ButtonWidget("OK", Panel1);
    BitBtn1->setGeometry(8, 144, 49, 25);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setDefault(true);
    BitBtn2 = new ButtonWidget("Cancel", Panel1);
    BitBtn2->setGeometry(64, 144, 65, 25);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    Panel1->raise();
    Panel1->setEnabled(false);
    Panel1->hide();

    // The radio groups lay their items out in one column below the caption.
    for (RadioGroupWidget* group : {RadioGroup1, RadioGroup2}) {
        const int top = 14;
        const int itemHeight = (group->height() - top - 3) / group->ItemCount();
        for (int i = 0; i < group->ItemCount(); ++i) {
            group->Item(i)->setGeometry(6, top + i * itemHeight, group->width() - 8, itemHeight);
        }
    }

    File1 = menuBar()->addMenu("&File");
    ReceivedPage1 = new MenuAction("Received Page...", this);
    File1->addAction(ReceivedPage1);
    LogReceivedPage1 = new MenuAction("Log Received Page", this, true);
    File1->addAction(LogReceivedPage1);
    File1->addSeparator();
    RecordAudio1 = new MenuAction("Record Audio...", this);
    File1->addAction(RecordAudio1);
    PlayRecording1 = new MenuAction("Play Recording...", this);
    File1->addAction(PlayRecording1);
    File1->addSeparator();
    Exit1 = new MenuAction("E&xit", this);
    File1->addAction(Exit1);
    pageWindow_ = new PageWindow();
    pageWindow_->setParent(this, Qt::Window);
    pageWindow_->setFont(WindowFont());
    SetUp1 = new MenuAction("&Set Up", this);
    menuBar()->addAction(SetUp1);
    Options1 = menuBar()->addMenu("&Options");
    AutomaticPhase1 = new MenuAction("Automatic Sampling Phase", this, true);
    Options1->addAction(AutomaticPhase1);
    MatchedReceiver1 = new MenuAction("Matched Receiver", this, true);
    Options1->addAction(MatchedReceiver1);
    ReadText1 = new MenuAction("Read Text", this, true);
    Options1->addAction(ReadText1);
    TextWindow1 = new TextWindowWidget(this);
    PttMethod1 = new MenuAction("PTT Method...", this);
    Options1->addAction(PttMethod1);
    SoundDevices1 = new MenuAction("Sound &Devices...", this);
    Options1->addAction(SoundDevices1);
    Help1 = new MenuAction("&Help", this);
    menuBar()->addAction(Help1);
    About1 = new MenuAction("&About", this);
    menuBar()->addAction(About1);

    Timer1 = new TimerObject(2, this);
    Timer2 = new TimerObject(10, this);
    Timer3 = new TimerObject(2, this);

    SetTabOrder();

    // Every caption with the room its control gives it; Button1 also reads
    // "Tx OFF" while transmitting.
    std::vector<Caption> captions = {{"Tx OFF", CaptionRoom(Button1)}};
    for (const QLabel* label : client_->findChildren<QLabel*>())
        captions.push_back({label->text(), CaptionRoom(label)});
    for (const QAbstractButton* button : client_->findChildren<QAbstractButton*>())
        captions.push_back({button->text(), CaptionRoom(button)});
    for (const QGroupBox* group : client_->findChildren<QGroupBox*>())
        captions.push_back({group->title(), CaptionRoom(group)});
    setFont(FittingFont(captions));
    // The menu bar lies outside the layout's boxes and keeps the layout's size.
    menuBar()->setFont(WindowFont());

    controls_.Image1 = &Image1->picture();
    controls_.Image2 = &Image2->picture();
    controls_.Image3 = &Image3->picture();
    controls_.TrackBar1 = TrackBar1;
    controls_.TrackBar2 = TrackBar2;
    controls_.TrackBar3 = TrackBar3;
    controls_.Memo1 = Memo1;
    controls_.Memo3 = Memo3;
    controls_.Memo4 = Memo4;
    controls_.Memo6 = Memo6;
    controls_.RadioGroup1 = RadioGroup1;
    controls_.RadioGroup2 = RadioGroup2;
    controls_.Button1 = Button1;
    controls_.Button7 = Button7;
    controls_.Button8 = Button8;
    controls_.Button10 = Button10;
    controls_.Button11 = Button11;
    controls_.Panel1 = Panel1;
    controls_.SetUp1 = SetUp1;
    controls_.AutomaticPhase1 = AutomaticPhase1;
    controls_.MatchedReceiver1 = MatchedReceiver1;
    controls_.ReceivedPage1 = ReceivedPage1;
    controls_.LogReceivedPage1 = LogReceivedPage1;
    controls_.RecordAudio1 = RecordAudio1;
    controls_.PlayRecording1 = PlayRecording1;
    controls_.ReadText1 = ReadText1;
    controls_.TextWindow1 = TextWindow1;
    controls_.PttMethod1 = PttMethod1;
    controls_.SoundDevices1 = SoundDevices1;
    controls_.Timer1 = Timer1;
    controls_.Timer2 = Timer2;
    controls_.Timer3 = Timer3;

    // Client area of 539 x 308 below the menu bar, at 30, 109 on the screen.
    move(30, 109);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    // Timer1 and Timer3 tick from the moment the window exists.
    Timer1->start();
    Timer3->start();
}

void MainForm::SetTabOrder() {
    std::vector<QWidget*> order = {BitBtn1, BitBtn2, Memo3};
    for (int i = 0; i < RadioGroup1->ItemCount(); ++i) order.push_back(RadioGroup1->Item(i));
    for (QWidget* w :
         std::initializer_list<QWidget*>{Memo4, Button1, TrackBar1, Button7, Button8, Memo6,
                                         Button10, Button11, TrackBar2, Memo1}) {
        order.push_back(w);
    }
    for (int i = 0; i < RadioGroup2->ItemCount(); ++i) order.push_back(RadioGroup2->Item(i));
    order.push_back(TrackBar3);
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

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

void MainForm::Connect(port::FormEvents& handlers) {
    handlers_ = &handlers;
    using H = port::FormEvents;
    const auto on = [this](void (H::*handler)()) { return [this, handler] { Dispatch(handler); }; };

    connect(Timer1, &QTimer::timeout, this, on(&H::Timer1Timer));
    connect(Timer2, &QTimer::timeout, this, on(&H::Timer2Timer));
    connect(Timer3, &QTimer::timeout, this, on(&H::Timer3Timer));

    connect(Button1, &QPushButton::clicked, this, on(&H::Button1Click));
    connect(Button11, &QPushButton::clicked, this, on(&H::Button11Click));
    connect(Button7, &QPushButton::clicked, this, on(&H::Button7Click));
    connect(Button8, &QPushButton::clicked, this, on(&H::Button8Click));
    connect(Button10, &QPushButton::clicked, this, on(&H::Button10Click));
    connect(BitBtn1, &QPushButton::clicked, this, on(&H::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, on(&H::BitBtn2Click));

    Memo4->onKeyPress = [this](char& key) { DispatchKey(&H::Memo4KeyPress, key); };
    Memo6->onKeyPress = [this](char& key) { DispatchKey(&H::Memo6KeyPress, key); };
    Memo3->onKeyPress = [this](char& key) { DispatchKey(&H::Memo3KeyPress, key); };
    Memo6->onDoubleClick = on(&H::Memo6DblClick);

    connect(TrackBar1, &QSlider::valueChanged, this, on(&H::TrackBar1Change));
    connect(TrackBar2, &QSlider::valueChanged, this, on(&H::TrackBar2Change));
    connect(TrackBar3, &QSlider::valueChanged, this, on(&H::TrackBar3Change));
    RadioGroup2->onClick = on(&H::RadioGroup2Click);

    connect(SetUp1, &QAction::triggered, this, on(&H::SetUp1Click));
    connect(AutomaticPhase1, &QAction::triggered, this, on(&H::AutomaticPhase1Click));
    connect(MatchedReceiver1, &QAction::triggered, this, on(&H::MatchedReceiver1Click));
    connect(ReceivedPage1, &QAction::triggered, this, on(&H::ReceivedPage1Click));
    connect(LogReceivedPage1, &QAction::triggered, this, on(&H::LogReceivedPage1Click));
    connect(RecordAudio1, &QAction::triggered, this, on(&H::RecordAudio1Click));
    connect(PlayRecording1, &QAction::triggered, this, on(&H::PlayRecording1Click));
    pageWindow_->onSaveAs = on(&H::PageSaveAsClick);
    connect(ReadText1, &QAction::triggered, this, on(&H::ReadText1Click));
    TextWindow1->onClose = on(&H::TextWindowClose);
    connect(PttMethod1, &QAction::triggered, this, on(&H::PttMethod1Click));
    connect(SoundDevices1, &QAction::triggered, this, on(&H::SoundDevices1Click));
    connect(Exit1, &QAction::triggered, this, on(&H::Exit1Click));
    connect(Help1, &QAction::triggered, this, on(&H::Help1Click));
    connect(About1, &QAction::triggered, this, on(&H::About1Click));
}

void MainForm::WakeTimers() {
    // What the buffers drew goes to the screen once, after all of them.
    const PictureWidget::Batch batch;
    // A timer's tick is due only when no buffer came for a whole interval:
    // each wake starts its interval again, so a busy station is never woken
    // by the net as well.
    for (TimerObject* timer : {Timer1, Timer2, Timer3})
        if (timer->isActive()) timer->start();
    constexpr int kMostBuffersAtOnce = 8;
    for (int i = 0; i < kMostBuffersAtOnce && Timer3->isActive(); ++i)
        Dispatch(&port::FormEvents::Timer3Timer);
    for (int i = 0; i < kMostBuffersAtOnce && Timer1->isActive(); ++i)
        Dispatch(&port::FormEvents::Timer1Timer);
    // Both playback buffers may be back (the first refill of a period, or
    // after the output ran dry); each pass refills one.
    for (int i = 0; i < 2 && Timer2->isActive(); ++i) Dispatch(&port::FormEvents::Timer2Timer);
}

void MainForm::UseWakeUps(int backstopMs) {
    for (TimerObject* timer : {Timer1, Timer2, Timer3}) timer->setInterval(backstopMs);
}

bool MainForm::event(QEvent* event) {
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate) Dispatch(&port::FormEvents::FormActivate);
    return result;
}

void MainForm::keyPressEvent(QKeyEvent* event) {
    // While the setup panel is open, OK is its default button and Cancel its
    // cancel button: Enter and Escape that no control took for itself land here.
    if (!Panel1->isHidden() && Panel1->isEnabled()) {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            BitBtn1->click();
            return;
        }
        if (key == Qt::Key_Escape) {
            event->accept();
            BitBtn2->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace tarnwic::qt
