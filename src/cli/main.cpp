#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"tarnwic-cli: the slow two-tone Hell station's audio to and from files"};
    app.require_subcommand(1);
    int status = 0;
    tarnwic::cli::AddEncodeCommand(app, status);
    tarnwic::cli::AddDecodeCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return tarnwic::cli::kExitBadInput;
    }
    return status;
}
