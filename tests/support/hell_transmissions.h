// Transmissions of text at set times in white noise, as a listener hears a
// scheduled beacon over a scatter path: each transmission is a few idle
// white columns, the text and a few idle columns again, sent over a
// HellChannel (offset, clock error, noise); between transmissions, noise
// alone. Samples come a block at a time, so weeks of them never sit in
// memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/hell_font.h"
#include "support/hell_channel.h"

namespace tarnwic::testing {

// The elements a station sends for text, with idle white columns around it.
inline std::vector<bool> TextElements(const std::string& text, int idleColumns = 8) {
    std::vector<bool> elements(static_cast<size_t>(idleColumns) * kElementsPerColumn, false);
    for (const char ch : text) {
        const HellElements e = HellCharacterElements(static_cast<uint8_t>(ch));
        for (uint32_t i = 0; i < e.count; ++i) elements.push_back(e.element[i] != 0);
    }
    elements.insert(elements.end(), static_cast<size_t>(idleColumns) * kElementsPerColumn, false);
    return elements;
}

struct Transmission {
    int64_t startMs;  // after the first sample
    std::string text;
};

class HellTransmissions {
  public:
    // path gives the offset, the clock error, the amplitude and the noise;
    // its timing and seed are set for each transmission.
    HellTransmissions(std::vector<Transmission> schedule, const HellPath& path)
        : schedule_(std::move(schedule)), path_(path) {
        Switch({}, 0);
    }

    // The next block: fills out whole.
    size_t Next(std::span<int16_t> out) {
        const int64_t nowMs = sample_ / 8;
        if (next_ < schedule_.size() && nowMs >= schedule_[next_].startMs) {
            Switch(TextElements(schedule_[next_].text), static_cast<uint32_t>(next_ + 2));
            ++next_;
        }
        channel_->Next(out);
        sample_ += static_cast<int64_t>(out.size());
        return out.size();
    }

  private:
    void Switch(std::vector<bool> elements, uint32_t seed) {
        HellPath path = path_;
        path.timing = 0;
        path.seed = seed;
        channel_ = std::make_unique<HellChannel>(std::move(elements), path);
    }

    std::vector<Transmission> schedule_;
    HellPath path_;
    size_t next_ = 0;
    int64_t sample_ = 0;
    std::unique_ptr<HellChannel> channel_;
};

}  // namespace tarnwic::testing
