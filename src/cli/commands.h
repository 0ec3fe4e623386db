// The subcommands of tarnwic-cli. Each registers itself on the app and stores
// its exit status in the given variable when it runs.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

namespace tarnwic::cli {

inline constexpr int kExitBadInput = 2;

enum class FolderMissing { Refuse, Make };

// The working folder given to a live command, made absolute (and made, where
// asked, when it is not there); nothing, said on standard error, when it is
// not a folder.
inline std::optional<std::filesystem::path> WorkingFolder(
    const std::string& given, const char* command, FolderMissing missing = FolderMissing::Refuse) {
    std::error_code ec;
    // "/home/q/." and "/home/q/" both as "/home/q", in the messages that name it.
    std::filesystem::path folder = std::filesystem::absolute(given, ec).lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    if (!ec && missing == FolderMissing::Make) std::filesystem::create_directories(folder, ec);
    if (!ec && std::filesystem::is_directory(folder, ec)) return folder;
    if (missing == FolderMissing::Make) {
        std::cerr << "tarnwic-cli " << command << ": cannot make the folder " << given
                  << (ec ? ": " + ec.message() : std::string()) << "\n";
    } else {
        std::cerr << "tarnwic-cli " << command << ": no such folder: " << given << "\n";
    }
    return std::nullopt;
}

void AddEncodeCommand(CLI::App& app, int& status);
void AddDecodeCommand(CLI::App& app, int& status);
void AddListenCommand(CLI::App& app, int& status);
void AddBeaconCommand(CLI::App& app, int& status);

}  // namespace tarnwic::cli
