// The settings file: QSettings in INI format, by default
// $XDG_CONFIG_HOME/tarnwic/tarnwic.ini (~/.config/tarnwic/tarnwic.ini). The
// station file XYZTTONE.INI is a different file and keeps its own format.
// A settings file that cannot be read or parsed means defaults and one line on
// standard error; the program never stops for it.
#pragma once

#include <QSettings>
#include <filesystem>
#include <memory>
#include <string>

#include "port/settings.h"

namespace tarnwic::settings {

class IniSettings final : public port::Settings {
  public:
    // The file in the user's configuration folder.
    IniSettings();
    // A given file, for tests and tools.
    explicit IniSettings(const std::filesystem::path& file);

    std::optional<std::string> Value(std::string_view key) const override;
    void SetValue(std::string_view key, std::string_view value) override;

    std::filesystem::path File() const;
    // Why the file was not used, or empty; also printed once on standard error.
    const std::string& Problem() const { return problem_; }

  private:
    void Check();

    std::unique_ptr<QSettings> settings_;
    bool usable_ = true;
    std::string problem_;
};

}  // namespace tarnwic::settings
