/*
 * Reads and writes string settings by key through QSettings. Both constructors end in Check(),
 * which settles once whether the file can be used; Value() and SetValue() go by that answer alone,
 * so an unusable file gives no values and takes no writes.
 */
#include "adapters/settings/ini_settings.h"

#include <QString>
#include <iostream>

namespace tarnwic::settings {

IniSettings::IniSettings()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "tarnwic",
                                            "tarnwic")) {
    Check();
}

IniSettings::IniSettings(const std::filesystem::path& file)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()),
                                            QSettings::IniFormat)) {
    Check();
}

// QSettings reads the whole file when it is made; a file it cannot read or
// parse is left alone (never overwritten with defaults) and every value
// reads as absent.
void IniSettings::Check() {
    const QSettings::Status status = settings_->status();
    if (status == QSettings::NoError) return;
    usable_ = false;
    // NoError has already returned, so any status other than AccessError is reported as not valid.
    problem_ = "settings file " + File().string() +
               (status == QSettings::AccessError ? " cannot be read" : " is not valid") +
               "; using defaults";
    std::cerr << "tarnwic: " << problem_ << '\n';
}

std::filesystem::path IniSettings::File() const {
    return settings_->fileName().toStdString();
}

std::optional<std::string> IniSettings::Value(std::string_view key) const {
    if (!usable_) return std::nullopt;
    const QVariant v =
        settings_->value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    // An absent key gives an invalid QVariant, so nullopt stays distinct from a key stored with an
    // empty value.
    if (!v.isValid() || !v.canConvert<QString>()) return std::nullopt;
    return v.toString().toStdString();
}

void IniSettings::SetValue(std::string_view key, std::string_view value) {
    if (!usable_) return;
    settings_->setValue(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                        QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    // Writes the change out now rather than when the event loop or the destructor gets to it.
    settings_->sync();
}

}  // namespace tarnwic::settings
