// tarnwic: the station window.
#include "app/window_program.h"

int main(int argc, char** argv) {
    return tarnwic::app::RunStationWindow(argc, argv);
}
