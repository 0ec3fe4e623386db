/*
 * Builds the beacon form from a given choice, runs it modally and hands back the edited choice, or
 * nothing when the user does not accept. The constructor fills the widgets, and Choice reads them
 * back after exec returns.
 */
#include "adapters/qt/beacon_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwic::qt {

BeaconForm::BeaconForm(const port::BeaconChoice& current, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Beacon");
    auto* layout = new QVBoxLayout(this);
    On = new QCheckBox("Send the beacon", this);
    layout->addWidget(On);
    auto* form = new QFormLayout();
    Text = new QLineEdit(this);
    Text->setMinimumWidth(320);
    Period = new QSpinBox(this);
    Period->setRange(1, 1440);
    Period->setSuffix(" min");
    Carrier = new QSpinBox(this);
    // Zero has to stay the minimum, since the spin box shows its special text only at the lowest
    // value.
    Carrier->setRange(0, 3600);
    Carrier->setSuffix(" s");
    Carrier->setSpecialValueText("None");
    form->addRow("Text", Text);
    form->addRow("Every", Period);
    form->addRow("Carrier after the text", Carrier);
    layout->addLayout(form);
    auto* note = new QLabel(
        "Each frame starts on a UTC multiple of the period: \"DE\" and the callsign in Morse, "
        "the text, then the carrier. The frame must leave 10 s of its period free.",
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The values go in after the ranges, because setValue clamps: under a spin box's default
    // maximum of 99, a period of 120 would become 99. A period of 0 shows as 1, and Choice then
    // returns 1.
    On->setChecked(current.on);
    Text->setText(QString::fromStdString(current.text));
    Period->setValue(current.periodMinutes);
    Carrier->setValue(current.carrierSeconds);
}

port::BeaconChoice BeaconForm::Choice() const {
    // Filled by position, so swapping the two integers would still compile.
    return {On->isChecked(), Text->text().toStdString(), Period->value(), Carrier->value()};
}

std::optional<port::BeaconChoice> BeaconDialog::Choose(const port::BeaconChoice& current) {
    BeaconForm form(current, parent_);
    // Cancel, Escape and closing the window all end here, so the caller can tell them from an
    // accepted but unchanged choice.
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.Choice();
}

}  // namespace tarnwic::qt
