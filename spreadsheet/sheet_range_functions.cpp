// The functions of cell formulas that work on cell ranges (sum, average,
// count, extremes, deviation, Student factor, accumulation, item counting),
// the display words GRAFICO, CASO and COMBO, and the application's own
// functions through OnFuncao. Each call is replaced by its result text
// before the formula component sees the formula.
#include <cmath>
#include <cstring>

#include "foundation/general_utils.h"
#include "foundation/statistics.h"
#include "foundation/text_scan.h"
#include "foundation/tolerant_number.h"
#include "script/cell_formats.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

// The confidence level of TSTUD, in percent.
constexpr double kStudentLevel = 95.45;

// The statistics, each with its Portuguese and English name.
enum class Statistic { Sum, Average, Count, Max, Min, Range, StdDev, Student, MaxAbs, Accumulated, None };

// Exact, case-sensitive match against both the Portuguese and the English name. TSTUD and MAXABS
// are the same in both languages.
Statistic statisticOf(std::string_view word) {
    struct Entry {
        const char* pt;
        const char* en;
        Statistic s;
    };
    static const Entry kEntries[] = {
        {"SOMA", "SUM", Statistic::Sum},          {"MEDIA", "AVERAGE", Statistic::Average},
        {"CONTA", "COUNT", Statistic::Count},     {"MAXIMO", "HIGHER", Statistic::Max},
        {"MINIMO", "LOWER", Statistic::Min},      {"AMPLITUDE", "RANGE", Statistic::Range},
        {"DESVPAD", "SDEV", Statistic::StdDev},   {"TSTUD", "TSTUD", Statistic::Student},
        {"MAXABS", "MAXABS", Statistic::MaxAbs},  {"ACUMULADO", "ACCUMULATED", Statistic::Accumulated},
    };
    for (const Entry& e : kEntries)
        if (word == e.pt || word == e.en) return e.s;
    return Statistic::None;
}

// Appends one range, growing the count by one.
void addRange(foundation::TIMem32& list, const CellRange& range) {
    list.SetCount(list.count + 1);
    *list.Item<CellRange>(list.count - 1) = range;
}

// Must be called before a list is used, so Item<CellRange> indexes in CellRange-sized steps.
void initRangeList(foundation::TIMem32& list) {
    list.elementSize = sizeof(CellRange);
    list.growthStep = 2;
}

}  // namespace

bool TLGEX::isRangeStatistic(std::string_view word) { return statisticOf(word) != Statistic::None; }

// ---- Range lists and the application's functions ------------------------------------

bool TLGEX::ParseRangeList(const std::string& formula, std::int32_t position, std::int32_t wordLength,
                           std::int32_t& length, foundation::TIMem32& ranges) {
    // position is the 1-based start of the word. Example: for "SOMA(A1:B2)", position 1 and
    // wordLength 4 give open 5, and formula[4] is the '('.
    const std::int64_t open = std::int64_t{position} + wordLength;  // 1-based position of the "("
    if (position < 1 || open > static_cast<std::int64_t>(formula.size()) || formula[open - 1] != '(') return false;
    const std::int32_t close = foundation::MatchingParenPos(static_cast<std::int32_t>(open), formula);
    // MatchingParenPos returns 0 when the parenthesis is never closed, and the parse fails.
    if (close == 0) return false;
    // length runs from the word to the closing parenthesis: 11 − 1 + 1 = 11 in the example.
    length = close - position + 1;
    // The text between the parentheses, "A1:B2" in the example; open, used as a 0-based index, is
    // the character after the '('.
    const std::string_view arguments =
        std::string_view(formula).substr(static_cast<std::size_t>(open), static_cast<std::size_t>(close - open - 1));
    std::size_t from = 0;
    for (;;) {
        // Items are split on ';'. An item without ':' is a single cell and becomes a one-cell
        // range.
        const std::size_t semicolon = arguments.find(';', from);
        const std::string_view item =
            arguments.substr(from, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - from);
        CellRange range{-1, -1, -1, -1};
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            CellNameToColRow(item, range.Left, range.Top);
            range.Right = range.Left;
            range.Bottom = range.Top;
        } else {
            CellNameToColRow(item.substr(0, colon), range.Left, range.Top);
            CellNameToColRow(item.substr(colon + 1), range.Right, range.Bottom);
        }
        addRange(ranges, range);
        if (semicolon == std::string_view::npos) break;
        from = semicolon + 1;
    }
    return true;
}

// The handler gets a pointer to the first range and the count, or nullptr and 0. ok starts false,
// so it reports failure unless the handler sets it. Without a handler nothing is called and the
// result is false.
bool TLGEX::CallOnFuncao(const std::string& nome, std::int32_t ACol, std::int32_t ARow, foundation::TIMem32* ranges,
                         std::int32_t& tipo, std::string& retorno) {
    bool ok = false;
    if (!OnFuncao) return false;
    CellRange* rg = ranges && ranges->count > 0 ? ranges->Item<CellRange>(0) : nullptr;
    OnFuncao(this, nome, ACol, ARow, rg, ranges ? ranges->count : 0, ok, tipo, retorno);
    return ok;
}

// Counts the cells whose shown text contains item anywhere as a substring.
std::int32_t TLGEX::CountCellsContaining(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                                         std::string_view item) {
    std::int32_t n = 0;
    forEachCell(col1, row1, col2, row2, [&](std::int32_t c, std::int32_t r) {
        if (shownTextView(c, r).find(item) != std::string_view::npos) ++n;
    });
    return n;
}

// A lone cell as the first range (for the statistics: as the whole list)
// reaches down over the filled cells below it: from the cell to the last of
// the unbroken run of cells whose shown text is not blank.
static void extendLoneCell(TLGEX& sheet, foundation::TIMem32& ranges, bool wholeList,
                           const std::function<std::string_view(std::int32_t, std::int32_t)>& shown) {
    // Example: a lone A3 with A3 to A7 filled and A8 blank gets Bottom A7. A lone blank cell gets
    // Bottom = Top − 1, which is an empty range.
    CellRange* first = ranges.Item<CellRange>(0);
    if ((wholeList && ranges.count != 1) || first->Left != first->Right || first->Top != first->Bottom ||
        first->Top > sheet.RowCount() - 1)
        return;
    std::int32_t r = first->Top;
    while (r <= sheet.RowCount() - 1 && !foundation::TrimControls(shown(first->Left, r)).empty()) ++r;
    first->Bottom = r - 1;
}

// ---- The functions --------------------------------------------------------------------

bool TLGEX::EvaluateRangeFunction(const std::string& word, const std::string& formula, std::int32_t col,
                                  std::int32_t row, std::int32_t position, std::int32_t& length, std::int32_t& tipo,
                                  std::string& result) {
    // Returns true when the word is handled here, with result set and length set to the characters
    // to replace from position. Words not handled here return false.
    const auto wordLength = static_cast<std::int32_t>(word.size());
    const auto toEnd = static_cast<std::int32_t>(formula.size()) - position + 1;
    auto shown = [this](std::int32_t c, std::int32_t r) { return shownTextView(c, r); };

    // Two calls to the handler. The first, with no ranges, asks whether it knows the word. If it
    // does, the arguments are parsed, the formula cells in the ranges are evaluated, and a second
    // call with the ranges gets the result.
    if (OnFuncao) {
        length = wordLength;
        tipo = 0;
        std::string retorno;
        if (CallOnFuncao(word, col, row, nullptr, tipo, retorno)) {
            foundation::TIMem32 ranges("lgex calculate");
            initRangeList(ranges);
            if (!ParseRangeList(formula, position, wordLength, length, ranges)) {
                // Without an argument list the handler gets ",," as retorno, and length stays at
                // the word's length.
                retorno = ",,";
            } else {
                // The handler's array holds kFuncaoRanges ranges: a longer
                // list is not handed over.
                if (ranges.count > kFuncaoRanges) return false;
                // Before the second call, the handler gets the formula text after the word.
                retorno = formula.substr(std::min(formula.size(), static_cast<std::size_t>(position + wordLength)));
            }
            for (std::int32_t k = 0; k < ranges.count; ++k) {
                const CellRange g = *ranges.Item<CellRange>(k);
                forEachCell(g.Left, g.Top, g.Right, g.Bottom, [&](std::int32_t c, std::int32_t r) {
                    // Cells already under evaluation are skipped, so a reference cycle does not
                    // recurse.
                    if (!formulaView(c, r).empty() && !underEvaluation(c, r)) evaluateStoredCell(c, r);
                });
            }
            const bool handled = CallOnFuncao(word, col, row, &ranges, tipo, retorno);
            result = retorno;
            return handled;
        }
    }

    // GRAFICO takes up the rest of the formula and leaves an empty result.
    if (word == "GRAFICO" || word == "GRAPH") {
        length = toEnd;
        result.clear();
        return true;
    }

    // COUNTITEM answers "0" whenever its arguments cannot be read or the item is empty.
    if (word == "COUNTITEM") {
        length = wordLength;
        result = "0";
        foundation::TIMem32 ranges("lgex calculate");
        initRangeList(ranges);
        if (!ParseRangeList(formula, position, wordLength, length, ranges)) return true;
        // The arguments up to the closing parenthesis: the range, then the item.
        std::string rest = formula.substr(static_cast<std::size_t>(position + wordLength),
                                          static_cast<std::size_t>(length - wordLength - 1));
        std::string first;
        SplitArgument(rest, ";)", first, "");
        const std::string item = NextArgument(rest, "", false);
        if (item.empty()) return true;
        // Unlike the statistics, only the first range is counted here; it is extended even when
        // more ranges follow.
        extendLoneCell(*this, ranges, false, shown);
        const CellRange g = *ranges.Item<CellRange>(0);
        result = std::to_string(CountCellsContaining(g.Left, g.Top, g.Right, g.Bottom, item));
        return true;
    }

    // A parse failure returns false here, unlike COUNTITEM.
    if (isRangeStatistic(word)) {
        foundation::TIMem32 ranges("lgex calculate");
        initRangeList(ranges);
        if (!ParseRangeList(formula, position, wordLength, length, ranges)) return false;
        extendLoneCell(*this, ranges, true, shown);
        return statisticsOfRanges(word, ranges, result);
    }

    // CASO formats a cell's number through the case table in this cell's own formula. An empty
    // reference, or "x"/"X", means the cell itself. The result is quoted text, "0" when the cell
    // position is not above 0 or the formatter throws.
    if (word == "CASO" || word == "CASE") {
        tipo = 1;
        length = toEnd;
        const std::string own = GetCellFormula(col, row);
        const std::string reference = script::GetCaseFormulaReference(own);
        std::int32_t c = col, r = row;
        if (!reference.empty() && reference != "x" && reference != "X") CellNameToColRow(reference, c, r);
        result = "0";
        if (c > 0 && r > 0) {
            try {
                result = "'" + script::FormatCellCase(own, foundation::ParseTolerantFloat(shownTextView(c, r))) + "'";
            } catch (const std::exception&) {
                result = "0";  // a case table the formatter cannot apply
            }
        }
        return true;
    }

    // COMBO becomes this cell's own shown text, quoted, and takes up the rest of the formula.
    if (word == "COMBO") {
        length = toEnd;
        result = "'" + std::string(shownTextView(col, row)) + "'";
        return true;
    }
    return false;
}

// A single pass collects every statistic, then the word picks one. Cells that are blank or not
// numbers are skipped. With no values at all, Sum, Max, Min and Range come out from zeros.
bool TLGEX::statisticsOfRanges(const std::string& word, foundation::TIMem32& ranges, std::string& result) {
    std::int32_t count = 0;
    double sum = 0, shiftedSum = 0, shiftedSquares = 0, largest = 0, smallest = 0, first = 0;
    double runningMax = 0, accumulated = 0;
    for (std::int32_t k = 0; k < ranges.count; ++k) {
        const CellRange g = *ranges.Item<CellRange>(k);
        forEachCell(g.Left, g.Top, g.Right, g.Bottom, [&](std::int32_t c, std::int32_t r) {
            const std::string text = cellValueText(c, r);
            // An empty cell is no value (and not a 0).
            if (foundation::TrimControls(text).empty()) return;
            // The flag is reset first because ParseTolerantFloat reports failure only by clearing
            // it.
            foundation::LastParseSucceeded = true;
            const double v = foundation::ParseTolerantFloat(text);
            if (!foundation::LastParseSucceeded) return;  // texts, "DIV/0"
            if (count == 0) {
                largest = smallest = runningMax = first = v;
            } else {
                largest = std::max(largest, v);
                smallest = std::min(smallest, v);
                runningMax = std::max(runningMax, v);
                // Example values 5, 8, 3, 4: runningMax becomes 8; 3 adds 8 and 4 adds 8, so
                // accumulated is 16 and the result is 8 + 16 = 24.
                if (v < runningMax) accumulated += runningMax;
            }
            ++count;
            sum += v;
            // The deviation's sums are taken about the first value: the same
            // result without the cancellation that large values with a small
            // spread (pressures in pascals, counters) suffer about zero.
            shiftedSum += v - first;
            shiftedSquares += (v - first) * (v - first);
        });
    }
    using foundation::FormatFloatDot;
    switch (statisticOf(word)) {
        case Statistic::Sum: result = FormatFloatDot(sum); break;
        case Statistic::Average: result = count ? FormatFloatDot(sum / count) : "0"; break;
        case Statistic::Count: result = std::to_string(count); break;
        case Statistic::Max: result = FormatFloatDot(largest); break;
        case Statistic::Min: result = FormatFloatDot(smallest); break;
        case Statistic::Range: result = FormatFloatDot(largest - smallest); break;
        case Statistic::StdDev:
            result = count ? FormatFloatDot(foundation::ComputeSampleStdDev(count, shiftedSum, shiftedSquares)) : "0";
            break;
        case Statistic::Student:
            // The count less one goes to ComputeCoverageFactor; with a single value, the first
            // value itself is passed instead.
            result = count ? FormatFloatDot(foundation::ComputeCoverageFactor(
                                 kStudentLevel, count == 1 ? first : static_cast<double>(count - 1)))
                           : "0";
            break;
        case Statistic::MaxAbs:
            // Keeps the sign of the larger magnitude: largest 3 and smallest −5 give −5. On a tie
            // the smallest wins.
            result = FormatFloatDot(std::fabs(largest) > std::fabs(smallest) ? largest : smallest);
            break;
        case Statistic::Accumulated: result = FormatFloatDot(runningMax + accumulated); break;
        case Statistic::None: return false;
    }
    return true;
}

}  // namespace spreadsheet
