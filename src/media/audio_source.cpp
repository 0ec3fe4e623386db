#include "media/audio_source.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarnwic::media {

namespace {

// Frames read from the file at a time, and 8000 Hz samples converted at a
// time: a few tens of milliseconds, whatever the recording's length.
constexpr size_t kChunkFrames = 4096;

// The sample-rate converter's quality. Its passband reaches 80 % of the way to
// 4000 Hz, well past the receiver's 0..2000 Hz, and what lies beyond 4000 Hz
// is suppressed by some 97 dB rather than folded into the band; the better
// qualities cost several times as much for nothing the receiver can see.
constexpr int kConverterType = SRC_SINC_FASTEST;

// A value the converter and the mixing take safely: not-a-number is silence,
// beyond full scale clips as a sound card would.
float Clean(float x) {
    if (std::isnan(x)) return 0.0f;
    return std::clamp(x, -1.0f, 1.0f);
}

}  // namespace

struct AudioSource::Impl {
    std::unique_ptr<WavReader> reader;
    int channels = 1;
    int channel = 0;  // 0: the mean of all channels; else this one, from 1
    bool direct = false;

    SRC_STATE* converter = nullptr;
    double ratio = 1.0;  // 8000 Hz over the file's rate

    std::vector<float> frames;     // one chunk of the file's frames, interleaved
    std::vector<float> mono;       // those frames as one value each
    size_t monoStart = 0;          // the converter has taken mono[0, monoStart)
    size_t monoEnd = 0;            // mono[monoStart, monoEnd) is still to take
    std::vector<float> converted;  // one chunk of 8000 Hz output
    bool endOfFile = false;        // the file has given its last frame
    bool finished = false;         // and everything from it has gone out

    ~Impl() {
        if (converter) src_delete(converter);
    }

    // Reads up to count frames into mono[0, count); returns how many.
    size_t ReadMono(size_t count) {
        const size_t got = reader->ReadFrames(std::span(frames).first(count * channels));
        for (size_t i = 0; i < got; ++i) {
            const float* frame = &frames[i * channels];
            if (channel > 0) {
                mono[i] = Clean(frame[channel - 1]);
                continue;
            }
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += Clean(frame[c]);
            mono[i] = sum / static_cast<float>(channels);
        }
        if (got < count) endOfFile = true;
        return got;
    }

    // The file's rate is 8000 Hz: its frames, mixed, go straight out.
    size_t ReadMixed(std::span<int16_t> out) {
        size_t done = 0;
        while (done < out.size() && !endOfFile) {
            const size_t got = ReadMono(std::min(out.size() - done, kChunkFrames));
            std::transform(mono.begin(), mono.begin() + got, out.begin() + done, SampleFromFloat);
            done += got;
        }
        return done;
    }

    size_t ReadConverted(std::span<int16_t> out) {
        size_t done = 0;
        while (done < out.size() && !finished) {
            if (monoStart == monoEnd && !endOfFile) {
                monoStart = 0;
                monoEnd = ReadMono(kChunkFrames);
            }
            SRC_DATA data{};
            data.data_in = mono.data() + monoStart;
            data.input_frames = static_cast<long>(monoEnd - monoStart);
            data.data_out = converted.data();
            data.output_frames = static_cast<long>(std::min(out.size() - done, converted.size()));
            data.end_of_input = endOfFile ? 1 : 0;
            data.src_ratio = ratio;
            if (src_process(converter, &data) != 0) {
                finished = true;
                break;
            }
            monoStart += static_cast<size_t>(data.input_frames_used);
            const auto made = static_cast<size_t>(data.output_frames_gen);
            std::transform(converted.begin(), converted.begin() + made, out.begin() + done,
                           SampleFromFloat);
            done += made;
            // At the end of the input the converter gives out what it holds;
            // once it gives nothing more, the recording is over.
            if (endOfFile && monoStart == monoEnd && made == 0) finished = true;
        }
        return done;
    }
};

std::unique_ptr<AudioSource> AudioSource::Open(const std::string& path, int channel,
                                               std::string& error) {
    error.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        const bool folder = std::filesystem::is_directory(path, ec);
        const bool there = folder || std::filesystem::exists(path, ec);
        error = "cannot read " + path +
                (folder  ? ": it is a folder"
                 : there ? ": it is not a file"
                         : ": there is no such file");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->reader = WavReader::Open(path, error);
    if (!impl->reader) return nullptr;
    const WavInfo info = impl->reader->Info();
    if (info.channels < 1) {
        error = path + " has no channels";
        return nullptr;
    }
    if (channel < 0 || channel > info.channels) {
        error = path + " has " + std::to_string(info.channels) + " channel" +
                (info.channels == 1 ? "" : "s") + "; there is no channel " +
                std::to_string(channel);
        return nullptr;
    }
    const double ratio = info.sampleRate > 0 ? double{kSourceRate} / info.sampleRate : 0.0;
    if (!src_is_valid_ratio(ratio)) {
        error = path + " is at " + std::to_string(info.sampleRate) +
                " Hz, which cannot be converted to " + std::to_string(kSourceRate) + " Hz";
        return nullptr;
    }

    impl->channels = info.channels;
    impl->channel = info.channels == 1 ? 0 : channel;
    impl->direct = info.sampleRate == kSourceRate && info.channels == 1;
    impl->ratio = ratio;
    if (!impl->direct) {
        impl->frames.resize(kChunkFrames * info.channels);
        impl->mono.resize(kChunkFrames);
    }
    if (info.sampleRate != kSourceRate) {
        int status = 0;
        impl->converter = src_new(kConverterType, 1, &status);
        if (impl->converter == nullptr) {
            error = std::string("cannot convert the sample rate: ") + src_strerror(status);
            return nullptr;
        }
        impl->converted.resize(kChunkFrames);
    }

    std::unique_ptr<AudioSource> source(new AudioSource());
    source->impl_ = std::move(impl);
    source->info_ = info;
    source->length_ =
        info.frames > 0
            ? static_cast<int64_t>(std::llround(static_cast<double>(info.frames) * ratio))
            : 0;
    return source;
}

AudioSource::~AudioSource() = default;

size_t AudioSource::Read(std::span<int16_t> out) {
    if (impl_->direct) return impl_->reader->Read(out);
    if (impl_->converter == nullptr) return impl_->ReadMixed(out);
    return impl_->ReadConverted(out);
}

}  // namespace tarnwic::media
