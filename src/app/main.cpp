// tarnwic: the station window.
#include <iostream>

#include "app/window_program.h"

int main(int argc, char** argv) {
    // The test is for presence, not value, so a status of 0 returns too.
    if (const auto status = tarnwic::app::AnswerInfoOptions(argc, argv, std::cout)) return *status;
    return tarnwic::app::RunStationWindow(argc, argv);
}
