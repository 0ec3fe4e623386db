// The subcommands of tarnwic-cli. Each registers itself on the app and stores
// its exit status in the given variable when it runs.
#pragma once

#include <CLI/CLI.hpp>

namespace tarnwic::cli {

inline constexpr int kExitBadInput = 2;

void AddEncodeCommand(CLI::App& app, int& status);
void AddDecodeCommand(CLI::App& app, int& status);
void AddListenCommand(CLI::App& app, int& status);
void AddBeaconCommand(CLI::App& app, int& status);

}  // namespace tarnwic::cli
