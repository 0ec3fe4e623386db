// Feeds any bytes as the program's settings file: a file that cannot be
// parsed is refused with a reason and reads as defaults; one that can gives
// every choice a value, from the file or the default.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "adapters/settings/ini_settings.h"

namespace {

const std::string& SettingsPath() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ini-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        return pattern + "/tarnwic.ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = SettingsPath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) abort();
    if (std::fwrite(data, 1, size, out) != size) abort();
    std::fclose(out);

    tarnwic::settings::IniSettings settings(path);
    const bool refused = !settings.Problem().empty();
    for (const char* key : {"receiver/automaticPhase", "receiver/matched", "page/log",
                            "sound/input", "sound/output", "ptt/method", "ptt/rig"}) {
        const bool flag = settings.Flag(key, true);
        if (refused && (!flag || settings.Value(key).has_value())) abort();  // defaults only
        (void)settings.Text(key, "default");
    }
    return 0;
}
