/*
 * Answers the date and time built-ins of the general family from one table keyed by name.
 * CallDateBuiltin passes the call's name to CallFromTable, which picks a row and runs its handler.
 * Each handler reads its arguments from the call and answers in one of two places. In every row
 * marked true the handler fills the text result entrada, and in every row marked false it fills
 * the number result retorno. Dates given as text are read while a ScopedFormatSettings holds a
 * temporary pattern, and numbers are checked against the decodable range before they are split.
 */
#include "script/date_builtins.h"

#include <cmath>

#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/translation.h"

namespace script {
namespace {

using foundation::TDateTime;

// The range of dates the run time decodes (years 1 .. 9999).
constexpr double kFirstDate = -693593.0;
constexpr double kPastLastDate = 2958466.0;

// NaN and infinities fail the isfinite test before the range comparisons. The upper bound is
// exclusive.
bool decodable(double v) { return std::isfinite(v) && v >= kFirstDate && v < kPastLastDate; }

// A date typed as day/month/year, whatever the system's order; 0 when it is none.
TDateTime dayMonthYear(const std::string& text) {
    // keep is held for the whole parse, so the forced d/m/y pattern applies only while TextToDate
    // runs.
    foundation::ScopedFormatSettings keep;
    foundation::formatSettings().shortDateFormat = "d/m/y";
    return foundation::TextToDate(text);
}

void datePart(BuiltinCall& c) {
    // Only a call with exactly one argument parses that text day first. With no argument, any
    // other count, or text that is not a date, the date stays 0 and the current moment is used.
    TDateTime date = c.np == 1 ? dayMonthYear(c.arg(1)) : 0;
    if (date == 0) date = foundation::Now();
    foundation::CivilDate d = foundation::DecodeDate(date);
    int value = 0;
    const std::string& n = c.nome;
    // Any name other than DIA, MES or ANO reaches the last branch, which answers the number of
    // days in the decoded month. In the table those names are ULTIMODIA and LASTDAY.
    if (n == "DIA") value = d.day;
    else if (n == "MES") value = d.month;
    else if (n == "ANO") value = d.year;
    else value = foundation::DaysInMonth(d.year, d.month);  // the last of 31, 30, 29, 28 that exists
    c.entrada = std::to_string(value);
}

void partOfNumber(BuiltinCall& c) {
    double v = c.numberArg(1);
    // A number outside the decodable range answers 0 and is never handed to the decoders.
    if (!decodable(v)) {
        c.retorno = 0;
        return;
    }
    const std::string& n = c.nome;
    if (n == "DAY" || n == "MONTH" || n == "YEAR") {
        foundation::CivilDate d = foundation::DecodeDate(v);
        c.retorno = n == "DAY" ? d.day : n == "MONTH" ? d.month : d.year;
    } else if (n == "WEEKDAY") {
        c.retorno = foundation::DayOfWeek(v);
    } else {
        // HOUR, MINUTE and SECOND all reach this branch, and any name that is not HOUR or MINUTE
        // gets the seconds.
        foundation::CivilTime t = foundation::DecodeTime(v);
        c.retorno = n == "HOUR" ? t.hour : n == "MINUTE" ? t.minute : t.second;
    }
}

void stringToTime(BuiltinCall& c) {
    // For this call, dates are read with the system's date pattern and times with a fixed
    // hours:minutes:seconds pattern.
    foundation::ScopedFormatSettings keep;
    foundation::formatSettings().shortDateFormat = foundation::GetDateFormatPattern();
    foundation::formatSettings().shortTimeFormat = "hh:nn:ss";
    c.retorno = 0;
    std::string text = c.arg(1);
    if (text.empty()) return;
    TDateTime v = 0;
    // Text is tried as a bare date first only when it has no colon. Text with a colon goes
    // straight to the fallbacks below.
    if (text.find(':') == std::string::npos) v = foundation::TextToDate(text);
    // When no date came out, the fallbacks run in order: a pure time, then a date, then a combined
    // date and time. Only the last result is kept unconditionally, so 0 can remain.
    if (v == 0) {
        TDateTime t;
        if (foundation::TryStrToTime(text, t)) v = t;
        else if ((v = foundation::TextToDate(text)) == 0) v = foundation::TextToDateTime(text);
    }
    c.retorno = v;
}

void dateAdd(BuiltinCall& c) {
    // The date is argument 3, read day first. A date that cannot be read leaves an empty text.
    TDateTime date = dayMonthYear(c.arg(3));
    if (date == 0) {
        c.entrada.clear();
        return;
    }
    // The interval is argument 1: compiled scripts fill no slot 1, and the
    // formula callers' slot 1 holds the same text.
    std::string interval = foundation::FoldUpper(c.arg(1));
    // Only the first letter of the interval counts. Empty and D add days, M adds months, and any
    // other letter formats the date unchanged.
    char kind = interval.empty() ? 'D' : interval[0];
    std::int32_t count = c.intArg(2, 0);
    if (kind == 'D') {
        date += count;
    } else if (kind == 'M') {
        foundation::CivilDate d = foundation::DecodeDate(date);
        // Months are counted from year 0, so the carry into years takes one division. For example,
        // 31 January 2023 plus 1 gives months 2023*12+0+1 = 24277. That yields year 2023 and month
        // 2, so EncodeDate is asked for 31 February.
        std::int64_t months = std::int64_t{d.year} * 12 + (d.month - 1) + count;
        // For negative totals, (months - 11) / 12 rounds downward. So months -1 gives year -1 and
        // month 12, rather than year 0 and month 0.
        auto year = static_cast<int>(months >= 0 ? months / 12 : (months - 11) / 12);
        int month = static_cast<int>(months - std::int64_t{year} * 12) + 1;
        date = foundation::EncodeDate(year, month, d.day);  // a day the month lacks raises
    }
    c.entrada = foundation::FormatDateTime(foundation::GetDateFormatPattern(), date);
}

const FunctionTable& rows() {
    static const FunctionTable table = {
        {"DIA", {true, datePart}},           {"MES", {true, datePart}},         {"ANO", {true, datePart}},
        {"ULTIMODIA", {true, datePart}},     {"LASTDAY", {true, datePart}},
        {"NOW", {false, [](BuiltinCall& c) { c.retorno = foundation::Now(); }}},
        {"TIME",
         {false,
          [](BuiltinCall& c) {
              double now = foundation::Now();
              // TIME keeps only the fraction of the current moment, and DATE below keeps only its
              // whole days.
              c.retorno = now - std::trunc(now);
          }}},
        {"DATE", {false, [](BuiltinCall& c) { c.retorno = std::trunc(foundation::Now()); }}},
        {"DAY", {false, partOfNumber}},     {"MONTH", {false, partOfNumber}},   {"YEAR", {false, partOfNumber}},
        {"HOUR", {false, partOfNumber}},    {"MINUTE", {false, partOfNumber}},  {"SECOND", {false, partOfNumber}},
        {"WEEKDAY", {false, partOfNumber}},
        {"HOJE",
         {true,
          [](BuiltinCall& c) {
              c.entrada = foundation::FormatDateTime(foundation::GetDateFormatPattern(), foundation::Now());
          }}},
        {"HORA", {true, [](BuiltinCall& c) { c.entrada = foundation::FormatDateTime("hh:nn:ss", foundation::Now()); }}},
        {"DATETONUMBER",
         {false,
          [](BuiltinCall& c) {
              // The arguments run day, month, year. Only a call with exactly three arguments gives
              // a date; any other count gives 0.
              c.retorno = c.np == 3 ? foundation::EncodeDate(c.intArg(3, 2003), c.intArg(2, 1), c.intArg(1, 1)) : 0;
          }}},
        {"TIMETONUMBER",
         {false,
          [](BuiltinCall& c) {
              // Only a call with exactly four arguments gives a time fraction; any other count
              // gives 0.
              c.retorno = c.np == 4 ? foundation::EncodeTime(c.intArg(1, 0), c.intArg(2, 0), c.intArg(3, 0),
                                                             c.intArg(4, 0))
                                    : 0;
          }}},
        {"STRTOTIME", {false, stringToTime}},
        {"TIMETOSTR",
         {true,
          [](BuiltinCall& c) {
              double v = c.numberArg(1);
              // A value that cannot be decoded gives empty text instead of a formatted time.
              c.entrada = decodable(v) ? foundation::FormatDateTime("hh:nn:ss", v) : std::string();
          }}},
        {"DATEADD", {true, dateAdd}},
    };
    return table;
}

}  // namespace

bool CallDateBuiltin(BuiltinCall& call) {
    return CallFromTable(rows(), call.nome, call);
}

}  // namespace script
