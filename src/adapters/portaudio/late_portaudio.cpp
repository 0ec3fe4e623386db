// PortAudio, and the ALSA and JACK calls the adapter makes before it, loaded
// when the station first needs them (no sound server answered, or the
// command-line listener chose PortAudio), not when it starts: a station on a
// sound server never loads them (see media/late_library.h). ALSA and JACK
// are the very libraries PortAudio itself is linked with, so the process
// holds one copy of each, whichever is loaded first.
#include <portaudio.h>
#ifdef TARNWIC_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#ifdef TARNWIC_HAVE_JACK
#include <jack/jack.h>
#endif

#include "media/late_library.h"

namespace {
// Being constexpr, the object is fixed at compile time and no constructor runs at start-up. The
// name carries the ABI number because the bare libportaudio.so usually comes only with development
// packages.
constexpr tarnwic::media::LateLibrary kPortAudio("libportaudio.so.2");
#ifdef TARNWIC_HAVE_ALSA
constexpr tarnwic::media::LateLibrary kAlsa("libasound.so.2");
#endif
#ifdef TARNWIC_HAVE_JACK
constexpr tarnwic::media::LateLibrary kJack("libjack.so.0");
#endif
}  // namespace

// The functions below bear the library's own names with C linkage, so the adapter's calls link to
// them unchanged, and the macro's argument names the same function in the library. A PortAudio
// function the adapter newly calls needs its forwarder here too.
#define PA(name) TARNWIC_LATE(kPortAudio, name)

extern "C" {

// PortAudio builds its device list here, so the adapter's Refresh calls this again after
// Pa_Terminate to find devices plugged in since.
PaError Pa_Initialize() {
    return PA(Pa_Initialize)();
}
PaError Pa_Terminate() {
    return PA(Pa_Terminate)();
}
const PaHostApiInfo* Pa_GetHostApiInfo(PaHostApiIndex hostApi) {
    return PA(Pa_GetHostApiInfo)(hostApi);
}
PaDeviceIndex Pa_GetDeviceCount() {
    return PA(Pa_GetDeviceCount)();
}
PaDeviceIndex Pa_GetDefaultInputDevice() {
    return PA(Pa_GetDefaultInputDevice)();
}
PaDeviceIndex Pa_GetDefaultOutputDevice() {
    return PA(Pa_GetDefaultOutputDevice)();
}
const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) {
    return PA(Pa_GetDeviceInfo)(device);
}
// The callback and userData pass through untouched: PortAudio calls the adapter's OnStream
// directly, not by way of a forwarder.
PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                      const PaStreamParameters* output, double sampleRate,
                      unsigned long framesPerBuffer, PaStreamFlags flags,
                      PaStreamCallback* callback, void* userData) {
    return PA(Pa_OpenStream)(stream, input, output, sampleRate, framesPerBuffer, flags, callback,
                             userData);
}
PaError Pa_CloseStream(PaStream* stream) {
    return PA(Pa_CloseStream)(stream);
}
PaError Pa_SetStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* finished) {
    return PA(Pa_SetStreamFinishedCallback)(stream, finished);
}
PaError Pa_StartStream(PaStream* stream) {
    return PA(Pa_StartStream)(stream);
}
PaError Pa_StopStream(PaStream* stream) {
    return PA(Pa_StopStream)(stream);
}
PaError Pa_AbortStream(PaStream* stream) {
    return PA(Pa_AbortStream)(stream);
}
// 1 when stopped, 0 when not, negative for an error, so callers compare with exactly 0 or 1.
PaError Pa_IsStreamStopped(PaStream* stream) {
    return PA(Pa_IsStreamStopped)(stream);
}

#ifdef TARNWIC_HAVE_ALSA
#define ALSA(name) TARNWIC_LATE(kAlsa, name)
// The handler takes variable arguments, but only its pointer passes here, so none need forwarding.
int snd_lib_error_set_handler(snd_lib_error_handler_t handler) {
    return ALSA(snd_lib_error_set_handler)(handler);
}
int snd_config_update_ref(snd_config_t** top) {
    return ALSA(snd_config_update_ref)(top);
}
void snd_config_unref(snd_config_t* top) {
    ALSA(snd_config_unref)(top);
}
int snd_config_search(snd_config_t* config, const char* key, snd_config_t** result) {
    return ALSA(snd_config_search)(config, key, result);
}
// The string belongs to the node: it must be compared before the node is deleted.
int snd_config_get_string(const snd_config_t* config, const char** value) {
    return ALSA(snd_config_get_string)(config, value);
}
int snd_config_delete(snd_config_t* config) {
    return ALSA(snd_config_delete)(config);
}
// The adapter reaches first, next and end through ALSA's snd_config_for_each macro, which fetches
// the next iterator ahead so that the loop may delete the current entry.
snd_config_iterator_t snd_config_iterator_first(const snd_config_t* node) {
    return ALSA(snd_config_iterator_first)(node);
}
snd_config_iterator_t snd_config_iterator_next(const snd_config_iterator_t iterator) {
    return ALSA(snd_config_iterator_next)(iterator);
}
snd_config_iterator_t snd_config_iterator_end(const snd_config_t* node) {
    return ALSA(snd_config_iterator_end)(node);
}
snd_config_t* snd_config_iterator_entry(const snd_config_iterator_t iterator) {
    return ALSA(snd_config_iterator_entry)(iterator);
}
#endif

#ifdef TARNWIC_HAVE_JACK
// Set before Pa_Initialize, as is the info function, so that both are in place when PortAudio
// probes for a JACK server.
void jack_set_error_function(void (*function)(const char*)) {
    TARNWIC_LATE(kJack, jack_set_error_function)(function);
}
void jack_set_info_function(void (*function)(const char*)) {
    TARNWIC_LATE(kJack, jack_set_info_function)(function);
}
#endif

}  // extern "C"
