// The "Beacon" dialog on Qt: whether the beacon runs, its text, its period
// and the carrier after the text.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QSpinBox>

#include "port/beacon_dialog.h"

namespace tarnwic::qt {

class BeaconForm final : public QDialog {
    Q_OBJECT

  public:
    BeaconForm(const port::BeaconChoice& current, QWidget* parent = nullptr);
    // The choice as the form now shows it.
    port::BeaconChoice Choice() const;

    QCheckBox* On;
    QLineEdit* Text;
    QSpinBox* Period;   // minutes
    QSpinBox* Carrier;  // seconds; 0 shows "None"
    QDialogButtonBox* Buttons;
};

// Shows the form modally: the main window takes no input meanwhile, while
// its timers and sound go on.
class BeaconDialog final : public port::BeaconDialog {
  public:
    explicit BeaconDialog(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<port::BeaconChoice> Choose(const port::BeaconChoice& current) override;

  private:
    QWidget* parent_;
};

}  // namespace tarnwic::qt
