// Writes test recordings of any format, rate and channels the sound library
// writes, from a function of time.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwic::testing {

// The value of channel c (from 0) at time t seconds, full scale 1.0.
using Signal = std::function<double(int c, double t)>;

// Writes seconds of signal to path in the given format (SF_FORMAT_...), a
// second at a time.
inline void WriteSound(const std::string& path, int format, int rate, int channels, double seconds,
                       const Signal& signal) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<int64_t>(std::llround(seconds * rate));
    std::vector<double> chunk;
    for (int64_t first = 0; first < frames; first += rate) {
        const int64_t count = std::min<int64_t>(rate, frames - first);
        chunk.resize(static_cast<size_t>(count * channels));
        for (int64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                chunk[i * channels + c] = signal(c, static_cast<double>(first + i) / rate);
        ASSERT_EQ(sf_writef_double(file, chunk.data(), count), count);
    }
    sf_close(file);
}

}  // namespace tarnwic::testing
