// The "PTT Method" dialog on Qt: the four methods as radio buttons, the
// inversion of a single line, and for CAT the rig (from the rig-control
// library's list or by number), its device or network address and the
// serial speed. Whatever does not apply to the chosen method is greyed.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "port/dialogs.h"

namespace tarnwic::qt {

class PttMethodForm final : public QDialog {
    Q_OBJECT

  public:
    PttMethodForm(const port::PttMethod& current, const std::vector<port::RigModel>& models,
                  QWidget* parent = nullptr);
    // The method as the form now shows it.
    port::PttMethod Method() const;

    QRadioButton *DtrAndRts, *DtrOnly, *RtsOnly, *Cat;
    QCheckBox* Inverted;
    QGroupBox* CatBox;
    QComboBox* RigList;   // "maker model (number)", the number as item data
    QSpinBox* RigNumber;  // the model itself; kept in step with RigList
    QLineEdit* Address;
    QSpinBox* Speed;  // 0 shows "Default"
    QDialogButtonBox* Buttons;

  private:
    void UpdateEnabled();
};

// Shows the form modally: the main window takes no input meanwhile, while
// its timers and sound go on.
class PttMethodDialog final : public port::PttMethodDialog {
  public:
    explicit PttMethodDialog(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<port::PttMethod> Choose(const port::PttMethod& current,
                                          const std::vector<port::RigModel>& models) override;

  private:
    QWidget* parent_;
};

}  // namespace tarnwic::qt
