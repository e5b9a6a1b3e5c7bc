// Cell formulas: computing one formula cell, preparing a formula for the
// formula component, and the recalculation pass of the whole sheet with its
// hourglass, progress window, Esc handling and events.
//
// Within a pass a formula cell's shown text marks it as computed: the first
// sweep clears them, the second computes every cell, and a formula reading
// another formula cell computes that one first. Past a few levels of such
// nesting, the cells a formula reads are computed by an explicit stack
// before the formula itself (see computeReferencedCellsFirst), so that a
// long chain of cells each reading the next does not nest one call per cell. A cell met again while it is
// being computed (its own reference, a cycle through other cells, a range
// holding it) reads 0.
//
// Each evaluation hands the formula component only the cells its own
// formula reads, set right before it runs: the component's variable store
// is small and searched linearly, and a nested evaluation must not disturb
// the references its caller has gathered.
#include <memory>

#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/progress_window.h"
#include "foundation/text_block.h"
#include "foundation/text_scan.h"
#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "platform/ui/esc_latch.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "script/formula_component.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {
namespace {

// On while any sheet recalculates: one recalculation at a time in the process.
bool RecalculationUnderWay = false;

constexpr std::int32_t kHourglassAfterMs = 250;
constexpr std::int32_t kProgressAfterMs = 1000;
// Words of a formula looked at for user names, and for cell names.
constexpr std::int32_t kNameWords = 100;
constexpr std::int32_t kReferenceWords = 99;
// Cells computed on demand inside one another before the cells a formula
// reads are computed first by the explicit stack.
constexpr std::size_t kNestedEvaluations = 48;

std::int64_t cellKey(std::int32_t col, std::int32_t row) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(col)) | (std::int64_t{row} << 32);
}
std::int32_t keyCol(std::int64_t key) { return static_cast<std::int32_t>(key & 0xFFFFFFFF); }
std::int32_t keyRow(std::int64_t key) { return static_cast<std::int32_t>(key >> 32); }


// A formula this Part computes: "=" first, and not a list or case cell.
bool isComputedFormula(std::string_view formula) {
    return !formula.empty() && formula[0] == '=' && !std::string_view(formula).starts_with("=COMBO") && !std::string_view(formula).starts_with("=CASO");
}


}  // namespace

// ---- Reading cells ------------------------------------------------------------------

std::string_view TLGEX::shownTextView(std::int32_t col, std::int32_t row) {
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return {};
    const SheetCell* cell = StoredCell(col, row);
    if (!cell) return {};
    return TextViewAt(cell->Text);
}

std::string_view TLGEX::formulaView(std::int32_t col, std::int32_t row) {
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return {};
    const SheetCell* cell = StoredCell(col, row);
    if (!cell) return {};
    return TextViewAt(cell->Formula);
}

bool TLGEX::underEvaluation(std::int32_t col, std::int32_t row) const {
    return !evaluating_.empty() && evaluating_.count(cellKey(col, row)) != 0;
}

// The text a formula reads from a cell: a formula cell is computed first, a
// cell under evaluation reads "0".
std::string TLGEX::cellValueText(std::int32_t col, std::int32_t row) {
    if (!formulaView(col, row).empty()) {
        if (underEvaluation(col, row)) return "0";
        evaluateStoredCell(col, row);
    }
    return std::string(shownTextView(col, row));
}

script::TFormula& TLGEX::formula() {
    if (!Formula) Formula = new script::TFormula(this);
    return *Formula;
}

// ---- One cell -----------------------------------------------------------------------

void TLGEX::EvaluateCell(std::int32_t col, std::int32_t row, std::string& text, bool givenText) {
    if (!givenText) {
        if (col > -1 && row > -1 && !shownTextView(col, row).empty()) return;
        evaluateStoredCell(col, row);
        return;
    }
    if (!isComputedFormula(text)) return;
    std::string prepared = text.substr(1);
    std::vector<FormulaReference> references;
    prepareFormula(col, row, prepared, references);
    script::TFormula& f = formula();
    if (!prepared.empty() && prepared.front() == '\'' && prepared.back() == '\'') {
        text = prepared.size() >= 2 ? prepared.substr(1, prepared.size() - 2) : std::string();
        return;
    }
    for (char& c : prepared)
        if (c == ',') c = '.';
    f.reIniciaLeve();
    for (const FormulaReference& r : references) f.PoeVar(r.name, r.value);
    const script::CellFormulaResult result = script::EvaluateCellFormula(f, prepared);
    text = result.divisionByZero ? std::string(script::kCellDivisionByZeroText) : foundation::FormatFloatDot(result.value);
}

void TLGEX::evaluateStoredCell(std::int32_t col, std::int32_t row) {
    if (col < 0 || row < 0 || !shownTextView(col, row).empty() || underEvaluation(col, row)) return;
    if (!isComputedFormula(formulaView(col, row))) return;
    // Shallow reading computes on demand; deeper, the cells this one reads
    // are computed first without nesting.
    if (evaluating_.size() >= kNestedEvaluations) computeReferencedCellsFirst(col, row);
    computeCellNow(col, row);
}

// Computes the cell from its formula, the cells it reads being computed
// (or under evaluation) already.
void TLGEX::computeCellNow(std::int32_t col, std::int32_t row) {
    if (!shownTextView(col, row).empty() || underEvaluation(col, row)) return;
    std::string text(formulaView(col, row));
    if (!isComputedFormula(text)) return;
    const std::int64_t key = cellKey(col, row);
    evaluating_.insert(key);
    try {
        EvaluateCell(col, row, text, true);
    } catch (...) {
        evaluating_.erase(key);
        throw;
    }
    evaluating_.erase(key);
    StoreCellText(col, row, text);
}

void TLGEX::computeReferencedCellsFirst(std::int32_t col, std::int32_t row) {
    std::vector<std::int64_t> found;
    appendFormulaCellsReferenced(col, row, found);
    if (found.empty()) return;
    struct Frame {
        std::int64_t key;
        bool expanded;
    };
    std::vector<Frame> stack;
    auto pushPending = [&](const std::vector<std::int64_t>& keys) {
        // Reversed, so that the cells are computed in the order the formula
        // names them, as computing them on demand would.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            if (!underEvaluation(keyCol(*it), keyRow(*it))) stack.push_back({*it, false});
    };
    const std::int64_t root = cellKey(col, row);
    evaluating_.insert(root);
    try {
        pushPending(found);
        while (!stack.empty()) {
            const Frame top = stack.back();
            const std::int32_t c = keyCol(top.key), r = keyRow(top.key);
            if (top.expanded) {
                stack.pop_back();
                evaluating_.erase(top.key);
                computeCellNow(c, r);
                continue;
            }
            if (!shownTextView(c, r).empty() || underEvaluation(c, r) || !isComputedFormula(formulaView(c, r))) {
                stack.pop_back();
                continue;
            }
            stack.back().expanded = true;
            evaluating_.insert(top.key);
            found.clear();
            appendFormulaCellsReferenced(c, r, found);
            pushPending(found);
        }
    } catch (...) {
        for (const Frame& f : stack)
            if (f.expanded) evaluating_.erase(f.key);
        evaluating_.erase(root);
        throw;
    }
    evaluating_.erase(root);
}

// ---- Preparing a formula ------------------------------------------------------------

void TLGEX::PrepareCellFormula(std::int32_t col, std::int32_t row, std::string& formula) {
    std::vector<FormulaReference> references;
    prepareFormula(col, row, formula, references);
    script::TFormula& f = this->formula();
    for (const FormulaReference& r : references) f.PoeVar(r.name, r.value);
}

// User names by their reference texts: the first 100 words.
static void expandUserNames(TLGEX& sheet, std::string& formula) {
    for (std::int32_t n = 1; n <= kNameWords; ++n) {
        const std::string word = foundation::NthWord(n, formula);
        if (word.empty()) break;
        const std::int32_t position = foundation::LastScanPosition;
        const std::string reference = sheet.NameToReference(word);
        if (!reference.empty()) formula.replace(static_cast<std::size_t>(position - 1), word.size(), reference);
    }
}

void TLGEX::prepareFormula(std::int32_t col, std::int32_t row, std::string& formula,
                           std::vector<FormulaReference>& references) {
    if (names_->count > 0) expandUserNames(*this, formula);
    std::int32_t next = 1, cellWords = 0;
    while (cellWords < kReferenceWords) {
        const std::string word = foundation::NthWordFrom(next, 1, formula);
        if (word.empty()) break;
        const std::int32_t position = foundation::LastScanPosition;
        const std::string upper = platform::upperText(word);
        std::int32_t length = 0, tipo = 0;
        std::string result;
        if (EvaluateRangeFunction(upper, formula, col, row, position, length, tipo, result)) {
            const std::size_t at = static_cast<std::size_t>(position - 1);
            formula.replace(at, std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), formula.size() - at),
                            result);
            next = position + static_cast<std::int32_t>(result.size());
            continue;
        }
        ++cellWords;
        next = position + static_cast<std::int32_t>(word.size());
        std::int32_t c = -1, r = -1;
        CellNameToColRow(upper, c, r);
        if (c < 0 || r < 0) continue;  // the evaluator's own names and functions
        bool known = false;
        for (const FormulaReference& ref : references) known = known || ref.name == upper;
        if (known) continue;
        const std::string text = (c == col && r == row && !formulaView(c, r).empty()) ? "0" : cellValueText(c, r);
        references.push_back({upper, foundation::ParseTolerantFloat(text)});
    }
}

// The formula cells that computing (col, row) would compute on the way, in
// the order it would meet them: cell names outside range functions, and
// the cells of the statistics' ranges. What only an application function or
// an argument expression would reach is left to be computed on demand.
void TLGEX::appendFormulaCellsReferenced(std::int32_t col, std::int32_t row, std::vector<std::int64_t>& out) {
    std::string formula(formulaView(col, row));
    if (!isComputedFormula(formula)) return;
    formula.erase(0, 1);
    if (names_->count > 0) expandUserNames(*this, formula);
    auto pending = [&](std::int32_t c, std::int32_t r) {
        return shownTextView(c, r).empty() && isComputedFormula(formulaView(c, r));
    };
    std::int32_t next = 1, cellWords = 0;
    while (cellWords < kReferenceWords) {
        const std::string word = foundation::NthWordFrom(next, 1, formula);
        if (word.empty()) break;
        const std::int32_t position = foundation::LastScanPosition;
        const std::string upper = platform::upperText(word);
        next = position + static_cast<std::int32_t>(word.size());
        const bool call = static_cast<std::size_t>(next - 1) < formula.size() && formula[next - 1] == '(';
        if (call && (upper == "GRAFICO" || upper == "GRAPH" || upper == "CASO" || upper == "CASE" || upper == "COMBO"))
            break;  // the rest of the formula is not read
        if (call && upper == "COUNTITEM") {
            const std::int32_t close = foundation::MatchingParenPos(position, formula);
            if (close > 0) {
                next = close + 1;
                continue;
            }
        }
        if (call && isRangeStatistic(upper)) {
            foundation::TIMem32 ranges("lgex calculate");
            ranges.elementSize = sizeof(CellRange);
            ranges.growthStep = 2;
            std::int32_t length = 0;
            if (ParseRangeList(formula, position, static_cast<std::int32_t>(word.size()), length, ranges)) {
                next = position + length;
                const CellRange* first = ranges.Item<CellRange>(0);
                const bool extends = ranges.count == 1 && first->Left == first->Right && first->Top == first->Bottom;
                if (!extends) {
                    // Only cells the scan computes: one that would show text
                    // already is read as it stands.
                    for (std::int32_t k = 0; k < ranges.count; ++k) {
                        const CellRange g = *ranges.Item<CellRange>(k);
                        for (std::int64_t r = std::max(g.Top, 0); r <= std::min(g.Bottom, rowCount_ - 1); ++r)
                            for (std::int64_t c = std::max(g.Left, 0); c <= std::min(g.Right, colCount_ - 1); ++c)
                                if (pending(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)))
                                    out.push_back(cellKey(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)));
                    }
                }
                continue;
            }
        }
        ++cellWords;
        std::int32_t c = -1, r = -1;
        CellNameToColRow(upper, c, r);
        if (c >= 0 && r >= 0 && !(c == col && r == row) && pending(c, r)) out.push_back(cellKey(c, r));
    }
}

// ---- The recalculation pass --------------------------------------------------------

bool TLGEX::Recalculate() {
    if (CalculationDisabled || RecalculationUnderWay) return false;
    struct PassScope {
        TLGEX& sheet;
        explicit PassScope(TLGEX& s) : sheet(s) {
            sheet.Calculating = true;
            RecalculationUnderWay = true;
        }
        ~PassScope() {
            RecalculationUnderWay = false;
            sheet.Calculating = false;
        }
    } pass(*this);

    if (Formula) platform::runGuarded("TLGEX: forgetting the formula variables", [this] { Formula->reInicia(); });
    if (OnAntesCalcula) OnAntesCalcula(this);
    if (ScriptsEnabled) {
        TextEventText.clear();
        TextEventCol = TextEventRow = -1;
        RunSheetEvent("OnTexto");
        if (JustLoaded) {
            LastEditedCol = LastEditedRow = -1;
            options_ = static_cast<TLGexOptions>(options_ & ~lgexOpt(goRowSelect));
            RunSheetEvent("OnAntesAbre");
        }
        // Rows and columns the event inserts or deletes do not repaint the
        // grid: Calculating is on.
        RunSheetEvent("OnAntesCalcula");
    }

    const std::int32_t start = foundation::GetTickMilliseconds();
    (void)platform::escPressedSinceLastQuery();

    // First sweep: every formula cell but the list cells forgets its value.
    std::int32_t cleared = 0;
    const std::int32_t lastRow = std::min(LastStoredRow(), rowCount_ - 1);
    for (std::int32_t r = 0; r <= lastRow; ++r)
        for (std::int32_t c = 0; c < colCount_; ++c) {
            const std::string_view f = foundation::TrimControls(formulaView(c, r));
            if (f.empty() || std::string_view(f).starts_with("=COMBO")) continue;
            if (SheetCell* cell = StoredCell(c, r)) FreeTextAt(cell->Text);
            ++cleared;
        }

    // Second sweep.
    std::int32_t visited = 0;
    bool escStopped = false;
    {
        std::unique_ptr<foundation::HourglassScope> hourglass;
        std::unique_ptr<foundation::TGAG> progress;
        bool waited = false;
        auto closeProgress = [&] {
            if (escStopped) ShowFormulas = false;
            if (progress) {
                platform::runGuarded("TLGEX: closing the progress window", [&] { progress->Desativa(); });
                progress.reset();
            }
        };
        try {
            for (std::int32_t r = 0; r <= lastRow; ++r)
                for (std::int32_t c = 0; c < colCount_; ++c) {
                    if (foundation::TrimControls(formulaView(c, r)).empty()) continue;
                    ++visited;
                    if (!waited) {
                        const std::int32_t elapsed = foundation::ElapsedTicks(start);
                        if (!hourglass && elapsed > kHourglassAfterMs) hourglass = std::make_unique<foundation::HourglassScope>(true);
                        if (elapsed > kProgressAfterMs) {
                            waited = true;
                            progress = std::make_unique<foundation::TGAG>(nullptr);
                            progress->SetTexto("Calculando...");
                            progress->Tipo = 4;
                            progress->Max = 100;
                            progress->Ativa();
                        }
                    }
                    if (progress) {
                        progress->mm(cleared, 0, visited);
                        if (!ShowFormulas && platform::escPressedSinceLastQuery()) {
                            ShowFormulas = true;
                            escStopped = true;
                        }
                    }
                    if (ShowFormulas) {
                        const std::string f(formulaView(c, r));
                        StoreCellText(c, r, f);
                    } else {
                        evaluateStoredCell(c, r);
                    }
                }
        } catch (...) {
            closeProgress();
            throw;
        }
        closeProgress();
    }

    platform::runGuarded("TLGEX: OnAntesListagem", [this] { RunSheetEvent("OnAntesListagem"); });
    if (OnDepoisCalcula) OnDepoisCalcula(this);
    UpdateSheetCharts();
    if (ScriptsEnabled) {
        if (JustLoaded) RunSheetEvent("OnDepoisAbre");
        RunSheetEvent("OnDepoisCalcula");
    }
    JustLoaded = false;
    return visited > 0;
}

}  // namespace spreadsheet
