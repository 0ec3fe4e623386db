/*
 * Lets the operator edit the reporting settings in a modal form and hands back either a complete
 * new choice or nothing. The form is filled from the current choice, and two tick boxes grey the
 * fields that depend on them. Nothing is written back while the dialog is open: the widgets hold
 * the edits, and Choice() collects them after OK.
 */
#include "adapters/qt/reporting_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tarnwic::qt {
namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

ReportingForm::ReportingForm(const port::ReportingChoice& current, std::string_view status,
                             QWidget* parent)
    : QDialog(parent), current_(current) {
    setWindowTitle("Reporting");
    auto* layout = new QVBoxLayout(this);

    Spots = new QCheckBox("Report the callsigns heard to the reception-report collector", this);
    auto* spotsBox = new QGroupBox(this);
    auto* spotsForm = new QFormLayout(spotsBox);
    Collector = new QLineEdit(Text(current.collector), spotsBox);
    Collector->setPlaceholderText("report.pskreporter.info:4739");
    Locator = new QLineEdit(Text(current.locator), spotsBox);
    Locator->setPlaceholderText("JO01ab");
    // A dial of 0 stands for "not set" and is shown as an empty field, so the placeholder appears
    // instead of a zero. Choice() turns the empty text back into 0. The validator admits at most
    // 12 digits, which always fit the 64-bit conversion there.
    Dial =
        new QLineEdit(current.dialHz == 0 ? QString() : QString::number(current.dialHz), spotsBox);
    Dial->setPlaceholderText("1296200000");
    Dial->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,12}"), Dial));
    spotsForm->addRow("Collector", Collector);
    spotsForm->addRow("Locator", Locator);
    spotsForm->addRow("Dial (Hz, USB)", Dial);
    layout->addWidget(Spots);
    layout->addWidget(spotsBox);

    Mqtt = new QCheckBox("Publish text lines, path rows and spots to an MQTT broker", this);
    auto* mqttBox = new QGroupBox(this);
    auto* mqttForm = new QFormLayout(mqttBox);
    Url = new QLineEdit(Text(current.mqttUrl), mqttBox);
    Url->setPlaceholderText("mqtt://broker.lan/tarnwic or mqtts://...");
    mqttForm->addRow("Broker", Url);
    mqttForm->addRow(
        new QLabel("User and password: [report] mqttUser and mqttPassword in the "
                   "settings file (chmod 600)",
                   mqttBox));
    layout->addWidget(Mqtt);
    layout->addWidget(mqttBox);

    Status = new QLabel(QString::fromUtf8(status.data(), static_cast<int>(status.size())), this);
    Status->setWordWrap(true);
    layout->addWidget(Status);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Setting a box to the state it already has emits no toggled signal, so with both ticks off
    // the handlers would never run. The explicit UpdateEnabled() call gives the fields their first
    // state in every case.
    Spots->setChecked(current.spots);
    Mqtt->setChecked(current.mqtt);
    connect(Spots, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(Mqtt, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    UpdateEnabled();
}

void ReportingForm::UpdateEnabled() {
    for (QLineEdit* e : {Collector, Locator, Dial}) e->setEnabled(Spots->isChecked());
    Url->setEnabled(Mqtt->isChecked());
}

port::ReportingChoice ReportingForm::Choice() const {
    // Starting from the choice passed in keeps the value of any field the form has no control for.
    // Greyed fields are read as well, so unticking a box does not lose the address typed under it.
    port::ReportingChoice c = current_;
    c.spots = Spots->isChecked();
    c.collector = Collector->text().trimmed().toStdString();
    c.locator = Locator->text().trimmed().toStdString();
    c.mqtt = Mqtt->isChecked();
    c.mqttUrl = Url->text().trimmed().toStdString();
    c.dialHz = Dial->text().toULongLong();
    return c;
}

std::optional<port::ReportingChoice> ReportingDialog::Choose(const port::ReportingChoice& current,
                                                             std::string_view status) {
    ReportingForm form(current, status, parent_);
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.Choice();
}

}  // namespace tarnwic::qt
