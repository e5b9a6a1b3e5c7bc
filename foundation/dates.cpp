/*
 * Reads typed dates with TryStrToDate and TryStrToDateTime, then re-reads a year the text does not
 * spell out in full through the fixed window of WindowYear. TextToDate and TextToDateTime turn
 * zero-like texts away and give 0 for anything unreadable. ParsePartialDate fills a missing day
 * and month from its defaults and hands the composed "day/month/year" text to one of them.
 */
#include "foundation/dates.h"

#include <charconv>
#include <cmath>
#include <string>

#include "foundation/general_utils.h"

namespace foundation {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The year of `value` re-read through the window when the text does not
// spell it out in full ("31/12/99" read in 2080 must still be 1999).
bool windowed(std::string_view text, TDateTime value, TDateTime& result) {
    // The year is searched for as decimal digits anywhere in the text. When it is found (1999 in
    // "31/12/1999"), the value stands; otherwise only its last two digits count, so 2099 becomes
    // WindowYear(99) = 1999.
    CivilDate d = DecodeDate(value);
    if (contains(text, std::to_string(d.year))) {
        result = value;
        return true;
    }
    TDateTime date;
    // When the windowed date or the time cannot be encoded, this gives false, and callers then
    // give 0.
    if (!TryEncodeDate(WindowYear(d.year % 100), d.month, d.day, date)) return false;
    CivilTime t = DecodeTime(value);
    TDateTime time = 0;
    if (!TryEncodeTime(t.hour, t.minute, t.second, t.millisecond, time)) return false;
    result = ComposeDateTime(date, time);
    return true;
}

bool parseInt(std::string_view text, int& value) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a non-empty text that is one whole number passes: "12a" fails.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

}  // namespace

int WindowYear(int year) {
    if (year >= 50 && year <= 99) return year + 1900;
    if (year >= 0 && year < 50) return year + 2000;
    return year;
}

TDateTime ApplyYearWindow(TDateTime value) {
    CivilDate d = DecodeDate(value);
    TDateTime date;
    if (!TryEncodeDate(WindowYear(d.year), d.month, d.day, date)) return value;
    return ComposeDateTime(date, value);
}

TDateTime GetCurrentDateTime() { return ApplyYearWindow(Now()); }

TDateTime TextToDate(std::string_view text) {
    // "00/01/2024" or a year written "0000" gives 0 before any parsing.
    if (IsBlank(text) || text == "0" || contains(text, "00/") || contains(text, "0000")) return 0;
    TDateTime value;
    // When the whole text is no date, the part before its first blank is tried alone, so
    // "31/12/2024 10:30" still gives the date; with no blank the result is 0.
    if (!TryStrToDate(text, value)) {
        std::string trimmed = TrimBlanks(text);
        size_t blank = trimmed.find(' ');
        if (blank == std::string::npos || blank == 0) return 0;
        if (!TryStrToDate(std::string_view(trimmed).substr(0, blank), value)) return 0;
    }
    TDateTime result;
    return windowed(text, value, result) ? result : 0;
}

TDateTime TextToDateTime(std::string_view text) {
    std::string trimmed = TrimBlanks(text);
    // The zero times are compared after trimming, so " 0:00 " also gives 0.
    if (IsBlank(text) || trimmed == "0:00" || trimmed == "0:0" || trimmed == "0" || contains(text, "00/") ||
        contains(text, "0000") || contains(text, ";"))
        return 0;
    TDateTime value;
    if (!TryStrToDateTime(text, value) && !TryStrToDate(text, value)) return 0;
    TDateTime result;
    return windowed(text, value, result) ? result : 0;
}

TDateTime ParsePartialDate(std::string_view text, int defaultDay, int defaultMonth) {
    if (IsBlank(text)) return 0;
    std::string date = TrimBlanks(text);
    std::string time;
    if (size_t blank = date.find(' '); blank != std::string::npos) {
        time = TrimBlanks(date.substr(blank + 1));
        date.resize(blank);
    }
    // This applies whatever month the day lands in: "3/2024" with defaults 29 and 2 gives 28
    // March.
    if (defaultDay == 29 && defaultMonth == 2) defaultDay = 28;
    std::string day, month, yearText;
    bool dayFilled = false;
    size_t first = date.find('/');
    size_t second = first == std::string::npos ? std::string::npos : date.find('/', first + 1);
    if (second != std::string::npos) {
        day = date.substr(0, first);
        month = date.substr(first + 1, second - first - 1);
        yearText = date.substr(second + 1);
    } else if (first != std::string::npos) {
        day = std::to_string(defaultDay);
        dayFilled = true;
        month = date.substr(0, first);
        yearText = date.substr(first + 1);
    } else {
        day = std::to_string(defaultDay);
        dayFilled = true;
        month = std::to_string(defaultMonth);
        yearText = date;
    }
    int year = 0;
    // An unreadable year counts as 0, which WindowYear turns into 2000. Years of one or two digits
    // are widened here, so the composed text spells them in full.
    if (!parseInt(yearText, year)) year = 0;
    year = WindowYear(year);
    // A day taken from the defaults must exist in the month it lands in:
    // "4/2024" read on the 31st is 30 April, not an invalid date.
    int monthNumber = 0;
    // When the month is not a number from 1 to 12, the day stays as filled and the later parse
    // decides.
    if (dayFilled && parseInt(month, monthNumber) && monthNumber >= 1 && monthNumber <= 12) {
        int last = DaysInMonth(year, monthNumber);
        if (defaultDay > last) day = std::to_string(last);
    }
    std::string composed = day + "/" + month + "/" + std::to_string(year);
    // The time sends the whole composed text through TextToDateTime, so its rejection of ";"
    // applies to the time too.
    if (!time.empty() && !IsBlank(time)) return TextToDateTime(composed + " " + time);
    return TextToDate(composed);
}

}  // namespace foundation
