// FormatDateTime's pattern writer. A pattern is read once into a list of
// steps (a field, a separator, a literal), kept in a small per-thread cache,
// and every value shown with it only runs the steps: a column of dates
// shown with one pattern does not read the pattern again for each cell.
//
// A step never holds a setting: separators, names, the am/pm texts and the
// patterns that "c", "t", "ddddd"... stand for are read from the settings
// when the step runs, so changing the settings needs no cache flush.
#include "foundation/date_pattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/base/text1252.h"

namespace foundation {

namespace {

char upper(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (static_cast<unsigned char>(c) < 0x80) return c;
    return static_cast<char>(platform::upperChar(static_cast<unsigned char>(c)));
}

// Case-insensitive "text at p starts with word".
bool startsWithNoCase(std::string_view text, size_t p, std::string_view word) {
    if (text.size() - p < word.size()) return false;
    return platform::sameTextNoCase(text.substr(p, word.size()), word);
}

// The text of a date being built: held on the stack while it is short, so
// that a date costs one allocation, for its result.
class TextBuilder {
public:
    TextBuilder() = default;
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void push_back(char c) {
        if (next_ < limit_) {
            *next_++ = c;
        } else {
            spill(std::string_view(&c, 1));
        }
    }
    void append(std::string_view text) {
        if (text.size() <= static_cast<size_t>(limit_ - next_)) {
            // The pieces are a few characters long: a plain loop beats a call.
            for (char c : text) *next_++ = c;
        } else {
            spill(text);
        }
    }
    // Two digits, the common case of every date shown.
    void appendTwoDigits(int value) {
        if (limit_ - next_ >= 2) {
            next_[0] = static_cast<char>('0' + value / 10);
            next_[1] = static_cast<char>('0' + value % 10);
            next_ += 2;
        } else {
            push_back(static_cast<char>('0' + value / 10));
            push_back(static_cast<char>('0' + value % 10));
        }
    }
    std::string str() const { return spilled_ ? heap_ : std::string(inline_, static_cast<size_t>(next_ - inline_)); }

private:
    static constexpr size_t kInline = 64;
    void spill(std::string_view text) {
        if (!spilled_) {
            heap_.assign(inline_, next_);
            spilled_ = true;
            limit_ = next_;  // every later piece takes the slow way
        }
        heap_.append(text);
    }
    char inline_[kInline];
    char* next_ = inline_;
    char* limit_ = inline_ + kInline;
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

// One step of a pattern.
struct Step {
    enum class Kind : std::uint8_t {
        Text,           // the pattern's characters [offset, offset + length)
        Char,           // one character, `letter`
        DateSeparator,
        TimeSeparator,
        Year4,
        Year2,
        Month,          // `width` digits at least
        Day,
        Hour,           // 24-hour clock
        Hour12,
        Minute,
        Second,
        Millisecond,
        MonthName,      // short when `width` is 3, long otherwise
        DayName,        // short when `width` is 3, long otherwise
        AmPmSetting,    // the settings' am or pm text
        AmPmText,       // "am"/"pm" as written at `offset`
        APText,         // "a" or "p" as written at `offset`
        ShortDate,      // a pattern of the settings
        LongDate,
        ShortTime,
        LongTime,
        DateAndTime,    // "c": the short date, the long time unless it is midnight
        FullDateTime,   // "f": the short date and the long time
    };
    Kind kind;
    std::uint8_t width = 0;
    char letter = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// A pattern read into its steps. `timeFlag` makes every "m" a minute, as in
// the settings' time patterns.
std::vector<Step> readPattern(std::string_view format, bool timeFlag) {
    using K = Step::Kind;
    std::vector<Step> steps;
    const size_t end = format.size();
    auto at = [](size_t p) { return static_cast<std::uint32_t>(p); };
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
                // An unclosed quote runs to the end of the pattern.
                while (p < end && format[p] != token) ++p;
                ++p;
                count = p - cur;
                size_t n = count >= 2 ? count - 2 : 0;
                steps.push_back({K::Text, 0, 0, at(cur + 1), at(std::min(n, end - cur - 1))});
                break;
            }
            case 'A':
                if (startsWithNoCase(format, cur, "AMPM")) {
                    count = 4;
                    steps.push_back({K::AmPmSetting});
                } else if (startsWithNoCase(format, cur, "AM/PM")) {
                    count = 5;
                    steps.push_back({K::AmPmText, 0, 0, at(cur)});
                } else if (startsWithNoCase(format, cur, "A/P")) {
                    count = 3;
                    steps.push_back({K::APText, 0, 0, at(cur)});
                } else {
                    throw FormatError("Illegal character in format string");
                }
                break;
            case '/':
                steps.push_back({K::DateSeparator});
                break;
            case ':':
                steps.push_back({K::TimeSeparator});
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
                const auto pad = static_cast<std::uint8_t>(count == 1 ? 0 : 2);
                switch (token) {
                    case ' ':
                        steps.push_back({K::Text, 0, 0, at(cur), at(count)});
                        break;
                    case 'Y':
                        steps.push_back({count > 2 ? K::Year4 : K::Year2});
                        break;
                    case 'M':
                        if (lastToken == 'H' || timeFlag) {
                            steps.push_back({K::Minute, pad});
                        } else if (count <= 2) {
                            steps.push_back({K::Month, pad});
                        } else {
                            steps.push_back({K::MonthName, static_cast<std::uint8_t>(count == 3 ? 3 : 4)});
                        }
                        break;
                    case 'D':
                        if (count <= 2) {
                            steps.push_back({K::Day, pad});
                        } else if (count <= 4) {
                            steps.push_back({K::DayName, static_cast<std::uint8_t>(count)});
                        } else {
                            steps.push_back({count == 5 ? K::ShortDate : K::LongDate});
                        }
                        break;
                    case 'H':
                        steps.push_back({clock12 ? K::Hour12 : K::Hour, pad});
                        break;
                    case 'N':
                        steps.push_back({K::Minute, pad});
                        break;
                    case 'S':
                        steps.push_back({K::Second, pad});
                        break;
                    case 'Z':
                        steps.push_back({K::Millisecond, static_cast<std::uint8_t>(count == 1 ? 0 : 3)});
                        break;
                    case 'T':
                        steps.push_back({count == 1 ? K::ShortTime : K::LongTime});
                        break;
                    case 'C':
                        steps.push_back({K::DateAndTime});
                        break;
                    default:  // 'F'
                        steps.push_back({K::FullDateTime});
                        break;
                }
                lastToken = token;
                break;
            }
            default:
                // Any other character stands for itself, in capitals.
                steps.push_back({K::Char, 0, token});
                break;
        }
        cur += count;
    }
    return steps;
}

// A pattern read into its steps, in the per-thread cache of the last few
// patterns read: a grid shows a few patterns over and over.
struct CachedPattern {
    std::string pattern;
    bool timeFlag = false;
    bool used = false;
    int runs = 0;  // writers running these steps: the entry is not reused meanwhile
    std::vector<Step> steps;
};

CachedPattern& cachedPattern(std::string_view format, bool timeFlag) {
    thread_local std::array<CachedPattern, 8> cache;
    thread_local size_t nextSlot = 0;
    for (CachedPattern& e : cache)
        if (e.used && e.timeFlag == timeFlag && e.pattern == format) return e;
    // Reading may throw; a slot is only taken once the steps are known. A
    // pattern names others one level deep, so at most two entries run at once.
    std::vector<Step> steps = readPattern(format, timeFlag);
    while (cache[nextSlot].runs > 0) nextSlot = (nextSlot + 1) % cache.size();
    CachedPattern& slot = cache[nextSlot];
    nextSlot = (nextSlot + 1) % cache.size();
    slot.pattern.assign(format);
    slot.timeFlag = timeFlag;
    slot.steps = std::move(steps);
    slot.used = true;
    return slot;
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

    // Patterns name other patterns ("c", "ddddd"...) one level deep only.
    void write(std::string_view format, int nesting, bool timeFlag) {
        if (nesting > 1) return;
        CachedPattern& entry = cachedPattern(format, timeFlag);
        ++entry.runs;
        struct Release {
            CachedPattern& entry;
            ~Release() { --entry.runs; }
        } release{entry};
        for (const Step& step : entry.steps) run(step, format, nesting);
    }

private:
    // A field of `width` digits at least (0: as many as it takes). Two
    // digits, the days, months, hours, minutes and seconds of every date
    // shown, are written straight away.
    void field(int value, int width) {
        if (width == 2 && value >= 0 && value < 100) {
            out.appendTwoDigits(value);
        } else {
            appendZeroPadded(out, value, width);
        }
    }

    void run(const Step& step, std::string_view format, int nesting) {
        using K = Step::Kind;
        switch (step.kind) {
            case K::Text:
                out.append(format.substr(step.offset, step.length));
                break;
            case K::Char:
                out.push_back(step.letter);
                break;
            case K::DateSeparator:
                out.push_back(fs_.dateSeparator);
                break;
            case K::TimeSeparator:
                out.push_back(fs_.timeSeparator);
                break;
            case K::Year4:
                appendZeroPadded(out, year_, 4);
                break;
            case K::Year2:
                field(year_ % 100, 2);
                break;
            case K::Month:
                field(month_, step.width);
                break;
            case K::Day:
                field(day_, step.width);
                break;
            case K::Hour:
                field(hour_, step.width);
                break;
            case K::Hour12: {
                int h = hour_ % 12;
                field(h == 0 ? 12 : h, step.width);
                break;
            }
            case K::Minute:
                field(minute_, step.width);
                break;
            case K::Second:
                field(second_, step.width);
                break;
            case K::Millisecond:
                field(millisecond_, step.width);
                break;
            case K::MonthName:
                if (month_ >= 1 && month_ <= 12)
                    out.append(step.width == 3 ? fs_.shortMonthNames[month_ - 1] : fs_.longMonthNames[month_ - 1]);
                break;
            case K::DayName:
                out.append(step.width == 3 ? fs_.shortDayNames[DayOfWeek(value_) - 1]
                                           : fs_.longDayNames[DayOfWeek(value_) - 1]);
                break;
            case K::AmPmSetting:
                out.append(hour_ < 12 ? fs_.timeAMString : fs_.timePMString);
                break;
            case K::AmPmText:
                out.append(format.substr(hour_ < 12 ? step.offset : step.offset + 3, 2));
                break;
            case K::APText:
                out.push_back(format[hour_ < 12 ? step.offset : step.offset + 2]);
                break;
            case K::ShortDate:
                write(fs_.shortDateFormat, nesting + 1, false);
                break;
            case K::LongDate:
                write(fs_.longDateFormat, nesting + 1, false);
                break;
            case K::ShortTime:
                write(fs_.shortTimeFormat, nesting + 1, true);
                break;
            case K::LongTime:
                write(fs_.longTimeFormat, nesting + 1, true);
                break;
            case K::DateAndTime:
                write(fs_.shortDateFormat, nesting + 1, false);
                if (hour_ != 0 || minute_ != 0 || second_ != 0) {
                    out.push_back(' ');
                    write(fs_.longTimeFormat, nesting + 1, true);
                }
                break;
            case K::FullDateTime:
                write(fs_.shortDateFormat, nesting + 1, false);
                out.push_back(' ');
                write(fs_.longTimeFormat, nesting + 1, true);
                break;
        }
    }

    const FormatSettings& fs_;
    TDateTime value_;  // the day of the week is worked out only when shown
    int year_, month_, day_;
    int hour_, minute_, second_, millisecond_;
};

}  // namespace

std::string WriteDatePattern(std::string_view format, TDateTime value, const FormatSettings& settings) {
    DateTimeWriter writer(value, settings);
    writer.write(format, 0, false);
    return writer.out.str();
}

}  // namespace foundation
