// A synthetic receive path with the faults of a real tropospheric-scatter
// link, for measuring the receivers: Hell transmissions as the program sends
// them (512 ms of silence, then the elements), made by a sender whose sample
// clock runs off ours, shifted and drifting in frequency as a mistuned,
// drifting receiver shifts them, optionally Rayleigh fading or spread over a
// Doppler spectrum as scatter spreads them, with white
// Gaussian noise, steady carriers, static crashes and muted stretches.
// Everything random comes from std::mt19937 streams seeded from one seed, so a
// path is the same sample for sample on every machine and library.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "support/spread_gain.h"

namespace tarnwic::channel {

inline constexpr double kRate = 8000.0;

struct Carrier {
    double frequencyHz = 0;
    double dbOverSignal = 0;  // power relative to the Hell signal's
};

struct StaticCrashes {
    double perSecond = 0;
    double dbOverNoise = 0;  // each crash's power at its start over the noise power
};

struct Stretch {
    double startS = 0;
    double lengthS = 0;
};

struct PathOptions {
    std::vector<std::string> texts;  // one transmission each, in turn
    double pauseS = 10;              // no signal between transmissions
    bool mutePauses = false;         // the pauses exact zeros, as a muted input gives
    double leadS = 0;                // before the first transmission begins
    double tailS = 1;                // after the last element
    bool noise = false;
    double snrDb = 0;  // signal power over the noise power in 2500 Hz
    uint32_t seed = 1;
    double offsetHz = 0;          // added to both tones at the start of the file ...
    double driftHzPerMinute = 0;  // ... and changing at this rate
    double clockPpm = 0;          // the sender's sample clock against ours; + runs fast
    std::vector<Carrier> carriers;
    StaticCrashes crashes;
    std::vector<Stretch> silences;  // exact zeros, over everything else
    double fadingHz = 0;            // Rayleigh fading of this Doppler spread; 0: none
    // Each tone spread over a Gaussian Doppler spectrum of this rms width
    // (a scatter path: SpreadGain in path.cpp), instead of fading; 0: none.
    double spreadHz = 0;
    bool stereo = false;  // two branches, independent fading and noise
};

// Where a character of the texts went on the air.
struct SentCharacter {
    char ch = ' ';
    double startS = 0;   // its first element, in seconds from the start of the file
    double endS = 0;     // the end of its last element
    bool muted = false;  // some of it falls in a silence
};

// An element as it went on the air.
struct SentElement {
    double startS = 0;  // in seconds from the start of the file
    bool mark = false;  // black (1000 Hz)
};

struct Path {
    std::vector<int16_t> samples;  // interleaved left, right when stereo
    int channels = 1;
    double noiseRms = 0;   // per sample, in sample units
    double amplitude = 0;  // of the Hell tones
    uint64_t clipped = 0;  // samples held at full scale
    std::vector<SentCharacter> sent;
    std::vector<SentElement> elements;
    std::vector<Stretch> transmissions;  // first element to end of last, in seconds
};

// The text as typing it into the Transmit Buffer sends it: letters
// upper-cased, characters the font lacks dropped.
std::string SendableText(const std::string& raw);

// n characters of letters and digits in words of 1 to 7, one space between
// words, neither first nor last a space.
std::string RandomText(size_t n, uint32_t seed);

using testing::SpreadGain;

Path MakePath(const PathOptions& options);

}  // namespace tarnwic::channel
