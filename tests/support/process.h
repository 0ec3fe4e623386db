// Runs a program of this build as a separate process and collects its exit
// status and standard error.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwic::testing {

struct ProcessResult {
    int status = -1;
    std::string errors;
};

// Appends s to command as one shell word. Everything is appended in place:
// GCC 12 at -O3 reports a false -Wrestrict on prepending to a temporary
// string (" " + word).
inline void AppendShellWord(std::string& command, const std::string& s) {
    command += '\'';
    for (char c : s) {
        if (c == '\'')
            command += "'\\''";
        else
            command += c;
    }
    command += '\'';
}

inline ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command;
    AppendShellWord(command, program);
    for (const auto& a : args) {
        command += ' ';
        AppendShellWord(command, a);
    }
    command += " 2>&1 >/dev/null";
    ProcessResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        result.errors.append(buffer.data(), n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwic-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace tarnwic::testing
