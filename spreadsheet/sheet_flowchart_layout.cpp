// The flowchart's rewriting of the script and its layout in the grid.
#include <cmath>
#include <string_view>

#include "foundation/general_utils.h"
#include "foundation/memory_list.h"
#include "foundation/text_scan.h"
#include "platform/canvas/canvas.h"
#include "spreadsheet/sheet_flowchart.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// Upper-cases only the ASCII letters a to z and leaves every other byte as it is, so an index
// found in the result also points into the original text.
std::string upperAscii(std::string_view text) {
    std::string u(text);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

// The first occurrence of sub at or after from outside double quotes; npos when none.
std::size_t findOutsideQuotes(std::string_view text, std::string_view sub, std::size_t from = 0) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Quote characters flip the state and are never matched themselves. The state is counted
        // from the start of text even before from, so starting later does not reset it.
        if (text[i] == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && i >= from && text.substr(i, sub.size()) == sub) return i;
    }
    return std::string_view::npos;
}

std::string firstWord(std::string_view line) { return foundation::NthWordUpper(1, line); }

enum class Kind { Other, If, Else, EndIf, While, Wend, For, Next };

Kind kindOf(std::string_view line) {
    const std::string w = firstWord(line);
    if (w == "IF") return Kind::If;
    // ELSEIF is grouped with ELSE, so the depth searches treat both as branch points of the IF
    // that encloses them.
    if (w == "ELSE" || w == "ELSEIF") return Kind::Else;
    if (w == "ENDIF") return Kind::EndIf;
    if (w == "END" && foundation::NthWordUpper(2, line) == "IF") return Kind::EndIf;
    if (w == "WHILE") return Kind::While;
    if (w == "WEND") return Kind::Wend;
    if (w == "FOR") return Kind::For;
    if (w == "NEXT") return Kind::Next;
    return Kind::Other;
}

// The first line after `from` of kind `close` at nesting depth 0, nesting
// counted with lines of kind `open`; -1 when none.
int findClosing(const std::vector<std::string>& lines, int from, Kind open, Kind close) {
    int depth = 0;
    for (int k = from + 1; k < int(lines.size()); ++k) {
        const Kind kind = kindOf(lines[std::size_t(k)]);
        if (kind == open) {
            ++depth;
        } else if (kind == close) {
            if (depth == 0) return k;
            --depth;
        }
    }
    return -1;
}

// The first ELSE or END IF after `from` at IF depth 0; -1 when none.
int findElseOrEndIf(const std::vector<std::string>& lines, int from) {
    int depth = 0;
    for (int k = from + 1; k < int(lines.size()); ++k) {
        const Kind kind = kindOf(lines[std::size_t(k)]);
        if (kind == Kind::If) {
            ++depth;
        } else if (kind == Kind::EndIf) {
            if (depth == 0) return k;
            --depth;
        } else if (kind == Kind::Else && depth == 0) {
            return k;
        }
    }
    return -1;
}

// Each line is normalised and stripped of its comment before colons outside quotes are looked for.
// A line with no such colon, or only a trailing one, is kept exactly as typed. Any other line is
// replaced by the pieces of the normalised text between its colons, and an empty piece between two
// colons becomes an empty line.
void splitColonLines(std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::string& line : lines) {
        const std::string n = foundation::StripComment(foundation::NormalizeExpression(line));
        const std::size_t colon = findOutsideQuotes(n, ":");
        if (colon == std::string::npos || colon + 1 == n.size()) {
            out.push_back(std::move(line));
            continue;
        }
        std::size_t start = 0;
        for (std::size_t c = colon; c != std::string::npos; c = findOutsideQuotes(n, ":", c + 1)) {
            out.push_back(n.substr(start, c - start));
            start = c + 1;
        }
        out.push_back(n.substr(start));
    }
    lines = std::move(out);
}

// Turns each ELSEIF into ELSE followed by a nested IF: "ELSEIF X THEN" becomes "ELSE" and "IF X
// THEN", taken from four characters into the keyword. The END IF search starts after the new IF,
// so it finds the END IF that closes the chain. A second END IF is then added after it to close
// the nested IF.
void rewriteElseIf(std::vector<std::string>& lines) {
    for (int i = 0; i < int(lines.size()); ++i) {
        if (firstWord(lines[std::size_t(i)]) != "ELSEIF") continue;
        const std::string line = lines[std::size_t(i)];
        const std::size_t at = upperAscii(line).find("ELSEIF");
        lines[std::size_t(i)] = "ELSE";
        lines.insert(lines.begin() + i + 1, line.substr(at + 4));
        const int close = findClosing(lines, i + 1, Kind::If, Kind::EndIf);
        if (close < 0) {
            // Without its END IF the line stays as it was typed, and so do the rest.
            lines.erase(lines.begin() + i + 1);
            lines[std::size_t(i)] = line;
            return;
        }
        lines.insert(lines.begin() + close + 1, "END IF");
    }
}

// For example, "FOR I = 1 TO 10" gives v "I", a " 1" and b "10". The line becomes "I =  1", the
// next line "WHILE I <= 10" is inserted, "I = I + 1" goes in before the matching NEXT, and that
// NEXT becomes WEND.
void rewriteFor(std::vector<std::string>& lines) {
    for (int i = 0; i < int(lines.size()); ++i) {
        const std::string line = lines[std::size_t(i)];
        if (kindOf(line) != Kind::For) continue;
        const std::string v = foundation::FoldUpper(foundation::NthWord(2, line));
        const std::size_t eq = findOutsideQuotes(line, "=");
        const std::size_t from = eq == std::string::npos ? line.size() : eq + 1;
        // " TO " is searched for in an upper-cased copy starting after the '=', so any letter case
        // matches, and the indexes still fit line because upperAscii keeps the length.
        const std::size_t to = findOutsideQuotes(upperAscii(line), " TO ", from);
        std::string a, b;
        if (to == std::string::npos) {
            // No " TO ": the loop's test is made of whatever follows.
            a = line.substr(from);
        } else {
            a = line.substr(from, to - from);
            b = line.substr(to + 4);
        }
        lines[std::size_t(i)] = v + " = " + a;
        lines.insert(lines.begin() + i + 1, "WHILE " + v + " <= " + b);
        const int next = findClosing(lines, i + 1, Kind::For, Kind::Next);
        if (next >= 0) {
            lines[std::size_t(next)] = "WEND";
            lines.insert(lines.begin() + next, v + " = " + v + " + 1");
        }
        // Skips the inserted WHILE line. FOR lines further down, including nested ones, are still
        // reached by the loop.
        ++i;
    }
    // NEXT lines left without a matching FOR also become WEND.
    for (std::string& line : lines)
        if (kindOf(line) == Kind::Next) line = "WEND";
}

// Puts a WHILEGOTO line before each WHILE and a WENDIF line after each WEND. layWhile draws on the
// row of the line just before a WHILE and on the row just after its WEND. The reserve allows for
// up to half the lines being loop lines.
void addLoopMarkers(std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size() + lines.size() / 2);
    for (std::string& line : lines) {
        const Kind kind = kindOf(line);
        if (kind == Kind::While) out.push_back("WHILEGOTO");
        out.push_back(std::move(line));
        if (kind == Kind::Wend) out.push_back("WENDIF");
    }
    lines = std::move(out);
}

// The recursive layout of lines in the grid.
class Layout {
public:
    // offsets_ is a stack of line-to-row shifts shared with the caller. Nested branches push onto
    // it, so their lines land on rows beside the lines of the enclosing IF.
    Layout(TLGEX& grid, const std::vector<std::string>& work, foundation::TIMem32& offsets)
        : grid_(grid), work_(work), offsets_(offsets) {}

    // Lays the lines from `from` to `to`, bounded by the size of work_, into column c, one row per
    // line after the offsets are taken off. IF and WHILE lines hand their structure to layIf and
    // layWhile. An IF without an END IF stops the whole run.
    void run(int from, int to, int c) {
        for (int i = from; i <= to && i < int(work_.size());) {
            const std::string& line = work_[std::size_t(i)];
            switch (kindOf(line)) {
                case Kind::While:
                    layWhile(i, c);
                    ++i;
                    break;
                case Kind::If:
                    if (!layIf(i, c)) return;
                    ++i;
                    break;
                case Kind::Else:
                    // A plain ELSE ends the branch being laid, because layIf has already laid the
                    // lines after it in column c + 1. Column c gets only a through-line, and
                    // laying resumes at the END IF, whose text the default case writes. Without an
                    // END IF the through-line runs to `to` and laying stops.
                    if (firstWord(line) == "ELSE") {
                        const int z = findClosing(work_, i, Kind::If, Kind::EndIf);
                        const int last = z < 0 ? to + 1 : z;
                        for (int k = i; k < last; ++k) put(c, row(k), "@SETA");
                        if (z < 0) return;
                        i = z;
                        break;
                    }
                    // An ELSEIF left unmatched by rewriteElseIf is written as plain text.
                    put(c, row(i), line);
                    ++i;
                    break;
                default:
                    put(c, row(i), line);
                    ++i;
                    break;
            }
        }
    }

private:
    std::int32_t offsetSum() const {
        std::int64_t sum = 0;
        for (std::int32_t k = 0; k < offsets_.count; ++k)
            sum += *static_cast<const std::int32_t*>(offsets_.ItemAddress(k));
        return static_cast<std::int32_t>(sum);
    }
    int row(int line) const { return line - offsetSum(); }

    // The grid grows before a cell beyond its columns or rows is written.
    void cover(int c, int r) {
        if (c >= grid_.ColCount()) grid_.SetColCount(c + 1);
        if (r >= grid_.RowCount()) grid_.SetRowCount(r + 1);
    }
    void put(int c, int r, const std::string& text) {
        // A negative column or row is dropped without any effect.
        if (c < 0 || r < 0) return;
        cover(c, r);
        grid_.SetCellText(c, r, text);
    }
    std::string get(int c, int r) {
        // Cells outside the grid read as empty, and reading never grows the grid.
        if (c < 0 || r < 0 || c >= grid_.ColCount() || r >= grid_.RowCount()) return {};
        return grid_.GetCellText(c, r);
    }
    void fill(int c, int r, const std::string& text) {
        // Writes only into empty cells, so connectors never overwrite text or markers already
        // placed.
        if (get(c, r).empty()) put(c, r, text);
    }
    bool occupied(int c1, int c2, int r) {
        for (int c = c1; c <= c2; ++c)
            if (!get(c, r).empty()) return true;
        return false;
    }
    // The last column keeps its cells: the grid grows first when it holds any.
    void insertColumn(int c) {
        cover(c, 0);
        const int last = grid_.ColCount() - 1;
        bool lastUsed = false;
        for (int r = 0; r < grid_.RowCount() && !lastUsed; ++r) lastUsed = !get(last, r).empty();
        // When c is the last column, a column is also added before the insertion.
        if (lastUsed || c == last) grid_.SetColCount(grid_.ColCount() + 1);
        grid_.InsertColumn(c);
    }
    // Counts the columns that nested structures add to the right: 1 for each IF and 2 for each
    // WHILE, at any depth. For a body holding one IF and one WHILE, w = 3 and the return line goes
    // at c + 4.
    int width(int from, int to) const {
        int w = 0;
        for (int k = from; k <= to && k < int(work_.size()); ++k) {
            const Kind kind = kindOf(work_[std::size_t(k)]);
            if (kind == Kind::If) w += 1;
            if (kind == Kind::While) w += 2;
        }
        return w;
    }
    // Grows the list by one and writes the value into the new last item. pop() drops it again, and
    // calls must pair around a nested run.
    void push(std::int32_t value) {
        offsets_.SetCount(offsets_.count + 1);
        *static_cast<std::int32_t*>(offsets_.ItemAddress(offsets_.count - 1)) = value;
    }
    void pop() { offsets_.SetCount(offsets_.count - 1); }

    // A WHILE without a WEND is written as text. Otherwise the exit path uses column c + w + 1,
    // past the body's nested columns. A fresh column is inserted there, or two when the WHILE row
    // is already occupied across that span.
    void layWhile(int i, int c) {
        const std::string& line = work_[std::size_t(i)];
        const int e = findClosing(work_, i, Kind::While, Kind::Wend);
        if (e < 0) {
            put(c, row(i), line);
            return;
        }
        const int w = width(i + 1, e);
        const int ri = row(i), re = row(e);
        if (occupied(c, c + w + 1, ri)) insertColumn(c + w + 1);
        insertColumn(c + w + 1);
        // The navy exit leaves the WHILE row to the right, runs down to the WEND row, and bends
        // back left on the WENDIF row.
        for (int k = c; k <= c + w; ++k) fill(k, ri, "@RETA");
        put(c + w + 1, ri, "@DOBRA");
        for (int r = row(i + 1); r <= re; ++r) fill(c + w + 1, r, "@SETA");
        for (int k = c; k <= c + w; ++k) fill(k, row(e + 1), "@RETA");
        put(c + w + 1, row(e + 1), "@DOBRAESQ");
        // The red return runs up column c + w + 2 from the WEND row to the WHILEGOTO row. Red
        // horizontals on those two rows join it, and where one crosses a navy vertical the cell
        // becomes @RETASETAIDA. On the WHILEGOTO row they start at c + 1, because that line's own
        // cell draws the red line to its centre.
        for (int r = ri; r <= row(e - 1); ++r) fill(c + w + 2, r, "@SETAIDA");
        for (const int r : {row(i - 1), re}) {
            for (int k = r == row(i - 1) ? c + 1 : c; k <= c + w + 1; ++k)
                put(k, r, get(k, r) == "@SETA" ? "@RETASETAIDA" : "@RETAIDA");
        }
        put(c + w + 2, re, "@DOBRAESQIDA");
        put(c + w + 2, row(i - 1), "@DOBRAIDA");
        // The WHILE text is written last, because the fill above put @RETA into this cell.
        put(c, ri, line);
    }

    // False when the IF has no END IF: "<ERRO>" stands in its place.
    bool layIf(int i, int c) {
        const int z = findClosing(work_, i, Kind::If, Kind::EndIf);
        const int ri = row(i);
        if (z < 0) {
            put(c, ri, "<ERRO>");
            return false;
        }
        // w spans the whole IF body, including its ELSE branches.
        const int w = width(i + 1, z - 1);
        int o = findElseOrEndIf(work_, i);
        const bool hasElse = o >= 0 && kindOf(work_[std::size_t(o)]) == Kind::Else;
        // With an ELSE, the else branch gets column c + 1, inserted when that cell is taken, and
        // is reached by a bend on the IF row. Without one, the skip path uses column c + w + 1, as
        // in layWhile.
        if (hasElse) {
            if (!get(c + 1, ri).empty()) insertColumn(c + 1);
            put(c + 1, ri, "@DOBRA");
        } else {
            if (occupied(c, c + w + 1, ri)) insertColumn(c + w + 1);
            for (int k = c; k <= c + w; ++k) fill(k, ri, "@RETA");
            put(c + w + 1, ri, "@DOBRA");
        }
        while (o >= 0) {
            if (kindOf(work_[std::size_t(o)]) == Kind::EndIf) {
                const int ro = row(o);
                if (hasElse) {
                    for (int r = row(i + 1); r <= row(o - 1); ++r) fill(c + 1, r, "@SETA");
                    put(c + 1, ro, "@DOBRAESQ");
                } else {
                    for (int r = row(i + 1); r <= row(o - 1); ++r) fill(c + w + 1, r, "@SETA");
                    for (int k = c; k <= c + w; ++k) fill(k, ro, "@RETA");
                    put(c + w + 1, ro, "@DOBRAESQ");
                }
                break;
            }
            const int end = findClosing(work_, o, Kind::If, Kind::EndIf);
            if (end < 0) break;
            push(o - i);
            run(o + 1, end - 1, c + 1);
            pop();
            o = findElseOrEndIf(work_, o);
        }
        // The IF text is written last, because fill may have put @RETA into this cell.
        put(c, ri, work_[std::size_t(i)]);
        return true;
    }

    TLGEX& grid_;
    const std::vector<std::string>& work_;
    foundation::TIMem32& offsets_;
};

// True for a row that holds nothing but empty cells and @SETA, that is, a row that only carries
// navy verticals.
bool passThrough(TLGEX& grid, int r) {
    for (int c = 0; c < grid.ColCount(); ++c) {
        const std::string t = grid.GetCellText(c, r);
        if (!t.empty() && t != "@SETA") return false;
    }
    return true;
}

// In each row, every empty cell from column 1 up to the rightmost filled column copies the colour
// of the nearest filled cell to its right. Navy horizontals and bends give @RETA, red ones give
// @RETAIDA, and any other neighbour leaves the gap. This joins horizontal lines broken by inserted
// columns, and column 0 is never touched.
void closeGaps(TLGEX& grid) {
    for (int r = 0; r < grid.RowCount(); ++r) {
        int last = -1;
        for (int c = grid.ColCount() - 1; c >= 1; --c)
            if (!grid.GetCellText(c, r).empty()) {
                last = c;
                break;
            }
        for (int c = 1; c < last; ++c) {
            if (!grid.GetCellText(c, r).empty()) continue;
            std::string right;
            for (int k = c + 1; k <= last && right.empty(); ++k) right = grid.GetCellText(k, r);
            if (right == "@RETA" || right == "@DOBRAESQ" || right == "@DOBRA")
                grid.SetCellText(c, r, "@RETA");
            else if (right == "@RETAIDA" || right == "@DOBRAESQIDA" || right == "@DOBRAIDA" || right == "@RETASETAIDA")
                grid.SetCellText(c, r, "@RETAIDA");
        }
    }
}

}  // namespace

std::vector<std::string> RewriteFlowchartLines(const std::vector<std::string>& script) {
    std::vector<std::string> lines = script;
    splitColonLines(lines);
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (const std::string& line : lines) {
        // Comments are stripped again here, because splitColonLines keeps lines without a colon
        // exactly as typed. Lines that are blank after trimming are dropped.
        std::string cut = foundation::StripComment(line);
        if (!foundation::TrimControls(cut).empty()) kept.push_back(std::move(cut));
    }
    rewriteElseIf(kept);
    rewriteFor(kept);
    // Markers are added last, so loops that rewriteFor created from FOR also get WHILEGOTO and
    // WENDIF.
    addLoopMarkers(kept);
    return kept;
}

void LayOutFlowchart(TLGEX& grid, const std::vector<std::string>& work, foundation::TIMem32& offsets) {
    grid.ClearSheet(false);
    grid.SetRowCount(std::int32_t(work.size()) + 1);
    offsets.SetCount(0);
    // The offsets stack is emptied before and after the layout so that it starts empty. Top-level
    // lines go in column 1, which leaves column 0 empty.
    Layout(grid, work, offsets).run(0, int(work.size()) - 1, 1);
    offsets.SetCount(0);
    // DeleteRow keeps the row count: the rows left are counted here.
    int kept = grid.RowCount();
    // Works upward from the second-to-last row so that deleting a row does not shift rows still to
    // be visited. The last row is never removed.
    for (int r = grid.RowCount() - 2; r >= 0; --r)
        if (passThrough(grid, r)) {
            grid.DeleteRow(r);
            --kept;
        }
    grid.SetRowCount(kept + 2);
    closeGaps(grid);
}

void SizeFlowchart(TLGEX& grid, std::int32_t scale, bool compact) {
    // scaled() treats scale as a percentage and rounds: with scale 150, normal rows are
    // lround(40.5) = 41 pixels and compact rows are 122.
    const auto scaled = [scale](int v) { return std::int32_t(std::lround(double(scale) * v / 100.0)); };
    const std::int32_t rowHeight = compact ? scaled(81) : scaled(27);
    grid.DefaultRowHeight = rowHeight;
    for (int r = 0; r < grid.RowCount(); ++r) grid.SetRowHeight(r, rowHeight);
    // The 1×1 image only hosts a canvas for measuring text in the font used for the rows.
    QImage scratch(1, 1, QImage::Format_RGB32);
    platform::TCanvas measure(&scratch);
    measure.Font.Name = "Arial";
    measure.Font.setHeight((rowHeight - 1) / 2);
    for (int c = 0; c < grid.ColCount(); ++c) {
        bool statement = false;
        int widest = 0;
        for (int r = 0; r < grid.RowCount(); ++r) {
            const std::string t = grid.GetCellText(c, r);
            // Cells starting with '@' are markers and are skipped along with empty ones. A column
            // with any other text gets scaled(131) in compact mode or the widest text plus "  =  "
            // otherwise. Marker-only columns get scaled(17).
            if (t.empty() || t[0] == '@') continue;
            statement = true;
            if (!compact) widest = std::max(widest, measure.TextWidth(t + "  =  "));
        }
        grid.SetColWidth(c, statement ? (compact ? scaled(131) : widest) : scaled(17));
    }
}

}  // namespace spreadsheet
