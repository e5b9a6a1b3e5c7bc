#pragma once
// The Pascal run-time conversions the framework relies on, locale-independent:
// Format, FloatToStr, FloatToStrF, FormatFloat, FormatDateTime, StrToDate,
// StrToTime, StrToDateTime, and the date arithmetic under them (TDateTime is
// the number of days since 30 December 1899, the time of day its fraction).
//
// Format texts come from users and files. Every fault in one (an unknown
// directive, a missing or mistyped argument, a bad index or width) raises
// FormatError, the counterpart of Pascal's EConvertError, with the run time's
// own message; nothing is ever passed to printf.
//
// All conversions read the one process-wide FormatSettings (decimal and
// thousand separators, short date format, currency...), which tests may
// change; the clock hook makes "today" injectable.
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

using TDateTime = double;

// Raised for a bad format text or an unconvertible value (Pascal's EConvertError).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The conversion settings. '\0' as thousand separator means none.
struct FormatSettings {
    char decimalSeparator = '.';
    char thousandSeparator = ',';
    char dateSeparator = '/';
    char timeSeparator = ':';
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int currencyFormat = 1;
    // 0..15, the run time's negative currency layouts; 5 is "-1$".
    int negCurrFormat = 5;
    int currencyDecimals = 2;
    std::string currencyString = "$";
    std::string shortDateFormat = "dd/mm/yyyy";
    std::string longDateFormat = "dd\" \"mmmm\" \"yyyy";
    std::string shortTimeFormat = "hh:nn";
    std::string longTimeFormat = "hh:nn:ss";
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
    std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> longMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // Two-digit years read by StrToDate fall within this many years before
    // the current year and 100 minus it after.
    int twoDigitYearCenturyWindow = 50;
};

// The settings in force (process-wide; the UI thread's).
FormatSettings& formatSettings();
// Back to the defaults above.
void resetFormatSettings();

// Restores the settings it found when it goes (for tests).
class ScopedFormatSettings {
public:
    ScopedFormatSettings();
    ~ScopedFormatSettings();
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    FormatSettings saved_;
};

// ---- Format ---------------------------------------------------------------

// One argument of Format: a 32-bit integer (Pascal Integer), a 64-bit integer
// (Int64), a double, a text or a pointer.
class FormatArg {
public:
    enum class Kind { Int32, Int64, Double, Text, Pointer };

    FormatArg(int v) : kind_(Kind::Int32), int_(v) {}
    FormatArg(unsigned v) : kind_(Kind::Int64), int_(v) {}
    FormatArg(long v) : kind_(Kind::Int64), int_(v) {}
    FormatArg(long long v) : kind_(Kind::Int64), int_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::Int64), int_(static_cast<std::int64_t>(v)) {}
    FormatArg(unsigned long long v) : kind_(Kind::Int64), int_(static_cast<std::int64_t>(v)) {}
    FormatArg(double v) : kind_(Kind::Double), double_(v) {}
    FormatArg(float v) : kind_(Kind::Double), double_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), text_(v ? v : "") {}
    FormatArg(std::string v) : kind_(Kind::Text), text_(std::move(v)) {}
    FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const void* v) : kind_(Kind::Pointer), pointer_(reinterpret_cast<std::uintptr_t>(v)) {}
    static FormatArg pointer(std::uintptr_t address) {
        FormatArg a(nullptr_tag{});
        a.pointer_ = address;
        return a;
    }

    Kind kind() const { return kind_; }
    std::int64_t asInteger() const { return int_; }
    double asDouble() const { return double_; }
    const std::string& asText() const { return text_; }
    std::uintptr_t asPointer() const { return pointer_; }

private:
    struct nullptr_tag {};
    explicit FormatArg(nullptr_tag) : kind_(Kind::Pointer) {}
    Kind kind_;
    std::int64_t int_ = 0;
    double double_ = 0;
    std::string text_;
    std::uintptr_t pointer_ = 0;
};

// Width and precision above this are refused: a format text must not be able
// to make the program build a text of gigabytes.
constexpr long kMaxFormatWidth = 1000000;

// Pascal's Format: "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision may be "*" (taken from the next argument) and
// type is one of d u e f g n m p s x (either case); "%%" is a percent sign.
// e and g without a precision use 15 significant digits. p prints 8 hex
// digits (16 when the address does not fit in 32 bits).
// Throws FormatError on a bad directive or argument.
std::string Format(std::string_view format, const std::vector<FormatArg>& args);

// ---- Floating point ---------------------------------------------------------

enum class FloatFormat { General, Exponent, Fixed, Number, Currency };

// General form with 15 significant digits ("0.1", "1E20", "0.000015", "1E-10").
std::string FloatToStr(double value);
// Pascal's FloatToStrF (precision -1 means the most digits, 17).
std::string FloatToStrF(double value, FloatFormat format, int precision, int digits);
// Pascal's FormatFloat: up to three ";"-separated sections (positive,
// negative, zero), placeholders "0" and "#", ".", ",", "E+" "E-" "e+" "e-",
// quoted literals in ' or ". Throws FormatError for more than four sections.
std::string FormatFloat(std::string_view format, double value);

// ---- Dates and times ----------------------------------------------------------

struct CivilDate {
    int year = 0, month = 0, day = 0;
};
struct CivilTime {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);  // FormatError when invalid
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);  // FormatError when invalid
// Date part; year 0 for dates before 1 January 0001.
CivilDate DecodeDate(TDateTime value);
// Time of day rounded to the millisecond.
CivilTime DecodeTime(TDateTime value);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
// The date of `date` with the time of day of `time` (also for dates before 1899).
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The clock: local date and time now. Tests install a fixed one.
using ClockHook = std::function<TDateTime()>;
void setClockHook(ClockHook hook);  // empty restores the system clock
TDateTime Now();
TDateTime Today();  // Now() without its time of day

// Pascal's FormatDateTime (d dd ddd dddd ddddd dddddd, m.., yy yyyy, h hh,
// n nn, s ss, z zzz, t tt, c, f, am/pm, a/p, ampm, "/" ":" from the settings,
// quoted literals). Throws FormatError for an "a" that starts no am/pm token.
std::string FormatDateTime(std::string_view format, TDateTime value);

// Dates in the short date format's day/month/year order, with the date
// separator; a missing year is this year, a two-digit year falls in the
// settings' century window. Try* never throw.
bool TryStrToDate(std::string_view text, TDateTime& result);
TDateTime StrToDate(std::string_view text);  // FormatError when invalid
bool TryStrToTime(std::string_view text, TDateTime& result);
TDateTime StrToTime(std::string_view text);
bool TryStrToDateTime(std::string_view text, TDateTime& result);
TDateTime StrToDateTime(std::string_view text);
// The same readings under the given settings instead of those in force.
bool TryStrToDate(std::string_view text, TDateTime& result, const FormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& result, const FormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& result, const FormatSettings& settings);

}  // namespace foundation
