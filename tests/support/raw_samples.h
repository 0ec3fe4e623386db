// Raw 16-bit sample files, as the sound server's own player and recorder
// (pacat, parec) read and write them for the live sound tests and
// benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarnwic::testing {

// The options that make pacat and parec use such files at the program's rate.
inline constexpr const char* kRawSoundOptions = "--raw --format=s16le --rate=8000 --channels=1";

inline std::vector<int16_t> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

inline void WriteRaw(const std::string& path, const std::vector<int16_t>& s) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
}

}  // namespace tarnwic::testing
