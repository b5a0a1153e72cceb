/*
 * Reduces signature splitting, key verification and root attribute reads to a single
 * ManifestCheck. verifyManifest takes the raw bytes and hands back the signed part, from which the
 * ManifestDocument for checkSite, checkSerial and checkExpiry is to be parsed. Those three do not
 * ask whether a signature was verified, so verifyManifest has to come first. They fill their
 * out-parameter as soon as the attribute is read, even when the verdict is a failure, so a filled
 * value alone does not mean acceptance.
 */
#include "integrity/manifest_check.h"

#include "integrity/manifest_serial.h"
#include "integrity/signature_lines.h"

namespace integrity {

namespace {

ManifestCheck fromLines(SignatureLines lines) {
    switch (lines) {
    case SignatureLines::Found:
        return ManifestCheck::Valid;
    case SignatureLines::None:
        return ManifestCheck::NoSignature;
    case SignatureLines::Malformed:
        return ManifestCheck::MalformedSignature;
    case SignatureLines::NotLast:
        return ManifestCheck::SignatureNotLast;
    case SignatureLines::TooMany:
        return ManifestCheck::TooManySignatures;
    }
    // Reached only by a value outside the enumerators; it counts as a failure, so an unknown state
    // cannot pass as Valid.
    return ManifestCheck::MalformedSignature;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian; H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Does no bounds check: the caller must have made sure that `text` reaches at + count. `value` is
// left partly built when a non-digit turns up.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
unsigned daysInMonth(unsigned year, unsigned month) {
    static const unsigned s_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : s_days[month - 1];
}

} // namespace

bool parseUtcTime(std::string_view text, std::int64_t& seconds) {
    // "YYYY-MM-DDTHH:MM:SSZ"
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return false;
    // The fixed length and separators checked above make every digitsAt offset below valid.
    unsigned year, month, day, hour, minute, second;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) ||
        !digitsAt(text, 17, 2, second))
        return false;
    // The month range is tested first because daysInMonth relies on it. A leap second written as
    // :60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    // The day count is 64-bit, so the product cannot overflow for four-digit years. `seconds` is
    // written only on success.
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

ManifestVerification verifyManifest(std::string_view bytes, const std::vector<PublicKey>& keys) {
    SignedBytes split;
    const ManifestCheck lines = fromLines(splitSignatureLines(bytes, split));
    if (lines != ManifestCheck::Valid) {
        return {lines, {}};
    }
    if (!verifiedByAnyKey(split.message, split.signatures, keys)) {
        return {ManifestCheck::BadSignature, {}};
    }
    // The view points into `bytes`, so the caller must keep that buffer alive while using the
    // message.
    return {ManifestCheck::Valid, split.message};
}

ManifestCheck checkSerial(const ManifestDocument& message, std::uint64_t accepted,
                          std::uint64_t& serial) {
    if (!readManifestSerial(message, serial)) {
        return ManifestCheck::NoSerial;
    }
    // Tested before the comparison, so a serial beyond the limit is reported as too high whatever
    // `accepted` is.
    if (serial > kMaxSerial) {
        return ManifestCheck::SerialTooHigh;
    }
    // An equal serial passes, so the same manifest can be fetched again: with `accepted` 7, serial
    // 7 is Valid and 6 is OlderSerial.
    return serial < accepted ? ManifestCheck::OlderSerial : ManifestCheck::Valid;
}

ManifestCheck checkExpiry(const ManifestDocument& message, std::int64_t now, std::string& expires) {
    if (!readRootAttribute(message, "expires", expires)) {
        return ManifestCheck::Valid;
    }
    std::int64_t at = 0;
    if (!parseUtcTime(expires, at)) {
        return ManifestCheck::MalformedExpiry;
    }
    // The expiry second itself already counts as expired.
    return at > now ? ManifestCheck::Valid : ManifestCheck::Expired;
}

ManifestCheck checkSite(const ManifestDocument& message, const std::string& expected,
                        std::string& site) {
    if (!readRootAttribute(message, "site", site)) {
        return ManifestCheck::NoSite;
    }
    // The comparison is exact, including letter case.
    return site == expected ? ManifestCheck::Valid : ManifestCheck::OtherSite;
}

const char* describe(ManifestCheck check) {
    switch (check) {
    case ManifestCheck::Valid:
        return "signature and serial are valid";
    case ManifestCheck::NoSignature:
        return "the manifest carries no signature";
    case ManifestCheck::MalformedSignature:
        return "a signature line of the manifest is malformed";
    case ManifestCheck::SignatureNotLast:
        return "a signature line of the manifest is followed by other text";
    case ManifestCheck::TooManySignatures:
        return "the manifest carries too many signatures";
    case ManifestCheck::BadSignature:
        return "no signature verifies under the built-in keys";
    case ManifestCheck::NoSite:
        return "the manifest names no site";
    case ManifestCheck::OtherSite:
        return "the manifest is another site's";
    case ManifestCheck::NoSerial:
        return "the manifest carries no serial";
    case ManifestCheck::SerialTooHigh:
        return "the manifest's serial is above 2^53";
    case ManifestCheck::MalformedExpiry:
        return "the manifest's expiry is not of the form YYYY-MM-DDTHH:MM:SSZ";
    case ManifestCheck::Expired:
        return "the manifest expired";
    case ManifestCheck::OlderSerial:
        return "the manifest's serial is lower than one accepted before";
    }
    return "unknown check";
}

} // namespace integrity
