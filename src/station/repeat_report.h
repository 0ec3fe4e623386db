// How the station shows and keeps what the searches below a single pass find
// (RepeatSearch): the stacked text as a line headed as the text lines are,
// with the count of repeats stacked ("12:30:00Z  -29 dB  +12 Hz  x8  DE
// Q1ABC IO91"), the stacked elements painted as the Hell display paints
// them, and each pass of the expected beacon as a row
// ("2027-01-04T12:30:00Z,-31.2,+12.3,6.81").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "port/picture.h"
#include "rx/repeat/expected_beacon.h"
#include "rx/repeat/repeat_stack.h"

namespace tarnwic {

std::string FormatStackLine(int64_t startUtcMs, const StackedReading& reading);

inline constexpr std::string_view kExpectHeader = "utc,snr_db_2500hz,offset_hz,score";
std::string FormatExpectRow(int64_t startUtcMs, const BeaconPass& pass);

// A pass as the listener prints it, headed as the text lines are:
// "12:30:00Z  -31 dB  +12 Hz  expected DE Q1ABC IO91, score 6.81".
std::string FormatPassLine(int64_t startUtcMs, const BeaconPass& pass, std::string_view text);

// The stacked elements as Hell display lines (512 x 48 each, the lines one
// under another).
port::Picture PaintStack(const StackedReading& reading);

}  // namespace tarnwic
