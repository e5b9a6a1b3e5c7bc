// The date and time half of the Pascal conversions (see pascal_format.h):
// the calendar arithmetic of TDateTime, the clock, FormatDateTime and the
// StrToDate / StrToTime / StrToDateTime readers with the run time's rules.
#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "foundation/date_pattern.h"
#include "foundation/pascal_format.h"
#include "platform/base/text1252.h"

namespace foundation {

namespace {

// Days from 1 January 0001 to 30 December 1899.
constexpr std::int64_t kDateDelta = 693594;
// Milliseconds in a day; a TDateTime's fraction times this gives the time of day.
constexpr double kMSecsPerDay = 86400000.0;
// The largest value DecodeDate accepts; larger values are clamped to it.
constexpr double kMaxDateTime = 2958465.99999999;

// Holds the clock replacement that Now consults before the system clock.
ClockHook& clockHook() {
    static ClockHook hook;
    return hook;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Milliseconds of the time of day, rounded as the run time does.
std::uint32_t timeOfDayMs(TDateTime value) {
    // Rounds half away from zero, then takes the absolute remainder. Example: 0.5 gives 43200000
    // ms (12:00); -1.25 gives 108000000 % 86400000 = 21600000 (6:00), so the time of a negative
    // value is its absolute fraction.
    double d = value * kMSecsPerDay;
    d = d < 0 ? d - 0.5 : d + 0.5;
    double t = std::trunc(d);
    if (!std::isfinite(t) || std::fabs(t) > 9.0e18) return 0;
    std::int64_t ms = static_cast<std::int64_t>(t);
    if (ms < 0) ms = -ms;
    return static_cast<std::uint32_t>(ms % 86400000);
}

// The run time's date reader: the error text, empty on success.
std::string readDate(std::string_view s, TDateTime& result, const FormatSettings& fs) {
    // Zeroed first, so every failure leaves 0.
    result = 0;
    size_t len = s.size();
    // Only trailing whitespace is trimmed; leading blanks are skipped by the loop below unless the
    // separator itself is a blank.
    while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\b' || s[len - 1] == '\t' || s[len - 1] == '\n' ||
                       s[len - 1] == '\f' || s[len - 1] == '\r'))
        --len;
    // The message quotes the untrimmed text.
    const std::string invalid = "\"" + std::string(s) + "\" is not a valid date format";
    if (len == 0) return "\"\" is not a valid date format";
    const char separator = fs.dateSeparator;
    // Order of day, month and year in the short date format.
    int yp = 0, mp = 0, dp = 0, which = 0;
    // Positions come from the first Y, M and D in the short date format, e.g. "dd/mm/yyyy" gives
    // dp 1, mp 2 and yp 3.
    for (size_t i = 0; i < fs.shortDateFormat.size() && which < 3; ++i) {
        const unsigned char c = platform::upperChar(static_cast<unsigned char>(fs.shortDateFormat[i]));
        if (c == 'Y' && yp == 0) yp = ++which;
        if (c == 'M' && mp == 0) mp = ++which;
        if (c == 'D' && dp == 0) dp = ++which;
    }
    std::int64_t values[4] = {0, 0, 0, 0};
    std::string digits;
    int n = 0;
    bool longYear = false;
    for (size_t i = 0; i < len; ++i) {
        char c = s[i];
        if (isDigit(c)) digits += c;
        if (separator != ' ' && c == ' ') continue;
        // A field closes at each separator or at a final digit. A text ending in a separator
        // closes an empty field and fails.
        if (c == separator || (i == len - 1 && isDigit(c))) {
            ++n;
            if (n > 3) return invalid;
            // A year written with more than two digits, e.g. "0075", skips the century window
            // below and stays year 75.
            if (n == yp && digits.size() > 2) longYear = true;
            std::int32_t v = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return invalid;
            values[n] = v;
            digits.clear();
        } else if (!isDigit(c)) {
            return invalid;
        }
    }
    // A short date format lacking one of Y, M or D allows no more fields than it names.
    if (which < 3 && n > which) return invalid;
    CivilDate today = DecodeDate(Now());
    for (int i = 1; i <= 3; ++i)
        if (values[i] > 65535) return "Invalid date";
    std::int64_t y, m, d;
    if (n == 3) {
        y = values[yp];
        m = values[mp];
        d = values[dp];
    } else {
        y = today.year;
        if (n < 2) {
            d = values[1];
            m = today.month;
        } else if (dp < mp) {
            d = values[1];
            m = values[2];
        } else {
            d = values[2];
            m = values[1];
        }
    }
    if (y >= 0 && y < 100 && !longYear) {
        // Example: a window of 50 with the current year 2030 gives ly 1980. A year of 75 becomes
        // 1975, which is below 1980, so it becomes 2075; a year of 85 stays 1985. A window of 0
        // only adds the current century.
        std::int64_t ly = today.year - fs.twoDigitYearCenturyWindow;
        y += ly / 100 * 100;
        if (fs.twoDigitYearCenturyWindow > 0 && y < ly) y += 100;
    }
    if (y > 65535 || m > 65535 || d > 65535 || !TryEncodeDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), result)) {
        result = 0;
        return "Invalid date";
    }
    return {};
}

bool readTime(std::string_view s, TDateTime& result, const FormatSettings& fs) {
    result = 0;
    const char separator = fs.timeSeparator;
    const char ds = fs.decimalSeparator;
    const size_t len = s.size();
    enum { None, Am, Pm } ampm = None;
    int values[4] = {0, 0, 0, 0};
    int timeIndex = 0;
    bool msecPending = false;
    size_t cur = 0;
    while (cur < len && s[cur] == ' ') ++cur;
    // Fails on an empty or all-blank text and on one starting with a separator.
    if (cur + 1 > len || s[cur] == separator || s[cur] == ds) return false;
    bool digitPending = isDigit(s[cur]);
    while (cur < len) {
        char c = s[cur];
        if (isDigit(c)) {
            if (!digitPending || timeIndex > 3) return false;
            // Leading zeros do not count toward a field's length, so "007" is one digit long and
            // "000" keeps its last zero.
            long first = c != '0' ? static_cast<long>(cur) : -1;
            while (cur + 1 < len && isDigit(s[cur + 1])) {
                if (first == -1 && s[cur] != '0') first = static_cast<long>(cur);
                ++cur;
            }
            if (first == -1) first = static_cast<long>(cur);
            long elemLen = 1 + static_cast<long>(cur) - first;
            // Up to two significant digits per field, or three for milliseconds, the fourth value.
            if (elemLen <= 2 || (elemLen <= 3 && timeIndex == 3)) {
                int v = 0;
                for (long i = first; i < first + elemLen; ++i) v = v * 10 + (s[i] - '0');
                values[timeIndex++] = v;
                digitPending = false;
            } else {
                return false;
            }
        } else if (c == ' ') {
            // blanks separate nothing
        } else if (c == separator) {
            // A time separator needs a value before it and may follow only the first three values;
            // digitPending then requires a digit after it.
            if (digitPending || timeIndex > 2) return false;
            digitPending = true;
            msecPending = false;
        } else if (c == ds) {
            // The decimal separator is allowed only right after the seconds, the third value.
            if (digitPending || msecPending || timeIndex != 3) return false;
            digitPending = true;
            msecPending = true;
        } else {
            // A word runs until a separator, blank, decimal separator or digit. It is matched
            // against the settings' strings first, then "AM" and "PM", ignoring case.
            if (ampm != None || digitPending) return false;
            size_t offset = cur;
            while (cur + 1 < len && s[cur + 1] != separator && s[cur + 1] != ' ' && s[cur + 1] != ds &&
                   !isDigit(s[cur + 1]))
                ++cur;
            std::string_view word = s.substr(offset, cur + 1 - offset);
            if (platform::sameTextNoCase(word, fs.timeAMString)) {
                ampm = Am;
            } else if (platform::sameTextNoCase(word, fs.timePMString)) {
                ampm = Pm;
            } else if (platform::sameTextNoCase(word, "AM")) {
                ampm = Am;
            } else if (platform::sameTextNoCase(word, "PM")) {
                ampm = Pm;
            } else {
                return false;
            }
            // A leading word must be followed by digits; a word after values ends the text's
            // values.
            if (timeIndex == 0) {
                digitPending = true;
            } else {
                timeIndex = 4;
                digitPending = false;
            }
        }
        ++cur;
    }
    // With AM or PM the hour must be 1 to 12; a text ending after a separator also fails.
    if (timeIndex == 0 || (ampm != None && (values[0] > 12 || values[0] == 0)) || digitPending) return false;
    // Example: "12:30 AM" gives hour 0, and "1:05 PM" gives hour 13.
    if (ampm == Pm && values[0] != 12) {
        values[0] += 12;
    } else if (ampm == Am && values[0] == 12) {
        values[0] = 0;
    }
    return TryEncodeTime(values[0], values[1], values[2], values[3], result);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    // Example: 30 December 1899 counts to 693900 days, so 0; 1 January 1900 gives 2. The
    // arithmetic starts the year in March so that February's length only affects the year's last
    // month.
    if (year <= 0 || year >= 10000 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    std::int64_t y = year, m = month;
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    std::int64_t c = y / 100;
    std::int64_t ya = y - 100 * c;
    std::int64_t days = (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + day;
    result = static_cast<double>(days - 693900);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw FormatError(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) +
                          " is not a valid date");
    return r;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || millisecond < 0 ||
        millisecond >= 1000)
        return false;
    result = static_cast<double>(hour * 3600000 + minute * 60000 + second * 1000 + millisecond) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, millisecond, r))
        throw FormatError(std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + "." +
                          std::to_string(millisecond) + " is not a valid time");
    return r;
}

CivilDate DecodeDate(TDateTime date) {
    CivilDate out;
    if (!(date > -static_cast<double>(kDateDelta))) return out;  // before 1 January 0001, or NaN
    // Half a millisecond is added (or subtracted for negative values) so that a value just below a
    // day boundary does not truncate to the previous day.
    date += date > 0 ? 1.0 / (kMSecsPerDay * 2) : -1.0 / (kMSecsPerDay * 2);
    if (date > kMaxDateTime) date = kMaxDateTime;
    // From here the day count lies between 1 and about 3.65 million, so every
    // step fits unsigned 32-bit arithmetic, whose divisions are the cheapest.
    std::uint32_t j = ((static_cast<std::uint32_t>(static_cast<std::int64_t>(date) + 693900)) << 2) - 1;
    // Example: date 0 gives j 2775599 and then year 1899, month 12, day 30, the inverse of
    // TryEncodeDate.
    std::uint32_t ly = j / 146097;
    j -= 146097 * ly;
    std::uint32_t ld = j >> 2;
    j = ((ld << 2) + 3) / 1461;
    ld = ((ld << 2) + 7 - 1461 * j) >> 2;
    std::uint32_t lm = (5 * ld - 3) / 153;
    ld = (5 * ld + 2 - 153 * lm) / 5;
    ly = 100 * ly + j;
    if (lm < 10) {
        lm += 3;
    } else {
        lm -= 9;
        ++ly;
    }
    out.year = static_cast<int>(ly);
    out.month = static_cast<int>(lm);
    out.day = static_cast<int>(ld);
    return out;
}

CivilTime DecodeTime(TDateTime value) {
    std::uint32_t l = timeOfDayMs(value);
    CivilTime t;
    t.hour = static_cast<int>(l / 3600000);
    l %= 3600000;
    t.minute = static_cast<int>(l / 60000);
    l %= 60000;
    t.second = static_cast<int>(l / 1000);
    t.millisecond = static_cast<int>(l % 1000);
    return t;
}

int DayOfWeek(TDateTime value) {
    // Example: 0 gives (0 - 1) % 7 = -1, so r is 0 and becomes 7; 1 gives 1. Values that are not
    // finite or that are huge give 1.
    double t = std::trunc(value);
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return 1;
    int r = 1 + static_cast<int>((static_cast<std::int64_t>(t) - 1) % 7);
    if (r <= 0) r += 7;
    return r;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // The time's fraction is subtracted from a negative date, e.g. date -1 and time 0.25 give
    // -1.25, matching the absolute fraction read by timeOfDayMs.
    double f = std::fabs(time - std::trunc(time));
    return date < 0 ? std::trunc(date) - f : std::trunc(date) + f;
}

void setClockHook(ClockHook hook) { clockHook() = std::move(hook); }

TDateTime Now() {
    // When set, the hook's value replaces the system clock, and Today follows it too.
    if (clockHook()) return clockHook()();
    QDateTime now = QDateTime::currentDateTime();
    QDate d = now.date();
    QTime t = now.time();
    TDateTime date = 0, time = 0;
    TryEncodeDate(d.year(), d.month(), d.day(), date);
    TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time);
    return ComposeDateTime(date, time);
}

// std::trunc cuts toward zero, so the day of a negative value is its integer part.
TDateTime Today() { return std::trunc(Now()); }

std::string FormatDateTime(std::string_view format, TDateTime value) {
    // An empty format is passed on as "C".
    return WriteDatePattern(format.empty() ? std::string_view("C") : format, value, formatSettings());
}

bool TryStrToDate(std::string_view text, TDateTime& result, const FormatSettings& fs) {
    // An empty text fails here without calling the reader, and result is left unchanged on every
    // failure.
    if (text.empty()) return false;
    TDateTime r;
    if (!readDate(text, r, fs).empty()) return false;
    result = r;
    return true;
}

bool TryStrToDate(std::string_view text, TDateTime& result) { return TryStrToDate(text, result, formatSettings()); }

TDateTime StrToDate(std::string_view text) {
    TDateTime r;
    std::string error = readDate(text, r, formatSettings());
    if (!error.empty()) throw FormatError(error);
    return r;
}

bool TryStrToTime(std::string_view text, TDateTime& result, const FormatSettings& fs) {
    if (text.empty()) return false;
    TDateTime r;
    if (!readTime(text, r, fs)) return false;
    result = r;
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& result) { return TryStrToTime(text, result, formatSettings()); }

TDateTime StrToTime(std::string_view text) {
    TDateTime r;
    if (!TryStrToTime(text, r)) throw FormatError("Invalid time format : \"" + std::string(text) + "\"");
    return r;
}

bool TryStrToDateTime(std::string_view text, TDateTime& result, const FormatSettings& fs) {
    // Example: "d/m/y h:n" splits at the blank before "h:n". A text with no time separator is only
    // a date, and one with no blank before its first time separator is only a time.
    size_t i = text.find(fs.timeSeparator);
    if (i == std::string_view::npos) return TryStrToDate(text, result, fs);
    // The date ends at the last blank before the first time separator.
    long p = static_cast<long>(i);
    while (p >= 0 && text[p] != ' ') --p;
    if (p < 0) return TryStrToTime(text, result, fs);
    TDateTime date, time;
    if (!TryStrToDate(text.substr(0, p), date, fs)) return false;
    if (!TryStrToTime(text.substr(p + 1), time, fs)) return false;
    result = ComposeDateTime(date, time);
    return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& result) {
    return TryStrToDateTime(text, result, formatSettings());
}

TDateTime StrToDateTime(std::string_view text) {
    TDateTime r;
    if (!TryStrToDateTime(text, r)) throw FormatError("\"" + std::string(text) + "\" is not a valid date and time");
    return r;
}

}  // namespace foundation
