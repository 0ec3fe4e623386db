#include "media/wav_recorder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwic::media {
namespace {

// Samples between flushes to the disk: four seconds at 8000 Hz.
constexpr int64_t kSyncEverySamples = 32768;

}  // namespace

struct WavRecorder::Impl {
    int fd = -1;
    SNDFILE* file = nullptr;
    int64_t limit = -1;
    int lastErrno = 0;
    ~Impl() {
        if (file != nullptr) sf_close(file);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
};

// The sound library writes through these, so a write is all or nothing: a
// write the disk takes only in part is taken back, and the file ends where
// the last whole write ended.
struct WavRecorderIo {
    static WavRecorder::Impl& Of(void* user) { return *static_cast<WavRecorder::Impl*>(user); }
    static sf_count_t Length(void* user) {
        struct stat st {};
        return ::fstat(Of(user).fd, &st) == 0 ? st.st_size : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        return ::lseek(Of(user).fd, offset, whence);
    }
    static sf_count_t Tell(void* user) { return ::lseek(Of(user).fd, 0, SEEK_CUR); }
    static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
        const ssize_t n = ::read(Of(user).fd, ptr, static_cast<size_t>(count));
        return n < 0 ? 0 : n;
    }
    static sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
        WavRecorder::Impl& impl = Of(user);
        const off_t start = ::lseek(impl.fd, 0, SEEK_CUR);
        if (impl.limit >= 0 && start + count > impl.limit) {
            impl.lastErrno = ENOSPC;
            return 0;
        }
        const auto* at = static_cast<const uint8_t*>(ptr);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(impl.fd, at + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                impl.lastErrno = n < 0 ? errno : ENOSPC;
                // Take back the part that went through, so no half sample or
                // half block is left past the last whole write.
                if (::ftruncate(impl.fd, start) == 0) ::lseek(impl.fd, start, SEEK_SET);
                return 0;
            }
            done += n;
        }
        return done;
    }
};

std::unique_ptr<WavRecorder> WavRecorder::Create(const std::string& path, int sampleRate,
                                                 std::string& error, Container container) {
    error.clear();
    auto impl = std::make_unique<Impl>();
    impl->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (impl->fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    SF_VIRTUAL_IO io{WavRecorderIo::Length, WavRecorderIo::Seek, WavRecorderIo::Read,
                     WavRecorderIo::Write, WavRecorderIo::Tell};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format =
        (container == Container::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    impl->file = sf_open_virtual(&io, SFM_WRITE, &info, impl.get());
    if (impl->file == nullptr) {
        const int reason = impl->lastErrno;
        error = "cannot write " + path + ": " +
                (reason != 0 ? std::string(std::strerror(reason)) : sf_strerror(nullptr));
        return nullptr;
    }
    // The header is rewritten after every write, so the file is a whole
    // recording at every moment, not only once it is closed.
    if (container == Container::Wav)
        sf_command(impl->file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    std::unique_ptr<WavRecorder> recorder(new WavRecorder());
    recorder->impl_ = std::move(impl);
    recorder->path_ = path;
    return recorder;
}

WavRecorder::~WavRecorder() = default;

bool WavRecorder::Write(std::span<const int16_t> samples) {
    if (!error_.empty()) return false;
    impl_->limit = limit_;
    const auto n = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_write_short(impl_->file, samples.data(), n);
    if (written != n) {
        const int reason = impl_->lastErrno;
        error_ = "cannot write " + path_ + ": " +
                 (reason != 0 ? std::string(std::strerror(reason)) : sf_strerror(impl_->file));
        return false;
    }
    frames_ += n;
    unsynced_ += n;
    if (unsynced_ >= kSyncEverySamples) {
        ::fdatasync(impl_->fd);
        unsynced_ = 0;
    }
    return true;
}

}  // namespace tarnwic::media
