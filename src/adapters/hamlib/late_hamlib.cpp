// Hamlib, loaded when the station first needs it (a rig opened for CAT
// keying, the rig list of the PTT Method dialog), not when it starts: Hamlib
// and the libraries it needs are the dearest to load of all the program's
// (see media/late_library.h). Only the calls the adapter makes are here.
#include <hamlib/rig.h>

#include "media/late_library.h"

namespace {
constexpr tarnwic::media::LateLibrary kHamlib("libhamlib.so.4");
}  // namespace

#define LATE(name) TARNWIC_LATE(kHamlib, name)

extern "C" {

RIG* rig_init(rig_model_t model) {
    return LATE(rig_init)(model);
}
int rig_open(RIG* rig) {
    return LATE(rig_open)(rig);
}
int rig_close(RIG* rig) {
    return LATE(rig_close)(rig);
}
int rig_cleanup(RIG* rig) {
    return LATE(rig_cleanup)(rig);
}
token_t rig_token_lookup(RIG* rig, const char* name) {
    return LATE(rig_token_lookup)(rig, name);
}
int rig_set_conf(RIG* rig, token_t token, const char* value) {
    return LATE(rig_set_conf)(rig, token, value);
}
int rig_get_ptt(RIG* rig, vfo_t vfo, ptt_t* ptt) {
    return LATE(rig_get_ptt)(rig, vfo, ptt);
}
int rig_get_freq(RIG* rig, vfo_t vfo, freq_t* freq) {
    return LATE(rig_get_freq)(rig, vfo, freq);
}
int rig_set_ptt(RIG* rig, vfo_t vfo, ptt_t ptt) {
    return LATE(rig_set_ptt)(rig, vfo, ptt);
}
void rig_set_debug(enum rig_debug_level_e level) {
    LATE(rig_set_debug)(level);
}
int rig_load_all_backends() {
    return LATE(rig_load_all_backends)();
}
int rig_list_foreach(int (*each)(const struct rig_caps*, rig_ptr_t), rig_ptr_t data) {
    return LATE(rig_list_foreach)(each, data);
}

}  // extern "C"
