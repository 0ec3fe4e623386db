/*
 * Wires the headless adapters into one station: the services point at this object's own members,
 * the handlers work on the station and window, and the loop carries events to the handlers.
 */
#include "app/headless_station.h"

#include "station/startup.h"

namespace tarnwic::app {

HeadlessStation::HeadlessStation(std::filesystem::path workingFolder)
    : state(MakeEngineState()),
      station{*state, window.controls, {}},
      handlers(station, window),
      loop(clock, window) {
    station.services.messages = &messages;
    station.services.help = &help;
    station.services.sound = &sound;
    station.services.serial = &serial;
    station.services.settings = &settings;
    station.services.clock = &utc;
    station.services.files = &files;
    station.services.pageWindow = &pageWindow;
    station.services.rigs = &rigs;
    station.services.pttMethodDialog = &pttMethodDialog;
    station.services.soundDevicesDialog = &soundDevicesDialog;
    station.services.expectDialog = &expectDialog;
    station.services.workingFolder = std::move(workingFolder);
    // Connected last, once the services the handlers use are set.
    loop.Connect(handlers);
}

HeadlessStation::~HeadlessStation() {
    // Runs before any member is destroyed, so the adapters still exist.
    ReleaseDevices(station);
}

}  // namespace tarnwic::app
