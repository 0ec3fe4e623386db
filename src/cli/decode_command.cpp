#include <iostream>

#include "cli/commands.h"

namespace tarnwic::cli {

void AddDecodeCommand(CLI::App& app, int& status) {
    CLI::App* decode =
        app.add_subcommand("decode", "Run a WAV recording through the receiver into pictures");
    decode->allow_extras();
    decode->callback([&status] {
        std::cerr << "tarnwic-cli decode: not available yet\n";
        status = kExitBadInput;
    });
}

}  // namespace tarnwic::cli
