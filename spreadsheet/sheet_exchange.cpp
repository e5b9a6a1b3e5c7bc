// The sheet's cells as tab-separated text: the clipboard (copy, cut, paste,
// paste with format), text and CSV files, and the cell-text section of the
// sheet file. Cells of a row are separated by TAB, rows by CR LF; a piece
// that begins with "=" is a formula.
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <memory>

#include "foundation/general_utils.h"
#include "foundation/progress_window.h"
#include "platform/base/exception.h"
#include "platform/files/file_replace.h"
#include "platform/base/guard.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// Texts from this size on show a progress window while they are parsed.
constexpr std::int64_t kProgressTextBytes = 30001;

bool blankText(std::string_view text) { return foundation::TrimControls(text).empty(); }

// A cell's piece of sheet text. A TAB, CR or LF inside it (scripts can store
// them) would shift every later cell when the text is read back: they are
// written as blanks.
std::string sheetPiece(std::string piece) {
    std::replace_if(piece.begin(), piece.end(), [](char ch) { return ch == '\t' || ch == '\r' || ch == '\n'; }, ' ');
    return piece;
}

// Splits at `sep`; the last piece runs to the end.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

// The default text of a combo formula: its first item, the text before the
// first ";" outside double quotes, without one leading and one trailing
// quote. False when the formula has no such ";".
bool comboFirstItem(std::string_view formula, std::string& item) {
    const std::string upper = platform::upperText(formula.substr(0, 8));
    std::size_t prefix = 0;
    if (upper.rfind("=COMBO(", 0) == 0)
        prefix = 7;
    else if (upper.rfind("=COMBOX(", 0) == 0)
        prefix = 8;
    else
        return false;
    bool quoted = false;
    for (std::size_t i = prefix; i < formula.size(); ++i) {
        if (formula[i] == '"') quoted = !quoted;
        if (formula[i] == ';' && !quoted) {
            std::string_view first = formula.substr(prefix, i - prefix);
            if (!first.empty() && first.front() == '"') first.remove_prefix(1);
            if (!first.empty() && first.back() == '"') first.remove_suffix(1);
            item.assign(first);
            return true;
        }
    }
    return false;
}

// RFC 4180: a field holding the separator, a double quote, CR or LF is
// enclosed in double quotes with its quotes doubled.
std::string csvField(std::string_view text, std::string_view separator) {
    const bool quote = text.find_first_of("\"\r\n") != std::string_view::npos ||
                       (!separator.empty() && text.find(separator) != std::string_view::npos);
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
    return out;
}

[[noreturn]] void raiseFileError(const std::string& fileName) {
    throw platform::Exception("Erro de E/S: " + fileName);
}

void writeTextFile(const std::string& fileName, const std::string& text, bool append) {
    // All or nothing: a full disk leaves the old file whole (written beside
    // and renamed over it) or takes back a half-appended block.
    std::string reason;
    const bool ok = append ? platform::appendWhole(fileName, text, reason)
                           : platform::replaceFileWith(fileName, text, reason);
    if (!ok) raiseFileError(fileName);
}

}  // namespace

// ---- Sheet text ------------------------------------------------------------------

std::string TLGEX::GetSheetText(std::int32_t col1, std::int32_t row1, std::int32_t lastCol, std::int32_t lastRow) {
    col1 = std::max(col1, 0);
    row1 = std::max(row1, 0);
    lastCol = std::min(lastCol, colCount_ - 1);
    lastRow = std::min(lastRow, rowCount_ - 1);
    if (cells_->count > 0 && colCount_ > 0)
        lastRow = std::min<std::int64_t>(lastRow, (std::int64_t{cells_->count} - 1) / colCount_);
    else
        lastRow = -1;
    // The last row that shows something: a non-blank text, or a formula
    // (which may show nothing until it is calculated).
    std::int32_t last = -1;
    for (std::int32_t r = lastRow; r >= row1 && last < 0; --r)
        for (std::int32_t c = col1; c <= lastCol; ++c) {
            const SheetCell* cell = StoredCell(c, r);
            if (cell && (cell->Formula || !blankText(TextAt(cell->Text)))) {
                last = r;
                break;
            }
        }
    std::string text;
    for (std::int32_t r = row1; r <= last; ++r) {
        if (r > row1) text += "\r\n";
        for (std::int32_t c = col1; c <= lastCol; ++c) {
            if (c > col1) text += '\t';
            const std::string formula = GetCellFormula(c, r);
            text += sheetPiece(formula.empty() ? GetCellText(c, r) : formula);
        }
    }
    return text;
}

void TLGEX::PutSheetText(const char* data, std::int64_t length, std::int32_t col0, std::int32_t row0,
                         std::int32_t lastCol, std::int32_t lastRow) {
    if (!data || length <= 0) return;
    std::unique_ptr<foundation::TGAG> gauge;
    if (length >= kProgressTextBytes) {
        gauge = std::make_unique<foundation::TGAG>(this);
        gauge->Tipo = 4;
        gauge->SetTexto("Abrindo...");
        gauge->AtivaMM(static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX)), 0);
    }
    std::int64_t pos = 0;
    std::int32_t c = 0, r = 0;
    for (;;) {
        if (gauge) gauge->mm(gauge->Max, 0, static_cast<std::int32_t>(std::min<std::int64_t>(pos, INT32_MAX)));
        std::int64_t at = pos;
        std::int32_t sepLength = 0;
        for (; at < length; ++at) {
            if (data[at] == '\t') {
                sepLength = 1;
                break;
            }
            if (data[at] == '\r' && at + 1 < length && data[at + 1] == '\n') {
                sepLength = 2;
                break;
            }
        }
        const std::string_view piece(data + pos, static_cast<std::size_t>(at - pos));
        const std::int64_t col = std::int64_t{col0} + c, row = std::int64_t{row0} + r;
        // The text matches the sheet's counts; a piece past them (a damaged
        // file) is dropped rather than growing the store without bound.
        if (col <= lastCol && row <= lastRow) {
            const auto cc = static_cast<std::int32_t>(col), rr = static_cast<std::int32_t>(row);
            if (!piece.empty() && piece.front() == '=') {
                SetCellFormula(cc, rr, piece);
                std::string item;
                if (comboFirstItem(piece, item)) StoreCellText(cc, rr, item);
            } else {
                StoreCellText(cc, rr, piece);
            }
        }
        if (sepLength == 0) break;
        if (sepLength == 1) {
            ++c;
        } else {
            c = 0;
            ++r;
        }
        pos = at + sepLength;
    }
    if (gauge) gauge->Desativa();
}

void TLGEX::PasteTextAt(std::string_view text, std::int32_t col, std::int32_t row, std::int32_t lastCol,
                        std::int32_t lastRow, std::int32_t flags) {
    lastRow = std::min(lastRow, rowCount_ - 1);
    lastCol = std::min(lastCol, colCount_ - 1);
    std::int64_t r = row;
    std::string_view rest = text;
    while (!blankText(rest) && r <= lastRow) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        std::int64_t c = col;
        for (std::string_view piece : splitAt(line, "\t")) {
            if (c > lastCol) break;
            if (c >= 0 && r >= 0 && !((flags & 2) && blankText(piece))) {
                if (!piece.empty() && piece.front() == '=')
                    SetCellFormula(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), piece);
                else
                    StoreCellText(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), piece);
            }
            ++c;
        }
        ++r;
    }
}

// ---- Clipboard ------------------------------------------------------------------------

void TLGEX::CopyRangeToClipboard(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                                 std::int32_t flags) {
    CopySource = {col1, row1, col2, row2};
    std::string text;
    for (std::int32_t r = row1; r <= row2; ++r) {
        for (std::int32_t c = col1; c <= col2; ++c) {
            std::string piece = GetCellText(c, r);
            if (!(flags & 1)) {
                std::string formula = GetCellFormula(c, r);
                if (!formula.empty()) piece = std::move(formula);
            }
            if ((flags & 2) && blankText(piece)) piece = GetShownText(c, r);
            text += sheetPiece(std::move(piece));
            if (c < col2) text += '\t';
        }
        if (r < row2) text += "\r\n";
    }
    CopyLength = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(platform::toQString(text));
    }
}

namespace {

// The first selection range, or the current cell when there is none.
CellRange selectionOrCurrent(TLGEX& sheet) {
    if (sheet.SelectionCount() > 0) {
        CellRange s = sheet.GetSelection(0);
        return {std::min(s.Left, s.Right), std::min(s.Top, s.Bottom), std::max(s.Left, s.Right),
                std::max(s.Top, s.Bottom)};
    }
    return {sheet.Col, sheet.Row, sheet.Col, sheet.Row};
}

}  // namespace

void TLGEX::CopySelection(std::int32_t flags) {
    const CellRange s = selectionOrCurrent(*this);
    CopyRangeToClipboard(s.Left, s.Top, s.Right, s.Bottom, flags);
}

void TLGEX::CutSelection() {
    CopySelectionFormulas();
    const CellRange s = selectionOrCurrent(*this);
    forEachCell(s.Left, s.Top, s.Right, s.Bottom, [this](std::int32_t c, std::int32_t r) {
        if (SheetCell* cell = StoredCell(c, r)) {
            FreeTextAt(cell->Text);
            FreeTextAt(cell->Formula);
        }
    });
    InvalidateIfDrawing();
}

void TLGEX::PasteFromClipboard(std::int32_t flags) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    const QString text = clipboard->text();
    if (text.isEmpty()) return;
    PasteText(platform::fromQString(text), Col, Row, colCount_ - 1, rowCount_ - 1, flags);
    platform::runGuarded("TLGEX: recalculating", [this] { Recalculate(); });
    InvalidateIfDrawing();
}

void TLGEX::PasteText(std::string_view text, std::int32_t col, std::int32_t row, std::int32_t lastCol,
                      std::int32_t lastRow, std::int32_t flags) {
    if (static_cast<std::int64_t>(text.size()) != CopyLength) {
        // Not the text of this sheet's last copy.
        CopySource = {-1, -1, -1, -1};
        CopyLength = -1;
    }
    const bool shift = CopySource.Left >= 0 && CopySource.Top >= 0 && ShiftFormulas;
    std::vector<std::string_view> lines = splitAt(text, "\r\n");
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();  // the last line's CR LF
    std::int64_t r = row;
    for (std::string_view line : lines) {
        if (r > lastRow) break;
        std::int64_t c = col;
        for (std::string_view piece : splitAt(line, "\t")) {
            if (c > lastCol) break;
            const auto cc = static_cast<std::int32_t>(c), rr = static_cast<std::int32_t>(r);
            if (c >= 0 && r >= 0 && !IsCellLocked(cc, rr)) {
                if (!piece.empty() && piece.front() == '=') {
                    SetCellFormula(cc, rr,
                                   shift ? ShiftReferences(piece, col - CopySource.Left, row - CopySource.Top, 0, 0)
                                         : std::string(piece));
                } else {
                    StoreCellText(cc, rr, piece);
                }
            }
            ++c;
        }
        ++r;
    }
    if (flags & 2) PasteFormats(col, row);
}

void TLGEX::PasteFormats(std::int32_t col, std::int32_t row) {
    const CellRange src = CopySource;
    if (src.Left < 0 || src.Top < 0 || src.Right < 0 || src.Bottom < 0) return;
    const std::int64_t dc = std::int64_t{col} - src.Left, dr = std::int64_t{row} - src.Top;
    auto storedSize = [](foundation::TIMem32& list, std::int64_t i) {
        return i >= 0 && i < list.count ? *list.Item<std::int32_t>(static_cast<std::int32_t>(i)) : 0;
    };
    for (std::int64_t i = src.Top; i <= src.Bottom; ++i)
        for (std::int64_t j = src.Left; j <= src.Right; ++j) {
            const std::int64_t tc = j + dc, tr = i + dr;
            if (tc < 0 || tr < 0 || tc > INT32_MAX || tr > INT32_MAX) continue;
            const auto c = static_cast<std::int32_t>(tc), r = static_cast<std::int32_t>(tr);
            if (IsCellLocked(c, r)) continue;
            TATRIBUTO rec;
            CopyCellAttribute(static_cast<std::int32_t>(j), static_cast<std::int32_t>(i), rec);
            SetCellAttribute(c, r, rec);
            const std::int32_t w = storedSize(*colWidths_, j), h = storedSize(*rowHeights_, i);
            if (storedSize(*colWidths_, tc) != w) SetColWidth(c, w);
            if (storedSize(*rowHeights_, tr) != h) SetRowHeight(r, h);
        }
    const CellRange target{col, row, static_cast<std::int32_t>(src.Right + dc),
                           static_cast<std::int32_t>(src.Bottom + dr)};
    const bool overlap = target.Left <= src.Right && src.Left <= target.Right && target.Top <= src.Bottom &&
                         src.Top <= target.Bottom;
    if (overlap) {
        // A second paste with format would copy the looks just pasted.
        CopySource.Right = -1;
        CopySource.Bottom = -1;
    }
}

void TLGEX::ClearSelectionFormats() {
    const CellRange s = selectionOrCurrent(*this);
    ClearRange(s.Left, s.Top, s.Right, s.Bottom, 3);
}

void TLGEX::ClearSelectionTexts() {
    const CellRange s = selectionOrCurrent(*this);
    ClearRange(s.Left, s.Top, s.Right, s.Bottom, 4);
    platform::runGuarded("TLGEX: recalculating", [this] { Recalculate(); });
}

// ---- Text files -----------------------------------------------------------------------

void TLGEX::ImportText(const std::string& fileName, std::int32_t col0, std::int32_t row0) {
    if (!platform::fileExists(fileName)) return;
    std::string bytes;
    if (!platform::readWholeFile(fileName, bytes)) raiseFileError(fileName);
    if (bytes.empty()) return;
    std::string_view rest = bytes;
    std::int64_t row = row0;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (row >= rowCount_ && row + 101 <= INT32_MAX) SetRowCount(static_cast<std::int32_t>(row + 101));
        std::int64_t c = col0;
        for (std::string_view piece : splitAt(line, "\t")) {
            // The store runs row after row: a piece past the last column
            // would land in the next row's first cells.
            if (c >= colCount_) break;
            StoreCellText(static_cast<std::int32_t>(c), static_cast<std::int32_t>(row), piece);
            ++c;
        }
        ++row;
    }
    UpdateScrollBars();
    InvalidateIfDrawing();
}

namespace {

// The lines of an export: cells joined by `join`, each row's line ended by
// CR LF; a blank cell in stopCol ends the export with that row's part left of it.
template <class CellText>
std::string exportLines(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                        std::int32_t stopCol, std::string_view join, CellText cellText, TLGEX& sheet) {
    std::string out;
    for (std::int32_t r = row1; r <= row2; ++r) {
        const bool stop = stopCol >= 0 && blankText(sheet.GetCellText(stopCol, r));
        const std::int32_t last = stop ? std::min(col2, stopCol - 1) : col2;
        std::string line;
        for (std::int32_t c = col1; c <= last; ++c) {
            if (c > col1) line += join;
            line += cellText(c, r);
        }
        if (stop) {
            if (!blankText(line)) out += line + "\r\n";
            break;
        }
        out += line + "\r\n";
    }
    return out;
}

}  // namespace

void TLGEX::ExportText(const std::string& fileName, std::int32_t col1, std::int32_t row1, std::int32_t col2,
                       std::int32_t row2, std::int32_t stopCol, bool append) {
    const std::string text = exportLines(
        col1, row1, col2, row2, stopCol, "\t", [this](std::int32_t c, std::int32_t r) { return GetCellText(c, r); },
        *this);
    writeTextFile(fileName, text, append);
}

void TLGEX::ExportCSV(const std::string& fileName, std::int32_t col1, std::int32_t row1, std::int32_t col2,
                      std::int32_t row2, std::int32_t stopCol, bool append, std::string_view separator) {
    const std::string text = exportLines(
        col1, row1, col2, row2, stopCol, separator,
        [this, separator](std::int32_t c, std::int32_t r) { return csvField(GetFormattedCellText(c, r), separator); },
        *this);
    writeTextFile(fileName, text, append);
}

}  // namespace spreadsheet
