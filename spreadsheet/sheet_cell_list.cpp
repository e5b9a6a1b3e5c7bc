// The drop-down list of a list cell: its items from the cell's "=COMBO("
// formula, the "@COMBO(" text of its right neighbour, the host's handlers or
// the cell's case format.
#include "foundation/general_utils.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_list_box.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {


// A case format "%CASE(x;0;"Off";1;"On")" as the list "0|Off;1|On)".
std::string caseFormatAsList(std::string format) {
    // The erase removes "%CASE(" (6 characters), and the cut drops the selector up to the first
    // ";". For example, "%CASE(x;0;"Off";1;"On")" leaves "0;"Off";1;"On")".
    format.erase(0, 6);
    const std::size_t first = format.find(';');
    format = first == std::string::npos ? std::string() : format.substr(first + 1);
    // Semicolons alternate: one after a value becomes "|" and one after a label stays ";". Quotes
    // are dropped, and the final ")" is kept for the caller's split to cut.
    bool afterValue = true;
    std::string out;
    for (const char ch : format) {
        if (ch == ';') {
            out += afterValue ? '|' : ';';
            afterValue = !afterValue;
        } else if (ch != '"') {
            out += ch;
        }
    }
    return out;
}

}  // namespace

// All three queries call the host's OnTComboLGEX with a request code (0 for presence, 1 for count,
// 2 for an item). Without a handler they give false, 0 or an empty string.
bool TLGEX::CellListHasItems(std::int32_t col, std::int32_t row) {
    bool has = false;
    std::string text;
    std::int32_t count = 0;
    if (OnTComboLGEX) OnTComboLGEX(this, col, row, 0, 0, has, text, count);
    return has;
}

std::int32_t TLGEX::CellListCount(std::int32_t col, std::int32_t row) {
    bool has = false;
    std::string text;
    std::int32_t count = 0;
    if (OnTComboLGEX) OnTComboLGEX(this, col, row, 1, 0, has, text, count);
    return count;
}

std::string TLGEX::CellListItem(std::int32_t col, std::int32_t row, std::int32_t index) {
    bool has = false;
    std::string text;
    std::int32_t count = 0;
    if (OnTComboLGEX) OnTComboLGEX(this, col, row, 2, index, has, text, count);
    return text;
}

void TLGEX::HideCellList() {
    if (DropDownList) DropDownList->hide();
}

void TLGEX::ShowCellList(std::int32_t col, std::int32_t row, std::int32_t type) {
    // In this mode a click on a list cell is reported to the host as a click, and no list opens.
    if (ComboClicksAsEvents && OnClickLGEX) {
        ClickedListCell = true;
        ClickedButtonCell = false;
        OnClickLGEX(this, col, row);
        return;
    }
    if (DropDownList) {
        // The old list is hidden, the sheet repainted and the list deleted under runGuarded; the
        // pointer is cleared whether or not that step fails.
        platform::runGuarded("TLGEX: dropping the old list", [this] {
            DropDownList->hide();
            ClearDirtyAreas();
            Repaint();
            delete DropDownList;
        });
        DropDownList = nullptr;
    }
    auto* list = new TLGListBox(this, type);
    DropDownList = list;
    ListType = type;
    // The list is shown off screen first and then placed just under the cell, as wide as its
    // column and 123 pixels tall.
    list->move(-1000, -1000);
    list->setVisible(true);
    const platform::TRect cell = CellPixelRect(col, row);
    list->setGeometry(cell.Left, cell.Bottom, GetColWidth(col), 123);

    std::vector<std::string> items;
    // Type 17 takes its items from the host's OnTComboLGEX handler.
    if (type == 17) {
        const std::int32_t n = CellListCount(col, row);
        for (std::int32_t k = 0; k < n; ++k) items.push_back(CellListItem(col, row, k));
    } else {
        // Type 1 reads the right neighbour's text and other types read the cell's formula. The
        // prefix skipped is 8 characters for type 7 and 7 otherwise, so "=COMBO(A1;"x")" leaves
        // "A1;"x")".
        const std::string source = type == 1 ? GetCellText(col + 1, row) : GetCellFormula(col, row);
        const std::size_t skip = type == 7 ? 8 : 7;
        std::string rest = source.size() > skip ? source.substr(skip) : std::string();
        if (!std::string_view(rest).starts_with("=")) {
            if (std::string_view(source).starts_with("@COMBO(") || std::string_view(source).starts_with("=COMBO(")) {
                // The forms "=COMBO(FORMAT)" and "=COMBO()" take their items from the cell's
                // format, and a case format becomes "value|label" items.
                if (rest == "FORMAT)" || rest == ")") {
                    rest = GetCellFormat(col, row);
                    if (std::string_view(rest).starts_with("%CASE(")) rest = caseFormatAsList(rest);
                }
                std::vector<std::string> pieces;
                std::size_t start = 0;
                // The text is split at each ";", and the last piece is cut at its first ")".
                for (std::size_t semi; (semi = rest.find(';', start)) != std::string::npos; start = semi + 1)
                    pieces.push_back(rest.substr(start, semi - start));
                std::string lastPiece = rest.substr(start);
                lastPiece = lastPiece.substr(0, lastPiece.find(')'));
                pieces.push_back(lastPiece);
                for (std::string piece : pieces) {
                    piece = std::string(foundation::TrimControls(piece));
                    if (piece.empty()) continue;
                    // A quoted piece gives the text up to its closing quote. A piece that names a
                    // cell gives that cell's text. Anything else is kept as written.
                    if (piece.front() == '"') {
                        piece.erase(0, 1);
                        piece = piece.substr(0, piece.find('"'));
                    } else {
                        std::int32_t c = -1, r = -1;
                        CellNameToColRow(piece, c, r);
                        if (c >= 0 && r >= 0) piece = GetCellText(c, r);
                    }
                    items.push_back(piece);
                }
            } else {
                // Other text goes to OnComboLGEX. When it holds "()", the format's text after "("
                // fills the brackets, so "LIST()" with format "%X(a;b)" becomes "LIST(a;b)".
                std::string nome = source;
                if (nome.find("()") != std::string::npos) {
                    nome.pop_back();
                    const std::string format = GetCellFormat(col, row);
                    const std::size_t open = format.find('(');
                    nome += open == std::string::npos ? ")" : format.substr(open + 1);
                }
                if (OnComboLGEX) OnComboLGEX(this, nome);
            }
        } else {
            // For "=COMBO(=LIST)", the "=" is dropped, the name is cut at ";" and one ")" is
            // removed, so the host receives "LIST".
            rest.erase(0, 1);
            std::string nome = rest.substr(0, rest.find(';'));
            if (const std::size_t close = nome.find(')'); close != std::string::npos) nome.erase(close, 1);
            if (OnComboLGEX) OnComboLGEX(this, nome);
        }
    }
    for (const std::string& item : items) list->addItem(platform::toQString(item));
    ListCol = col;
    ListRow = row;
    list->TargetCol = col;
    list->TargetRow = row;
    list->setVisible(true);
    // The row chosen is the item equal to the cell's text, or the item whose part before "|"
    // equals it (for example "1|On" for a cell holding "1"); otherwise the first row is chosen.
    if (list->count() > 0) {
        const std::string current = GetCellText(col, row);
        int chosen = 0;
        for (int i = 0; i < list->count(); ++i) {
            const std::string item = platform::fromQString(list->item(i)->text());
            if (item == current || item.substr(0, item.find('|')) == current) {
                chosen = i;
                break;
            }
        }
        list->setCurrentRow(chosen);
    }
    if (list->isEnabled() && list->isVisible()) list->setFocus();
    ClearDirtyAreas();
}

}  // namespace spreadsheet
