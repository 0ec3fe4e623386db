// A recording read back through the receiver block by block, exactly as the
// window receives it: the work of `tarnwic-cli decode` short of its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/audio_source.h"
#include "rx/chain/receive_setup.h"

namespace tarnwic::cli {

struct DecodedPages {
    int width = 0;
    uint64_t blocks = 0;              // whole blocks received
    size_t trailing = 0;              // samples after the last whole block, left out
    std::vector<uint32_t> hell;       // every finished Hell line, then the current one
    std::vector<uint32_t> waterfall;  // one row per block, oldest first
    std::string text;                 // the lines read (FormatTextLine), each ending in \n
};

// Runs every whole block of the recording through the receive pipeline and
// collects the pictures the window would have shown. With readText the
// matched receiver's elements also go through the text reader (the matched
// receiver runs whichever receiver paints), and text holds the lines it
// read (TextLines), '_' for each character it could not read, each headed by
// its time, SNR and offset (FormatTextLine). A recording has no clock: its
// first sample is taken as 00:00:00 UTC, so a line's time is how far into
// the recording it began. progress, when given, hears
// how many blocks have been received after each block read.
//
// With branches (diversity reception), reader gives the channels' sum (the
// waterfall's) and left and right the two channels, read in step; the
// matched receiver combines the two.
struct DiversitySources {
    media::AudioSource& left;
    media::AudioSource& right;
};
DecodedPages DecodeRecording(media::AudioSource& reader, const ReceiveSettings& settings,
                             bool readText = false,
                             const std::function<void(uint64_t blocksDone)>& progress = {},
                             const DiversitySources* branches = nullptr);

}  // namespace tarnwic::cli
