// Placeholder until this subsystem is built.
#include "core/station_file.h"

namespace tarnwic {

bool LoadStationFile(Station&) {
    return false;
}
bool SaveStationFile(Station&, std::string_view) {
    return false;
}
void ReloadStationFile(Station&) {}

}  // namespace tarnwic
