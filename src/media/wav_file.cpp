/*
 * Reads sound files through libsndfile and writes 16-bit mono ones. A reader owns one open handle,
 * and Read and ReadFrames advance the same position in it, so samples taken by one are not seen by
 * the other. Read picks its path by the flag Open sets: integer files go through the library's own
 * conversion, floating-point ones through a scratch buffer and SampleFromFloat. A writer fills a
 * ".part" file, remembers the first failed write, and gives the file its final name only in
 * Commit; destroying it before that removes the temporary file.
 */
#include "media/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tarnwic::media {

namespace fs = std::filesystem;

struct WavReader::Impl {
    SNDFILE* file = nullptr;
    // Floating-point samples are read as they are and scaled here: the
    // library's own conversion to 16 bits leaves them unscaled (full scale
    // 1.0 would read as 1) and lets samples beyond full scale wrap round.
    bool floating = false;
    std::vector<float> scratch;
    ~Impl() {
        if (file) sf_close(file);
    }
};

namespace {

// The library reads a WAV file cut short as far as it goes, and notes in its
// log that the data chunk's size "should be" less: "data : 1507328 (should
// be 199956)". The frames that size claims, or 0 where it notes nothing.
int64_t ClaimedFrames(SNDFILE* file, const SF_INFO& info) {
    std::string log(8192, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const size_t line = log.find("\ndata : ");
    if (line == std::string::npos) return 0;
    long long claimed = 0, held = 0;
    if (std::sscanf(log.c_str() + line, "\ndata : %lld (should be %lld)", &claimed, &held) != 2)
        return 0;
    int sampleBytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            sampleBytes = 1;
            break;
        case SF_FORMAT_PCM_16:
            sampleBytes = 2;
            break;
        case SF_FORMAT_PCM_24:
            sampleBytes = 3;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            sampleBytes = 4;
            break;
        case SF_FORMAT_DOUBLE:
            sampleBytes = 8;
            break;
        default:
            return 0;  // coded: its size says nothing of its frames
    }
    // For the 1507328 bytes above, 16-bit mono gives 1507328 / 2 = 753664 frames and 16-bit stereo
    // 376832. The max keeps the divisor above zero.
    return claimed > held ? claimed / (sampleBytes * std::max(1, info.channels)) : 0;
}

}  // namespace

std::unique_ptr<WavReader> WavReader::Open(const std::string& path, std::string& error) {
    error.clear();
    SF_INFO sfinfo{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfinfo);
    if (file == nullptr) {
        // With no handle to ask, the null argument fetches the reason for the failed open.
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<WavReader> reader(new WavReader());
    reader->impl_ = std::make_unique<Impl>();
    // From here the reader's destructor closes the handle, whichever way the reader ends.
    reader->impl_->file = file;
    const int subformat = sfinfo.format & SF_FORMAT_SUBMASK;
    reader->impl_->floating = subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE;
    reader->info_ = {sfinfo.samplerate, sfinfo.channels, static_cast<int64_t>(sfinfo.frames)};
    reader->info_.claimedFrames = ClaimedFrames(file, sfinfo);
    return reader;
}

WavReader::~WavReader() = default;

int16_t SampleFromFloat(float x) {
    if (std::isnan(x)) return 0;
    // Rounding comes before clipping: 0.5 gives 16384, -1.0 gives -32768, and 1.0 gives 32768,
    // which clips to 32767. Clipping must precede the cast, since converting a float outside the
    // 16-bit range is undefined; not-a-number passes through clamp, hence the test above.
    return static_cast<int16_t>(std::clamp(std::nearbyint(x * 32768.0f), -32768.0f, 32767.0f));
}

size_t WavReader::Read(std::span<int16_t> out) {
    const auto count = static_cast<sf_count_t>(out.size());
    if (!impl_->floating) {
        const sf_count_t got = sf_read_short(impl_->file, out.data(), count);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    // The buffer only grows, so repeated reads of one size allocate once.
    if (impl_->scratch.size() < out.size()) impl_->scratch.resize(out.size());
    const sf_count_t got = sf_read_float(impl_->file, impl_->scratch.data(), count);
    if (got <= 0) return 0;
    std::transform(impl_->scratch.begin(), impl_->scratch.begin() + got, out.begin(),
                   SampleFromFloat);
    return static_cast<size_t>(got);
}

size_t WavReader::ReadFrames(std::span<float> out) {
    const int channels = std::max(info_.channels, 1);
    const auto frames = static_cast<sf_count_t>(out.size() / channels);
    const sf_count_t got = sf_readf_float(impl_->file, out.data(), frames);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

struct WavWriter::Impl {
    SNDFILE* file = nullptr;
    std::string target;
    std::string temporary;
    bool committed = false;
    bool failed = false;
    ~Impl() {
        if (file) sf_close(file);
        // The file is closed before it is removed. After a successful Commit the temporary name no
        // longer exists, so there is nothing to remove.
        if (!committed) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
    }
};

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, int sampleRate,
                                             std::string& error, bool rf64) {
    error.clear();
    if (path.empty()) {
        error = "no output file given";
        return nullptr;
    }
    std::error_code ec;
    // Caught here because the rename onto a folder would otherwise fail only after everything had
    // been written.
    if (fs::is_directory(path, ec)) {
        error = "cannot write " + path + ": it is a folder";
        return nullptr;
    }
    SF_INFO sfinfo{};
    sfinfo.samplerate = sampleRate;
    sfinfo.channels = 1;
    sfinfo.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    auto impl = std::make_unique<Impl>();
    impl->target = path;
    impl->temporary = path + ".part";
    impl->file = sf_open(impl->temporary.c_str(), SFM_WRITE, &sfinfo);
    if (impl->file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<WavWriter> writer(new WavWriter());
    writer->impl_ = std::move(impl);
    return writer;
}

WavWriter::~WavWriter() = default;

bool WavWriter::Write(std::span<const int16_t> samples) {
    if (impl_->failed) return false;
    const sf_count_t n = static_cast<sf_count_t>(samples.size());
    // A short write counts as a failure, and the flag stays set: later writes are refused and
    // Commit will not rename.
    if (sf_write_short(impl_->file, samples.data(), n) != n) impl_->failed = true;
    return !impl_->failed;
}

bool WavWriter::Commit(std::string& error) {
    error.clear();
    if (impl_->failed) {
        // The reason is read from the handle, so it must still be open here.
        error = "cannot write " + impl_->target + ": " + sf_strerror(impl_->file);
        return false;
    }
    // Closing completes the header, so its result decides whether the file is good. The handle is
    // cleared before that result is tested, or the destructor would close it a second time. No
    // Write may follow.
    const int closed = sf_close(impl_->file);
    impl_->file = nullptr;
    if (closed != 0) {
        error = "cannot write " + impl_->target + ": " + sf_error_number(closed);
        return false;
    }
    std::error_code ec;
    // Replaces an existing target. On failure committed stays false, and the destructor removes
    // the temporary file.
    fs::rename(impl_->temporary, impl_->target, ec);
    if (ec) {
        error = "cannot write " + impl_->target + ": " + ec.message();
        return false;
    }
    impl_->committed = true;
    return true;
}

bool ReadWholeWav(const std::string& path, WavInfo& info, std::vector<int16_t>& samples,
                  std::string& error) {
    auto reader = WavReader::Open(path, error);
    if (!reader) return false;
    info = reader->Info();
    samples.assign(static_cast<size_t>(info.frames) * info.channels, 0);
    // Cuts the vector to what was really read, so no padding zeros remain when the file gives
    // fewer samples than its frame count.
    samples.resize(reader->Read(samples));
    return true;
}

bool WriteWholeWav(const std::string& path, int sampleRate, std::span<const int16_t> samples,
                   std::string& error) {
    auto writer = WavWriter::Create(path, sampleRate, error);
    if (!writer) return false;
    // The result can be ignored, because Commit reports a failed write.
    writer->Write(samples);
    return writer->Commit(error);
}

}  // namespace tarnwic::media
