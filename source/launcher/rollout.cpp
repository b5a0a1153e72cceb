/*
 * Reads a release's rollout attributes from text and turns them into two numbers to compare: the
 * percentage reached at a given time and a folder's bucket. parseRollout works on a local rule and
 * assigns it to the caller's at the end, so a refusal half way leaves the caller's rule as it was.
 * The text helpers check shape before value, so malformed input ends in false and not in an
 * exception. rolloutPercent and rolloutBucket do not depend on each other.
 */
#include "launcher/rollout.h"

#include "integrity/sha256.h"

#include <algorithm>

namespace {

// A decimal integer 0-100: one to three digits, nothing else.
bool parsePercent(const std::string& text, unsigned& value) {
    // The length limit comes before std::stoul, which throws on empty or oversized numbers. "100"
    // passes, "1000" is refused by length and "101" by the last line, by then already stored in
    // `value`.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<unsigned>(std::stoul(text));
    return value <= 100;
}

// Does no bounds check of its own: the caller must have made sure that at + count lies within the
// text.
bool digitsAt(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to the proleptic Gregorian date y-m-d.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last in
    // the counted year.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first: 0000-01-01 gives y =
    // -1, era -1 and a year of era of 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: March gives 0, April (153 + 2) / 5 = 31, May (306 + 2) / 5 = 61, plus
    // the day less one.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: era 4, year of era 369, day of year 306, day of era 135080; 584388 + 135080
    // - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(int year, int month) {
    static const unsigned s_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : s_days[month - 1];
}

// YYYY-MM-DDTHH:MM:SSZ, a real date and time of day.
bool parseUtcTime(const std::string& text, std::int64_t& seconds) {
    // The exact length is tested first, since the indexing here and in digitsAt relies on it.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return false;
    int year, month, day, hour, minute, second;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) ||
        !digitsAt(text, 17, 2, second))
        return false;
    // The month's range must be tested before daysInMonth, which uses it as a table index. A leap
    // second written as 60 is refused.
    if (month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second;
    return true;
}

} // namespace

Outcome<RolloutRefusal> parseRollout(const RolloutAttributes& attributes, RolloutRule& rule) {
    using Refusal = Outcome<RolloutRefusal>;
    RolloutRule read;
    // No attributes at all is valid and resets the caller's rule to the defaults, 100 percent.
    if (attributes.empty()) {
        rule = read;
        return Refusal();
    }
    if (!attributes.percent)
        return Refusal::failure(RolloutRefusal::Missing,
                                "rollout_since and rollout_per_day need rollout");
    if (!parsePercent(*attributes.percent, read.percent))
        return Refusal::failure(RolloutRefusal::Malformed,
                                "malformed rollout \"" + *attributes.percent + "\" (0-100)");
    if (attributes.since && !parseUtcTime(*attributes.since, read.since))
        return Refusal::failure(RolloutRefusal::Malformed, "malformed rollout_since \"" +
                                                               *attributes.since +
                                                               "\" (YYYY-MM-DDTHH:MM:SSZ)");
    if (attributes.perDay) {
        if (!parsePercent(*attributes.perDay, read.perDay))
            return Refusal::failure(RolloutRefusal::Malformed, "malformed rollout_per_day \"" +
                                                                   *attributes.perDay +
                                                                   "\" (0-100)");
        // Tested after the number itself, so a malformed rollout_per_day without rollout_since is
        // reported as Malformed, not as NoSince.
        if (!attributes.since)
            return Refusal::failure(RolloutRefusal::NoSince, "rollout_per_day needs rollout_since");
    }
    rule = read;
    return Refusal();
}

unsigned rolloutPercent(const RolloutRule& rule, std::int64_t now) {
    // Whole days, rounded down. With percent 10, perDay 20 and two and a half days gone, 2 * 20 +
    // 10 = 50. Before `since` the starting percentage already applies.
    const std::int64_t days = now > rule.since ? (now - rule.since) / 86400 : 0;
    // Capped before the product: days may be any number, the growth ends at 100.
    const std::int64_t grown = std::min<std::int64_t>(days, 100) * rule.perDay + rule.percent;
    return static_cast<unsigned>(std::min<std::int64_t>(grown, 100));
}

unsigned rolloutBucket(const std::string& installId, const std::string& versionText) {
    const integrity::Sha256Digest digest = integrity::sha256(installId + versionText);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = value << 8 | digest[i];
    return static_cast<unsigned>(value % 100);
}
