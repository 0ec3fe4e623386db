// The options of the searches below a single pass, which decode and listen
// both take: --stack, --period, --expect; where each one's findings go is
// the command's own (files for decode, day files and standard output for
// the listener).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "rx/repeat/repeat_search.h"

namespace tarnwic::cli {

// Registers the three options on command; stackGoes and expectGoes say
// where the stack lines and the passes go.
void AddRepeatOptions(CLI::App& command, RepeatSearchOptions& options, const std::string& stackGoes,
                      const std::string& expectGoes, const std::string& scheduleFrom);
// False, with a line on standard error naming the command, when the
// expected text has nothing the font sends.
bool RepeatOptionsValid(const RepeatSearchOptions& options, const std::string& command);

}  // namespace tarnwic::cli
