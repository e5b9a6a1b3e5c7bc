// Finding and replacing cell texts: the pattern match, the scan from the
// current cell, replace all, F3 and the form.
#include "spreadsheet/sheet_find_replace.h"

#include <QFont>

#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

// A function-local static holds the last search pattern. The form's find and replace buttons write
// it, and RepeatFind reads it and clears it.
std::string& TLGEX::LastSearchText() {
    static std::string text;
    return text;
}

namespace {

// The 1252 upper case of every byte, read once.
struct UpperTable {
    // Holds the 1252 upper case of each byte value, indexed by the byte read as unsigned. Without
    // that cast, bytes of 0x80 and above would index below zero.
    unsigned char up[256];
    UpperTable() {
        for (int c = 0; c < 256; ++c) up[c] = platform::upperChar(static_cast<unsigned char>(c));
    }
    unsigned char operator()(char c) const { return up[static_cast<unsigned char>(c)]; }
};

// The function-local static builds the table once, on first use, instead of calling upperChar for
// each compared character.
const UpperTable& upperTable() {
    static const UpperTable table;
    return table;
}

// The first j >= from where t[j] is c (already upper case) under upper case, or npos.
std::size_t findUpper(const UpperTable& up, std::string_view t, unsigned char c, std::size_t from) {
    for (std::size_t j = from; j < t.size(); ++j)
        if (up(t[j]) == c) return j;
    return std::string_view::npos;
}

}  // namespace

// Compares pattern and text case-insensitively, since both sides go through the upper table.
// position is 1-based and stays 0 on any failure, including an empty pattern.
bool TLGEX::MatchPattern(std::string_view p, std::string_view t, std::int32_t& position, bool substring) {
    position = 0;
    if (p.empty()) return false;
    const UpperTable& up = upperTable();
    // Without '*': with substring false only offset 0 is tried and the lengths must be equal. With
    // substring true every offset up to t.size() - p.size() is tried. Example: "BC" in "abcd"
    // gives position 2.
    if (p.find('*') == std::string_view::npos) {
        // Equal, else (searching) contained.
        if (p.size() > t.size()) return false;
        // The earlier size check keeps this subtraction from going below zero. It also keeps t[at
        // + k] inside the text.
        const std::size_t last = substring ? t.size() - p.size() : 0;
        const unsigned char first = up(p[0]);
        for (std::size_t at = 0; at <= last; ++at) {
            if (up(t[at]) != first) continue;
            std::size_t k = 1;
            while (k < p.size() && up(t[at + k]) == up(p[k])) ++k;
            if (k < p.size()) continue;
            if (at == 0 && p.size() == t.size()) {
                position = 1;
                return true;
            }
            if (!substring) return false;
            position = static_cast<std::int32_t>(at) + 1;
            return true;
        }
        return false;
    }
    // i walks the pattern and j walks the text. A wildcard pattern must cover the whole text, so a
    // match always reports position 1. Example: "A*C" against "abbc" matches 'a', the star jumps j
    // to the 'c' at 3, and j ends at 4, which equals the size.
    std::size_t i = 0, j = 0;
    while (i < p.size()) {
        if (p[i] == '*') {
            while (i < p.size() && p[i] == '*') ++i;
            if (i == p.size()) {
                j = t.size();  // a trailing "*" takes the rest
                break;
            }
            // The run ends at the first place the next pattern character
            // shows; a longer run is never tried.
            j = findUpper(up, t, up(p[i]), j);
            if (j == std::string_view::npos) return false;
            continue;
        }
        if (j >= t.size() || up(t[j]) != up(p[i])) return false;
        ++i;
        ++j;
    }
    // Text left over after the last pattern character means no match, even when searching for a
    // substring.
    if (j != t.size()) return false;
    position = 1;
    return true;
}

// Scans row by row from the current cell itself to the last cell, with no wrap to the top. Later
// rows start at the first non-fixed column. Cells are compared by their formatted text, and the
// first cell that contains the pattern becomes current.
bool TLGEX::FindFromCurrentCell(const std::string& pattern) {
    foundation::HourglassScope busy(true);
    // A negative Row or Col, as with no current cell, starts the scan from the first row or
    // column.
    for (std::int32_t r = std::max(Row, 0); r < rowCount_; ++r) {
        for (std::int32_t c = r == Row ? std::max(Col, 0) : fixedCols_; c < colCount_; ++c) {
            std::int32_t position = 0;
            if (!MatchPattern(pattern, GetFormattedCellText(c, r), position, true)) continue;
            MoveCurrentCell(c, r);
            return true;
        }
    }
    return false;
}

void TLGEX::ReplaceAll(const std::string& pattern, const std::string& replacement) {
    foundation::HourglassScope busy(true);
    // A formula cell is compared by its formula and any other cell by its formatted text. With
    // substring false, only a whole-cell match counts, and the whole content is replaced in the
    // same kind it was read as.
    auto replaceCell = [&](std::int32_t c, std::int32_t r) {
        const std::string formula = GetCellFormula(c, r);
        const std::string content = formula.empty() ? GetFormattedCellText(c, r) : formula;
        std::int32_t position = 0;
        if (!MatchPattern(pattern, content, position, false)) return;
        if (!formula.empty())
            SetCellFormula(c, r, replacement);
        else
            SetCellText(c, r, replacement);
    };
    // Without a selection, every cell from the current one to the end is processed, in the same
    // order FindFromCurrentCell scans. Otherwise each selected range is processed in turn.
    if (SelectionCount() == 0) {
        for (std::int32_t r = std::max(Row, 0); r < rowCount_; ++r)
            for (std::int32_t c = r == Row ? std::max(Col, 0) : fixedCols_; c < colCount_; ++c) replaceCell(c, r);
        return;
    }
    for (std::int32_t i = 0; i < SelectionCount(); ++i) {
        const CellRange range = GetSelection(i);
        forEachCell(range.Left, range.Top, range.Right, range.Bottom, replaceCell);
    }
}

void TLGEX::RepeatFind() {
    std::string& last = LastSearchText();
    // After a failed repeat the pattern is cleared, so the next call does nothing until the form
    // stores a new pattern.
    if (last.empty()) return;
    if (FindFromCurrentCell(last)) return;
    platform::ui().warning(kNothingFoundCaption, kNothingFoundText);
    last.clear();
}

void TLGEX::ShowFindDialog() {
    // Its destructor scrolls to the current cell once the modal form has closed, and also if
    // showing it throws. Exceptions are swallowed there so they do not escape a destructor.
    struct ScrollAfter {
        TLGEX& sheet;
        ~ScrollAfter() {
            try {
                sheet.ScrollToCurrentCell();
            } catch (...) {
            }
        }
    } scroll{*this};
    // The form lives on the stack and is owned by this sheet as a component.
    TF_ALGEX_Localizar form(this, this);
    form.Sheet = this;
    platform::ui().showModalForm(form);
}

TF_ALGEX_Localizar::TF_ALGEX_Localizar(platform::Component* owner, QWidget* parent)
    : QDialog(parent), Component(owner) {
    using platform::toQString;
    setName("F_ALGEX_Localizar");
    setWindowTitle(toQString("Localizar/Substituir"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(390, 202);
    setFont(QFont("Arial", 8));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // Each group box is 56 high and holds one line edit. They sit at tops 8 and 72, with the
    // buttons below at 160.
    auto group = [this](const char* name, const char* title, int top) {
        auto* g = new platform::Control<QGroupBox>(this, this);
        g->setName(name);
        g->setTitle(toQString(title));
        g->setGeometry(8, top, 374, 56);
        return g;
    };
    auto edit = [this](const char* name, QWidget* parent) {
        auto* e = new platform::Control<QLineEdit>(this, parent);
        e->setName(name);
        e->setGeometry(12, 22, 350, 23);
        return e;
    };
    GroupBox1 = group("GroupBox1", " Localizar ", 8);
    ELocalizar = edit("ELocalizar", GroupBox1);
    GroupBox2 = group("GroupBox2", " Substituir por ", 72);
    ESubstituir = edit("ESubstituir", GroupBox2);
    auto button = [this](const char* name, const char* caption, int left) {
        auto* b = new platform::Control<QPushButton>(this, this);
        b->setName(name);
        b->setText(toQString(caption));
        b->setGeometry(left, 160, 116, 27);
        // Turning auto-default off on every button leaves Button2 the only default, so Enter runs
        // the find.
        b->setAutoDefault(false);
        return b;
    };
    Button1 = button("Button1", "Cancelar", 266);
    Button2 = button("Button2", "&Localizar", 8);
    Button3 = button("Button3", "&Substituir todas", 137);
    Button2->setDefault(true);
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    QObject::connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TF_ALGEX_Localizar::Button1Click() { reject(); }

void TF_ALGEX_Localizar::Button2Click() {
    // The pattern is stored in upper case, while the replacement text keeps its case.
    const std::string pattern = platform::upperText(platform::fromQString(ELocalizar->text()));
    if (foundation::IsBlank(pattern) || !Sheet) return;
    TLGEX::LastSearchText() = pattern;
    // The form closes only when a cell was found. Otherwise the warning shows and the form stays
    // open for another try.
    if (Sheet->FindFromCurrentCell(pattern)) {
        accept();
        return;
    }
    platform::ui().warning(kNothingFoundCaption, kNothingFoundText);
}

void TF_ALGEX_Localizar::Button3Click() {
    const std::string pattern = platform::upperText(platform::fromQString(ELocalizar->text()));
    if (foundation::IsBlank(pattern) || !Sheet) return;
    TLGEX::LastSearchText() = pattern;
    Sheet->ReplaceAll(pattern, platform::fromQString(ESubstituir->text()));
    // The form closes after replacing, whether or not any cell matched.
    accept();
}

}  // namespace spreadsheet
