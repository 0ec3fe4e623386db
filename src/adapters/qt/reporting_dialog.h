// The "Reporting" dialog on Qt: spots to the reception-report collector
// (its address, the station's locator, the dial) and messages to an MQTT
// broker (its URL), each with its tick, and a line on how the reports stand.
// The broker's user and password are not asked for here: they live in the
// settings file alone, which must be the operator's only (chmod 600).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <string_view>

#include "port/network.h"

namespace tarnwic::qt {

class ReportingForm final : public QDialog {
    Q_OBJECT

  public:
    ReportingForm(const port::ReportingChoice& current, std::string_view status,
                  QWidget* parent = nullptr);
    // The choice as the form now shows it.
    port::ReportingChoice Choice() const;

    QCheckBox* Spots;
    QLineEdit *Collector, *Locator, *Dial;
    QCheckBox* Mqtt;
    QLineEdit* Url;
    QLabel* Status;
    QDialogButtonBox* Buttons;

  private:
    void UpdateEnabled();
    port::ReportingChoice current_;
};

class ReportingDialog final : public port::ReportingDialog {
  public:
    explicit ReportingDialog(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<port::ReportingChoice> Choose(const port::ReportingChoice& current,
                                                std::string_view status) override;

  private:
    QWidget* parent_;
};

}  // namespace tarnwic::qt
