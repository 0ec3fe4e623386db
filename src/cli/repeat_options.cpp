/*
 * Binds the repeat-search settings to a subcommand's command line, then vets the expected text.
 * Registration must come before the parse and the check after it, because CLI11 fills the fields
 * only while parsing.
 */
#include "cli/repeat_options.h"

#include <iostream>

#include "rx/repeat/text_elements.h"

namespace tarnwic::cli {

// CLI11 keeps references to the fields of options, so that object must outlive the parse. The
// description strings are joined here and need not.
void AddRepeatOptions(CLI::App& command, RepeatSearchOptions& options, const std::string& stackGoes,
                      const std::string& expectGoes, const std::string& scheduleFrom) {
    command.add_flag("--stack", options.stack,
                     "Stack a beacon's repeats: the repeat period found from the signal (or "
                     "--period), each repeat aligned and added to the ones before (the last "
                     "four alike, older ones weighed down), the stack read after each repeat, "
                     "\"12:30:00Z  -29 dB  +12 Hz  x8  DE Q1ABC IO91\": " +
                         stackGoes);
    // Both ends are accepted: 20 and 1800 pass, while 19.9 fails the parse itself, before
    // RepeatOptionsValid could run.
    command
        .add_option("--period", options.periodS,
                    "The beacon's repeat period in seconds, 20 to 1800: what --stack stacks "
                    "by, and the schedule --expect searches (a pass starting where " +
                        scheduleFrom + " is a multiple of it)")
        ->check(CLI::Range(20.0, 1800.0));
    command.add_option("--expect", options.expect,
                       "Search for a beacon sending TEXT (as encode renders it, with or without "
                       "its identifier) at every offset within 400 Hz and every timing, far "
                       "below the level where it can be read: " +
                           expectGoes);
}

bool RepeatOptionsValid(const RepeatSearchOptions& options, const std::string& command) {
    // An empty text passes at once, so a command run without --expect is valid; any other text
    // needs at least one element to send.
    if (options.expect.empty() || !SentElements(options.expect).empty()) return true;
    std::cerr << "tarnwic-cli " << command << ": --expect: the text has nothing the font sends\n";
    return false;
}

}  // namespace tarnwic::cli
