// A system library loaded the first time one of its functions is called,
// not when the program starts.
//
// A program linked with a library pays for loading and relocating it, and
// everything it needs in turn, before main runs, whether or not it is ever
// used. The libraries behind the rarely used parts of the station (Hamlib
// for CAT keying, PortAudio with ALSA and JACK for sound without a sound
// server) cost the window a good part of its start-up: loading Hamlib alone
// takes more than half as long as loading Qt. Such a library is not linked;
// a file of the adapter that uses it defines each of the library's functions
// it calls as a forwarder that loads the library on its first call and jumps
// to the real function:
//
//     extern "C" PaError Pa_Initialize() { return TARNWIC_LATE(kPortAudio, Pa_Initialize)(); }
//
// The forwarders keep the library's own declarations (its header), so a
// signature that does not match fails to compile. A library that cannot be
// loaded when first needed ends the program with the loader's reason and
// status 127, as a missing library at start would have.
//
// Thread-safe: each library is loaded once, each function looked up once.
#pragma once

namespace tarnwic::media {

class LateLibrary {
  public:
    // soname: the versioned name the linker would have recorded
    // (libportaudio.so.2). Loads nothing yet.
    constexpr explicit LateLibrary(const char* soname) : soname_(soname) {}

    // The address of the library's function or variable name, loading the
    // library first if it is not loaded yet.
    void* Symbol(const char* name) const;

  private:
    void* Handle() const;
    const char* soname_;
};

}  // namespace tarnwic::media

// The library's function name, typed as its header declares it, looked up
// once per call site.
#define TARNWIC_LATE(library, name)                                                                \
    ([]() {                                                                                        \
        static const auto function = reinterpret_cast<decltype(&::name)>((library).Symbol(#name)); \
        return function;                                                                           \
    }())
