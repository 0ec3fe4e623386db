// Feeds any bytes as the recording `tarnwic-cli decode` is given: the same
// opening, checking and block-by-block receiving. A file is either refused
// with a reason or decoded into pictures whose sizes match its whole blocks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/recording.h"

namespace {

const std::string& RecordingPath() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "wav-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) abort();
        return pattern + "/recording.wav";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwic;
    const std::string& path = RecordingPath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) abort();
    if (std::fwrite(data, 1, size, out) != size) abort();
    std::fclose(out);

    std::string error;
    auto reader = media::AudioSource::Open(path, 0, error);
    if (!reader) {
        if (error.empty()) abort();  // a refusal always says why
        return 0;
    }
    if (!error.empty()) abort();
    const int64_t frames = reader->Length();
    const cli::DecodedPages pages = cli::DecodeRecording(*reader, ReceiveSettings{});

    // Every whole block read is one waterfall row, every line 48 rows, and
    // no more samples come out than the file says it holds.
    if (pages.width != 512 || pages.trailing >= kBlockSamples) abort();
    if (pages.waterfall.size() != pages.blocks * 512) abort();
    if (pages.hell.size() % (512 * 48) != 0) abort();
    if ((pages.blocks > 0) != !pages.hell.empty()) abort();
    // A converted rate may end a sample either side of the header's count.
    const uint64_t samples = pages.blocks * kBlockSamples + pages.trailing;
    const int64_t slack = reader->Info().sampleRate == media::kSourceRate ? 0 : 1;
    if (frames >= 0 && samples > static_cast<uint64_t>(frames + slack)) abort();
    return 0;
}
