// tarnwic-cli's entry point: the encode, decode, listen, devices and beacon subcommands.
#include <iostream>

#include "cli/commands.h"
#include "core/licence.h"

int main(int argc, char** argv) {
    CLI::App app{
        "tarnwic-cli: the slow two-tone Hell station's audio to and from files, and its unattended "
        "listener and beacon"};
    app.require_subcommand(1);
    app.set_version_flag(
        "--version", std::string("tarnwic-cli " TARNWIC_VERSION "\n") + tarnwic::kLicenceNotice);
    int status = 0;
    tarnwic::cli::AddEncodeCommand(app, status);
    tarnwic::cli::AddDecodeCommand(app, status);
    tarnwic::cli::AddListenCommand(app, status);
    tarnwic::cli::AddBeaconCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help, --help-all or --version: printed, and done.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return tarnwic::cli::kExitBadInput;
    }
    return status;
}
