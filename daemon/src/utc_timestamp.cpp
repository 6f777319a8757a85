// SPDX-License-Identifier: MIT
#include "utc_timestamp.h"

#include <cstdio>

namespace tvn {

namespace {

// Turns seconds since 1970 into fourteen UTC digits, and reads such text back, with an optional
// fraction, into a timespec. Writing falls back to the first second of 1970 when the conversion
// fails or does not fill exactly fourteen characters. Reading checks the shape of the text first
// and then lets timegm tell whether the date exists. No state is kept between calls.
constexpr size_t kTimestampDigits = 14;
constexpr size_t kMaxFractionDigits = 9;

// True for empty text as well, so callers test the length themselves.
bool AllDigits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

int NumberOf(std::string_view digits) {
    int value = 0;
    for (char digit : digits)
        value = value * 10 + (digit - '0');
    return value;
}

} // namespace

std::string UtcTimestamp(int64_t seconds) {
    const time_t when = time_t(seconds);
    struct tm utc;
    char text[32];
    // The year 10000 would need fifteen characters, so it takes the fallback too.
    if (!gmtime_r(&when, &utc) ||
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec) != 14)
        return "19700101000000";
    return text;
}

std::optional<timespec> ParseUtcTimestamp(std::string_view text) {
    // A shorter text gives a shorter view here, which the length test below refuses.
    const std::string_view whole = text.substr(0, kTimestampDigits);
    std::string_view fraction;
    if (text.size() > kTimestampDigits) {
        if (text[kTimestampDigits] != '.')
            return std::nullopt;
        fraction = text.substr(kTimestampDigits + 1);
        if (fraction.empty() || fraction.size() > kMaxFractionDigits || !AllDigits(fraction))
            return std::nullopt;
    }
    if (whole.size() != kTimestampDigits || !AllDigits(whole))
        return std::nullopt;
    struct tm utc {};
    utc.tm_year = NumberOf(whole.substr(0, 4)) - 1900;
    utc.tm_mon = NumberOf(whole.substr(4, 2)) - 1;
    utc.tm_mday = NumberOf(whole.substr(6, 2));
    utc.tm_hour = NumberOf(whole.substr(8, 2));
    utc.tm_min = NumberOf(whole.substr(10, 2));
    utc.tm_sec = NumberOf(whole.substr(12, 2));
    // Copied because timegm rewrites its argument: 30 February comes back as 1 or 2 March, and
    // second 60 as second 0 of the next minute.
    const struct tm asked = utc;
    const time_t seconds = timegm(&utc);
    // timegm carries what overflows a field into the next; a real date comes back unchanged.
    if (utc.tm_year != asked.tm_year || utc.tm_mon != asked.tm_mon ||
        utc.tm_mday != asked.tm_mday || utc.tm_hour != asked.tm_hour ||
        utc.tm_min != asked.tm_min || utc.tm_sec != asked.tm_sec)
        return std::nullopt;
    long nanoseconds = 0;
    // Pads on the right to nine digits: ".5" becomes 500000000, ".05" becomes 50000000.
    for (size_t i = 0; i < kMaxFractionDigits; ++i)
        nanoseconds = nanoseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    return timespec{seconds, nanoseconds};
}

} // namespace tvn
