// tarnwic: the station window.
#include "platform/qt/application.h"

int main(int argc, char** argv) {
    return tarnwic::platform::qt::RunStationWindow(argc, argv);
}
