/*
 * Turns a stream of read characters into callsigns that count as heard. Add gathers characters
 * into a word, and EndWord, which Finish also calls for the last word, tests its shape, its
 * confirmation and the time since its last report. Expected goes through a whole text and needs no
 * confirmation. Due records a report as well as allowing it, so it must stay the last test.
 */
#include "station/spot_rules.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace tarnwic {
namespace {

// Readings older than ageMs before nowMs are dropped.
template <typename List>
void Forget(List& list, int64_t nowMs, int64_t ageMs) {
    std::erase_if(list, [&](const auto& r) { return nowMs - r.utcMs > ageMs; });
}

}  // namespace

bool LooksLikeCallsign(std::string_view word) {
    static const std::regex kCallsign(
        "([A-Z0-9]{1,4}/)?([A-Z][A-Z0-9]?|[0-9][A-Z])[0-9]{1,2}[A-Z]{1,4}(/[A-Z0-9]{1,4})?");
    // The length limit is a rule of its own: the pattern alone would accept up to 18 characters.
    // It has capitals only, so lower-case words fail.
    return word.size() >= 3 && word.size() <= 16 &&
           std::regex_match(word.begin(), word.end(), kCallsign);
}

SpotRules::SpotRules(std::string_view ownCallsign) {
    for (const char c : ownCallsign)
        own_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
}

bool SpotRules::Add(const StampedCharacter& c) {
    const char ch = c.read.ch;
    bool ended = false;
    // A word ends at a space, and where Morse and Hell meet.
    if (!word_.empty() && (ch == ' ' || c.morse != wordMorse_)) ended = EndWord();
    if (ch == ' ') return ended;
    if (word_.empty()) {
        wordUtcMs_ = c.utcMs;
        wordMorse_ = c.morse;
    }
    word_.push_back(ch);
    return ended;
}

bool SpotRules::Finish() {
    return !word_.empty() && EndWord();
}

bool SpotRules::Expected(std::string_view text, int64_t utcMs) {
    std::string word;
    // Runs one step past the end, where a made-up space ends the last word.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c != ' ') {
            word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            continue;
        }
        if (LooksLikeCallsign(word) && word != own_) {
            // Stops at the first callsign even when it was reported lately; later ones in the text
            // are not tried.
            if (!Due(word, utcMs)) return false;
            heard_ = {word, utcMs, false};
            return true;
        }
        word.clear();
    }
    return false;
}

bool SpotRules::EndWord() {
    std::string word;
    word.swap(word_);
    // Read before it is overwritten: "DE" vouches for the next word only.
    const bool afterDe = afterMorseDe_;
    afterMorseDe_ = wordMorse_ && word == "DE";
    if (!LooksLikeCallsign(word) || word == own_) return false;
    if (!Confirmed(word, wordMorse_ && afterDe, wordUtcMs_)) return false;
    if (!Due(word, wordUtcMs_)) return false;
    heard_ = {word, wordUtcMs_, wordMorse_};
    return true;
}

// A Hell reading is confirmed by another of the same callsign within
// kSpotConfirmMs; a Morse one after "DE" confirms itself.
bool SpotRules::Confirmed(const std::string& word, bool morseAfterDe, int64_t utcMs) {
    if (morseAfterDe) return true;
    if (wordMorse_) return false;
    Forget(readings_, utcMs, kSpotConfirmMs);
    const bool seen = std::any_of(readings_.begin(), readings_.end(),
                                  [&](const Reading& r) { return r.callsign == word; });
    // Stored after the search, so a reading cannot confirm itself.
    readings_.push_back({word, utcMs});
    return seen;
}

bool SpotRules::Due(const std::string& callsign, int64_t utcMs) {
    // Forget keeps what is exactly ageMs old. The - 1 lets a callsign be reported again at exactly
    // 600000 ms.
    Forget(reported_, utcMs, kSpotRepeatMs - 1);
    for (const Reading& r : reported_)
        if (r.callsign == callsign) return false;
    reported_.push_back({callsign, utcMs});
    return true;
}

}  // namespace tarnwic
