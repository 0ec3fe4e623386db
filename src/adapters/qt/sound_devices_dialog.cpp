/*
 * Lets the operator pick an input and an output device while a timer shows the level of the input.
 * DeviceList stores each device's name behind its description; Choose passes the picked name to
 * the caller's level function, and ShowLevel draws the answer. On OK the two names are returned,
 * on Cancel nothing.
 */
#include "adapters/qt/sound_devices_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace tarnwic::qt {
namespace {

// The meter spans -60 to 0 dBFS in tenths of a decibel.
constexpr int kMeterFloorTenths = -600;

QComboBox* DeviceList(const std::vector<port::SoundDevice>& devices, const std::string& current,
                      const char* name, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    for (const port::SoundDevice& d : devices) {
        list->addItem(QString::fromStdString(d.description), QString::fromStdString(d.name));
        // A combo box selects its first entry by itself, so a current device that is no longer
        // listed leaves the first one chosen.
        if (d.name == current) list->setCurrentIndex(list->count() - 1);
    }
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

void ShowLevel(const port::InputLevel& level, QProgressBar* bar, QLabel* text) {
    // The floor stands for both no input and a peak that is not finite, which lround could not
    // convert. Otherwise -12.34 dBFS becomes -123, and -75 is raised from -750 to -600.
    int tenths = kMeterFloorTenths;
    if (level.heard && std::isfinite(level.peakDbfs))
        tenths = std::max(kMeterFloorTenths, static_cast<int>(std::lround(level.peakDbfs * 10)));
    bar->setValue(tenths);
    text->setText(SoundDevicesDialog::LevelText(level));
    // Red while the input overloads; restyled only when that changes.
    const bool red = level.heard && level.overload;
    // The property remembers the last colour. Before it is first set it reads as false, which
    // matches the unstyled bar.
    if (bar->property("overload").toBool() == red) return;
    bar->setProperty("overload", red);
    bar->setStyleSheet(red ? "QProgressBar::chunk { background: red; }" : "");
    text->setStyleSheet(red ? "color: red;" : "");
}

}  // namespace

QString SoundDevicesDialog::LevelText(const port::InputLevel& level) {
    // Tested first, so the peak is ignored when nothing was heard.
    if (!level.heard) return "no input";
    if (!std::isfinite(level.peakDbfs)) return "silence";
    return QString("%1 dBFS").arg(static_cast<double>(level.peakDbfs), 0, 'f', 1);
}

std::optional<port::SoundDeviceChoice> SoundDevicesDialog::Choose(
    const std::vector<port::SoundDevice>& inputs, const std::vector<port::SoundDevice>& outputs,
    const port::SoundDeviceChoice& current,
    const std::function<port::InputLevel(const std::string&)>& level) {
    QDialog dialog(owner_);
    dialog.setObjectName("SoundDevicesDialog");
    dialog.setWindowTitle("Sound Devices");
    auto* input = DeviceList(inputs, current.input, "input", &dialog);
    auto* output = DeviceList(outputs, current.output, "output", &dialog);
    auto* meter = new QProgressBar(&dialog);
    meter->setObjectName("meter");
    meter->setRange(kMeterFloorTenths, 0);
    meter->setTextVisible(false);
    auto* levelText = new QLabel(&dialog);
    levelText->setObjectName("level");
    // Room for a long reading is reserved, so the meter beside it does not change width as the
    // digits change.
    levelText->setMinimumWidth(levelText->fontMetrics().horizontalAdvance("-100.0 dBFS"));
    auto* meterRow = new QHBoxLayout;
    meterRow->addWidget(meter, 1);
    meterRow->addWidget(levelText);

    auto* form = new QFormLayout;
    form->addRow("&Input:", input);
    form->addRow("Input level:", meterRow);
    form->addRow("&Output:", output);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The meter follows the input picked in the list, before OK too.
    const auto showPicked = [&] {
        // The lambda refers to locals and to level, which is sound because exec below returns
        // before any of them goes away. With an empty list the name passed is an empty string.
        ShowLevel(level(input->currentData().toString().toStdString()), meter, levelText);
    };
    // Declared after the dialog, so it is destroyed first and cannot tick into deleted widgets.
    QTimer meterTimer;
    QObject::connect(&meterTimer, &QTimer::timeout, &dialog, showPicked);
    QObject::connect(input, &QComboBox::currentIndexChanged, &dialog, showPicked);
    // Fills the meter before the dialog appears, rather than one interval later.
    showPicked();
    meterTimer.start(kMeterIntervalMs);

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return port::SoundDeviceChoice{input->currentData().toString().toStdString(),
                                   output->currentData().toString().toStdString()};
}

}  // namespace tarnwic::qt
