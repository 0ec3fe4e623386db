// Which callsigns a receiving station reports as heard. The text reader's
// guesses in noise make callsign-like words now and then, so a callsign
// counts as heard only when it was read with confidence:
// - in Morse after "DE": a station's identifier, which the Morse reader
//   hears only well above the noise (about -3 dB in 2500 Hz);
// - or read twice in the Hell text within kSpotConfirmMs (a beacon's
//   "DE Q1ABC Q1ABC", or its next call): noise does not make the same
//   callsign twice.
// The expected beacon found (below a single pass) counts too, by the first
// callsign of its text. A callsign is reported at most once in
// kSpotRepeatMs, and the station's
// own callsign never (its own transmission, heard back).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "station/receive_pipeline.h"

namespace tarnwic {

inline constexpr int64_t kSpotConfirmMs = 10 * 60000;
inline constexpr int64_t kSpotRepeatMs = 10 * 60000;

// A word of the shape of an amateur callsign: an optional prefix and "/",
// then one or two characters with a letter among them (or a digit and a
// letter), one or two digits, one to four letters, and an optional "/" and
// suffix ("Q1ABC", "2E0XYZ", "OH/Q1ABC/P").
bool LooksLikeCallsign(std::string_view word);

struct HeardCall {
    std::string callsign;
    int64_t utcMs = 0;   // when the confirming reading's first character arrived
    bool morse = false;  // read in the Morse identifier
};

class SpotRules {
  public:
    explicit SpotRules(std::string_view ownCallsign);
    // Takes the next character read: true, with Heard() filled in, when it
    // ended a word that makes a callsign heard and due for a report.
    bool Add(const StampedCharacter& c);
    // Ends the word being read, at the end of the stream: as Add.
    bool Finish();
    // The expected beacon's text found at utcMs (its repeats correlated
    // below a single pass, a test noise cannot pass): true, with Heard()
    // filled in, when its first callsign is due for a report.
    bool Expected(std::string_view text, int64_t utcMs);
    const HeardCall& Heard() const { return heard_; }

  private:
    struct Reading {
        std::string callsign;
        int64_t utcMs;
    };
    bool EndWord();
    bool Confirmed(const std::string& word, bool morse, int64_t utcMs);
    bool Due(const std::string& callsign, int64_t utcMs);

    std::string own_;
    std::string word_;
    int64_t wordUtcMs_ = 0;
    bool wordMorse_ = false;
    bool afterMorseDe_ = false;
    std::vector<Reading> readings_;  // Hell readings of the last kSpotConfirmMs
    std::vector<Reading> reported_;  // reports of the last kSpotRepeatMs
    HeardCall heard_;
};

}  // namespace tarnwic
