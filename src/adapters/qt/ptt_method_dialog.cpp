/*
 * Turns a PTT method into a form and the form back into a method. The constructor builds the
 * widgets, connects them and then fills them from the current method; Method reads them back, and
 * Choose runs the form and returns that result only after OK. The rig list and the number box
 * update each other through signals, and the number box is the one Method reads.
 */
#include "adapters/qt/ptt_method_dialog.h"

#include <QFormLayout>
#include <QVBoxLayout>
#include <limits>

namespace tarnwic::qt {

using Kind = port::PttMethod::Kind;

PttMethodForm::PttMethodForm(const port::PttMethod& current,
                             const std::vector<port::RigModel>& models, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("PTT Method");
    auto* layout = new QVBoxLayout(this);
    DtrAndRts = new QRadioButton("DTR and RTS together", this);
    DtrOnly = new QRadioButton("DTR only", this);
    RtsOnly = new QRadioButton("RTS only", this);
    Inverted = new QCheckBox("Inverted (line low means transmit)", this);
    Cat = new QRadioButton("CAT (Hamlib)", this);
    for (QWidget* w : std::initializer_list<QWidget*>{DtrAndRts, DtrOnly, RtsOnly, Inverted, Cat})
        layout->addWidget(w);
    Inverted->setContentsMargins(20, 0, 0, 0);

    CatBox = new QGroupBox("Rig", this);
    auto* form = new QFormLayout(CatBox);
    RigList = new QComboBox(CatBox);
    for (const port::RigModel& m : models) {
        RigList->addItem(
            QString::fromStdString(m.maker + " " + m.name + " (" + std::to_string(m.number) + ")"),
            m.number);
    }
    RigNumber = new QSpinBox(CatBox);
    RigNumber->setRange(1, std::numeric_limits<int>::max());
    Address = new QLineEdit(CatBox);
    Address->setPlaceholderText("localhost:4532 or /dev/ttyUSB0");
    Speed = new QSpinBox(CatBox);
    Speed->setRange(0, 4000000);
    Speed->setSpecialValueText("Default");
    Speed->setSuffix(" baud");
    form->addRow("Model", RigList);
    form->addRow("Model number", RigNumber);
    form->addRow("Device or address", Address);
    form->addRow("Speed", Speed);
    layout->addWidget(CatBox);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The list and the number show the same model; a number the list lacks
    // leaves the list without a choice.
    connect(RigList, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no entry is chosen. Typing a number the list lacks leads here with -1;
        // without the test, the missing item data would read as 0 and overwrite what was typed.
        if (index >= 0) RigNumber->setValue(RigList->itemData(index).toInt());
    });
    // The two handlers do not loop: setting a value or index that already stands emits no further
    // signal.
    connect(RigNumber, &QSpinBox::valueChanged, this,
            [this](int number) { RigList->setCurrentIndex(RigList->findData(number)); });
    for (QRadioButton* b : {DtrAndRts, DtrOnly, RtsOnly, Cat})
        connect(b, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });

    const std::pair<Kind, QRadioButton*> buttons[] = {{Kind::DtrAndRts, DtrAndRts},
                                                      {Kind::DtrOnly, DtrOnly},
                                                      {Kind::RtsOnly, RtsOnly},
                                                      {Kind::Cat, Cat}};
    // The four buttons share this dialog as parent, so Qt keeps them exclusive and checking one
    // releases the others.
    for (const auto& [kind, button] : buttons) button->setChecked(current.kind == kind);
    Inverted->setChecked(current.inverted);
    RigNumber->setValue(current.rig.model);
    // Not left to the signal above: if the box already holds the number, as with model 1, setValue
    // emits nothing and the list would stay on the first entry added.
    RigList->setCurrentIndex(RigList->findData(current.rig.model));
    Address->setText(QString::fromStdString(current.rig.address));
    Speed->setValue(current.rig.speed);
    UpdateEnabled();
}

void PttMethodForm::UpdateEnabled() {
    // Greying leaves the check mark as it is, so it returns when a single line is chosen again.
    Inverted->setEnabled(DtrOnly->isChecked() || RtsOnly->isChecked());
    CatBox->setEnabled(Cat->isChecked());
}

port::PttMethod PttMethodForm::Method() const {
    // No test sets DtrAndRts below, so that choice relies on the kind a new PttMethod starts with.
    port::PttMethod method;
    if (DtrOnly->isChecked()) method.kind = Kind::DtrOnly;
    if (RtsOnly->isChecked()) method.kind = Kind::RtsOnly;
    if (Cat->isChecked()) method.kind = Kind::Cat;
    // The remaining fields are read even while greyed, so rig settings survive a change to a
    // serial line method.
    method.inverted = Inverted->isChecked();
    method.rig.model = RigNumber->value();
    method.rig.address = Address->text().trimmed().toStdString();
    method.rig.speed = Speed->value();
    return method;
}

std::optional<port::PttMethod> PttMethodDialog::Choose(const port::PttMethod& current,
                                                       const std::vector<port::RigModel>& models) {
    PttMethodForm form(current, models, parent_);
    // The form lives on the stack and is only hidden when exec returns, so its widgets can still
    // be read.
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.Method();
}

}  // namespace tarnwic::qt
