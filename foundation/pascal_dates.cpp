// The date and time half of the Pascal conversions (see pascal_format.h):
// the calendar arithmetic of TDateTime, the clock, FormatDateTime and the
// StrToDate / StrToTime / StrToDateTime readers with the run time's rules.
#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "foundation/pascal_format.h"
#include "platform/text1252.h"

namespace foundation {

namespace {

// Days from 1 January 0001 to 30 December 1899.
constexpr std::int64_t kDateDelta = 693594;
constexpr double kMSecsPerDay = 86400000.0;
constexpr double kMaxDateTime = 2958465.99999999;

ClockHook& clockHook() {
    static ClockHook hook;
    return hook;
}

char upper(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (static_cast<unsigned char>(c) < 0x80) return c;
    return static_cast<char>(platform::upperChar(static_cast<unsigned char>(c)));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive "text at p starts with word".
bool startsWithNoCase(std::string_view text, size_t p, std::string_view word) {
    if (text.size() - p < word.size()) return false;
    return platform::sameTextNoCase(text.substr(p, word.size()), word);
}

// Milliseconds of the time of day, rounded as the run time does.
std::uint32_t timeOfDayMs(TDateTime value) {
    double d = value * kMSecsPerDay;
    d = d < 0 ? d - 0.5 : d + 0.5;
    double t = std::trunc(d);
    if (!std::isfinite(t) || std::fabs(t) > 9.0e18) return 0;
    std::int64_t ms = static_cast<std::int64_t>(t);
    if (ms < 0) ms = -ms;
    return static_cast<std::uint32_t>(ms % 86400000);
}

// The text of a date being built: held on the stack while it is short, so
// that a date costs one allocation, for its result.
class TextBuilder {
public:
    void push_back(char c) {
        if (!spilled_ && size_ < kInline) {
            inline_[size_++] = c;
        } else {
            spill(std::string_view(&c, 1));
        }
    }
    void append(std::string_view text) {
        if (!spilled_ && size_ + text.size() <= kInline) {
            // The pieces are a few characters long: a plain loop beats a call.
            for (char c : text) inline_[size_++] = c;
        } else {
            spill(text);
        }
    }
    TextBuilder& operator+=(char c) {
        push_back(c);
        return *this;
    }
    TextBuilder& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    std::string str() const { return spilled_ ? heap_ : std::string(inline_, size_); }

private:
    static constexpr size_t kInline = 64;
    void spill(std::string_view text) {
        if (!spilled_) {
            heap_.assign(inline_, size_);
            spilled_ = true;
        }
        heap_.append(text);
    }
    char inline_[kInline];
    size_t size_ = 0;
    bool spilled_ = false;
    std::string heap_;
};

// The number's digits after as many zeros as make `digits` characters.
void appendZeroPadded(TextBuilder& out, int value, int digits) {
    char buffer[16];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    unsigned u = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (value < 0) *--p = '-';
    for (auto length = static_cast<int>(end - p); length < digits; ++length) out.push_back('0');
    out.append(std::string_view(p, static_cast<size_t>(end - p)));
}

class DateTimeWriter {
public:
    DateTimeWriter(TDateTime value, const FormatSettings& fs) : fs_(fs), value_(value) {
        CivilDate d = DecodeDate(value);
        year_ = d.year;
        month_ = d.month;
        day_ = d.day;
        CivilTime t = DecodeTime(value);
        hour_ = t.hour;
        minute_ = t.minute;
        second_ = t.second;
        millisecond_ = t.millisecond;
    }

    TextBuilder out;

    void store(std::string_view format, int nesting, bool timeFlag) {
        if (nesting > 1) return;
        const size_t end = format.size();
        // A 12-hour clock when an unquoted am/pm token appears anywhere.
        bool clock12 = false;
        for (size_t p = 0; p < end; ++p) {
            char c = format[p];
            if (c == '\'' || c == '"') {
                ++p;
                while (p < end && format[p] != c) ++p;
            } else if (c == 'A' || c == 'a') {
                if (startsWithNoCase(format, p, "A/P") || startsWithNoCase(format, p, "AMPM") ||
                    startsWithNoCase(format, p, "AM/PM")) {
                    clock12 = true;
                    break;
                }
            }
        }
        char lastToken = ' ';
        size_t cur = 0;
        while (cur < end) {
            char token = upper(format[cur]);
            size_t count = 1;
            size_t p = cur + 1;
            switch (token) {
                case '\'':
                case '"': {
                    while (p < end && format[p] != token) ++p;
                    ++p;
                    count = p - cur;
                    size_t n = count >= 2 ? count - 2 : 0;
                    out.append(format.substr(cur + 1, std::min(n, end - cur - 1)));
                    break;
                }
                case 'A':
                    if (startsWithNoCase(format, cur, "AMPM")) {
                        count = 4;
                        out += hour_ < 12 ? fs_.timeAMString : fs_.timePMString;
                    } else if (startsWithNoCase(format, cur, "AM/PM")) {
                        count = 5;
                        out.append(format.substr(hour_ < 12 ? cur : cur + 3, 2));
                    } else if (startsWithNoCase(format, cur, "A/P")) {
                        count = 3;
                        out += format[hour_ < 12 ? cur : cur + 2];
                    } else {
                        throw FormatError("Illegal character in format string");
                    }
                    break;
                case '/':
                    out += fs_.dateSeparator;
                    break;
                case ':':
                    out += fs_.timeSeparator;
                    break;
                case ' ':
                case 'C':
                case 'D':
                case 'H':
                case 'M':
                case 'N':
                case 'S':
                case 'T':
                case 'Y':
                case 'Z':
                case 'F': {
                    while (p < end && upper(format[p]) == token) ++p;
                    count = p - cur;
                    field(token, count, format.substr(cur, count), nesting, timeFlag, clock12, lastToken);
                    lastToken = token;
                    break;
                }
                default:
                    out += token;
                    break;
            }
            cur += count;
        }
    }

private:
    void field(char token, size_t count, std::string_view text, int nesting, bool timeFlag, bool clock12,
               char lastToken) {
        switch (token) {
            case ' ':
                out.append(text);
                break;
            case 'Y':
                count > 2 ? appendZeroPadded(out, year_, 4) : appendZeroPadded(out, year_ % 100, 2);
                break;
            case 'M':
                if (lastToken == 'H' || timeFlag) {
                    appendZeroPadded(out, minute_, count == 1 ? 0 : 2);
                } else if (count <= 2) {
                    appendZeroPadded(out, month_, count == 1 ? 0 : 2);
                } else if (month_ >= 1 && month_ <= 12) {
                    out += count == 3 ? fs_.shortMonthNames[month_ - 1] : fs_.longMonthNames[month_ - 1];
                }
                break;
            case 'D':
                if (count <= 2) {
                    appendZeroPadded(out, day_, count == 1 ? 0 : 2);
                } else if (count == 3) {
                    out += fs_.shortDayNames[DayOfWeek(value_) - 1];
                } else if (count == 4) {
                    out += fs_.longDayNames[DayOfWeek(value_) - 1];
                } else if (count == 5) {
                    store(fs_.shortDateFormat, nesting + 1, false);
                } else {
                    store(fs_.longDateFormat, nesting + 1, false);
                }
                break;
            case 'H': {
                int h = hour_;
                if (clock12) {
                    h = hour_ % 12;
                    if (h == 0) h = 12;
                }
                appendZeroPadded(out, h, count == 1 ? 0 : 2);
                break;
            }
            case 'N':
                appendZeroPadded(out, minute_, count == 1 ? 0 : 2);
                break;
            case 'S':
                appendZeroPadded(out, second_, count == 1 ? 0 : 2);
                break;
            case 'Z':
                appendZeroPadded(out, millisecond_, count == 1 ? 0 : 3);
                break;
            case 'T':
                store(count == 1 ? fs_.shortTimeFormat : fs_.longTimeFormat, nesting + 1, true);
                break;
            case 'C':
                store(fs_.shortDateFormat, nesting + 1, false);
                if (hour_ != 0 || minute_ != 0 || second_ != 0) {
                    out += ' ';
                    store(fs_.longTimeFormat, nesting + 1, true);
                }
                break;
            case 'F':
                store(fs_.shortDateFormat, nesting + 1, false);
                out += ' ';
                store(fs_.longTimeFormat, nesting + 1, true);
                break;
            default:
                break;
        }
    }

    const FormatSettings& fs_;
    TDateTime value_;  // the day of the week is worked out only when shown
    int year_, month_, day_;
    int hour_, minute_, second_, millisecond_;
};

// The run time's date reader: the error text, empty on success.
std::string readDate(std::string_view s, TDateTime& result) {
    result = 0;
    const FormatSettings& fs = formatSettings();
    size_t len = s.size();
    while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\b' || s[len - 1] == '\t' || s[len - 1] == '\n' ||
                       s[len - 1] == '\f' || s[len - 1] == '\r'))
        --len;
    const std::string invalid = "\"" + std::string(s) + "\" is not a valid date format";
    if (len == 0) return "\"\" is not a valid date format";
    const char separator = fs.dateSeparator;
    // Order of day, month and year in the short date format.
    int yp = 0, mp = 0, dp = 0, which = 0;
    for (size_t i = 0; i < fs.shortDateFormat.size() && which < 3; ++i) {
        char c = upper(fs.shortDateFormat[i]);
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
        if (c == separator || (i == len - 1 && isDigit(c))) {
            ++n;
            if (n > 3) return invalid;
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

bool readTime(std::string_view s, TDateTime& result) {
    result = 0;
    const FormatSettings& fs = formatSettings();
    const char separator = fs.timeSeparator;
    const char ds = fs.decimalSeparator;
    const size_t len = s.size();
    enum { None, Am, Pm } ampm = None;
    int values[4] = {0, 0, 0, 0};
    int timeIndex = 0;
    bool msecPending = false;
    size_t cur = 0;
    while (cur < len && s[cur] == ' ') ++cur;
    if (cur + 1 > len || s[cur] == separator || s[cur] == ds) return false;
    bool digitPending = isDigit(s[cur]);
    while (cur < len) {
        char c = s[cur];
        if (isDigit(c)) {
            if (!digitPending || timeIndex > 3) return false;
            long first = c != '0' ? static_cast<long>(cur) : -1;
            while (cur + 1 < len && isDigit(s[cur + 1])) {
                if (first == -1 && s[cur] != '0') first = static_cast<long>(cur);
                ++cur;
            }
            if (first == -1) first = static_cast<long>(cur);
            long elemLen = 1 + static_cast<long>(cur) - first;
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
            if (digitPending || timeIndex > 2) return false;
            digitPending = true;
            msecPending = false;
        } else if (c == ds) {
            if (digitPending || msecPending || timeIndex != 3) return false;
            digitPending = true;
            msecPending = true;
        } else {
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
            if (timeIndex == 0) {
                digitPending = true;
            } else {
                timeIndex = 4;
                digitPending = false;
            }
        }
        ++cur;
    }
    if (timeIndex == 0 || (ampm != None && (values[0] > 12 || values[0] == 0)) || digitPending) return false;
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
    date += date > 0 ? 1.0 / (kMSecsPerDay * 2) : -1.0 / (kMSecsPerDay * 2);
    if (date > kMaxDateTime) date = kMaxDateTime;
    std::int64_t j = ((static_cast<std::int64_t>(std::trunc(date)) + 693900) << 2) - 1;
    std::int64_t ly = j / 146097;
    j -= 146097 * ly;
    std::int64_t ld = j >> 2;
    j = ((ld << 2) + 3) / 1461;
    ld = ((ld << 2) + 7 - 1461 * j) >> 2;
    std::int64_t lm = (5 * ld - 3) / 153;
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
    double t = std::trunc(value);
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return 1;
    int r = 1 + static_cast<int>((static_cast<std::int64_t>(t) - 1) % 7);
    if (r <= 0) r += 7;
    return r;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    double f = std::fabs(time - std::trunc(time));
    return date < 0 ? std::trunc(date) - f : std::trunc(date) + f;
}

void setClockHook(ClockHook hook) { clockHook() = std::move(hook); }

TDateTime Now() {
    if (clockHook()) return clockHook()();
    QDateTime now = QDateTime::currentDateTime();
    QDate d = now.date();
    QTime t = now.time();
    TDateTime date = 0, time = 0;
    TryEncodeDate(d.year(), d.month(), d.day(), date);
    TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time);
    return ComposeDateTime(date, time);
}

TDateTime Today() { return std::trunc(Now()); }

std::string FormatDateTime(std::string_view format, TDateTime value) {
    const FormatSettings& fs = formatSettings();
    DateTimeWriter writer(value, fs);
    writer.store(format.empty() ? std::string_view("C") : format, 0, false);
    return writer.out.str();
}

bool TryStrToDate(std::string_view text, TDateTime& result) {
    if (text.empty()) return false;
    TDateTime r;
    if (!readDate(text, r).empty()) return false;
    result = r;
    return true;
}

TDateTime StrToDate(std::string_view text) {
    TDateTime r;
    std::string error = readDate(text, r);
    if (!error.empty()) throw FormatError(error);
    return r;
}

bool TryStrToTime(std::string_view text, TDateTime& result) {
    if (text.empty()) return false;
    TDateTime r;
    if (!readTime(text, r)) return false;
    result = r;
    return true;
}

TDateTime StrToTime(std::string_view text) {
    TDateTime r;
    if (!TryStrToTime(text, r)) throw FormatError("Invalid time format : \"" + std::string(text) + "\"");
    return r;
}

bool TryStrToDateTime(std::string_view text, TDateTime& result) {
    const FormatSettings& fs = formatSettings();
    size_t i = text.find(fs.timeSeparator);
    if (i == std::string_view::npos) return TryStrToDate(text, result);
    // The date ends at the last blank before the first time separator.
    long p = static_cast<long>(i);
    while (p >= 0 && text[p] != ' ') --p;
    if (p < 0) return TryStrToTime(text, result);
    TDateTime date, time;
    if (!TryStrToDate(text.substr(0, p), date)) return false;
    if (!TryStrToTime(text.substr(p + 1), time)) return false;
    result = ComposeDateTime(date, time);
    return true;
}

TDateTime StrToDateTime(std::string_view text) {
    TDateTime r;
    if (!TryStrToDateTime(text, r)) throw FormatError("\"" + std::string(text) + "\" is not a valid date and time");
    return r;
}

}  // namespace foundation
