/*
 * Computes a file time from calendar fields: whole days since 1601, then the seconds of the day,
 * then the scaling to 100-nanosecond units.
 */
#include "archive/internal/file_time.h"

namespace KX::Internal {

namespace {

// Days from 1970-01-01 to a Gregorian date (proleptic calendar, month 1 to 12).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Zero-based day in that year: 1 March gives 2 / 5 = 0, 1 April 155 / 5 = 31.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

std::uint64_t fileTimeOf(std::time_t clock) {
    const std::tm* utc = std::gmtime(&clock);
    // A clock value that gmtime cannot convert yields 0.
    if (utc == nullptr) return 0;
    const std::int64_t days = daysFromCivil(utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday) -
                              daysFromCivil(1601, 1, 1);
    const std::int64_t seconds = utc->tm_hour * 3600 + utc->tm_min * 60 + utc->tm_sec;
    return static_cast<std::uint64_t>(days * 86400 + seconds) * 10000000u;
}

std::uint64_t currentFileTime() {
    return fileTimeOf(std::time(nullptr));
}

}  // namespace KX::Internal
