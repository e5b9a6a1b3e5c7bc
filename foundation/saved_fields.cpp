#include "foundation/saved_fields.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <charconv>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ini_file.h"
#include "platform/ui/component.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace foundation {
namespace {

bool gRestored = false;
std::string gFileOverride;

std::vector<SavedFieldKind>& registeredKinds() {
    static std::vector<SavedFieldKind> kinds;
    return kinds;
}

// CR LF -> "|"; a lone CR or LF also becomes "|" (see WriteSavedValue).
std::string encodeSaved(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            out += '|';
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += '|';
        } else {
            out += c;
        }
    }
    return out;
}

std::string decodeSaved(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '|') out += "\r\n";
        else out += c;
    }
    return out;
}

// A memo's text as the framework sees it: lines joined by CR LF.
std::string memoText(const QString& plain) {
    std::string text = platform::fromQString(plain);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' || text[i] == '\r') out += "\r\n";
        else out += text[i];
    }
    return out;
}

QString memoPlain(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    return platform::toQString(out);
}

// The text of an edit-like control (edit, memo, combo box); false when the
// component is none of them.
bool editText(platform::Component& c, std::string& text) {
    if (auto* e = c.as<QLineEdit>()) text = platform::fromQString(e->text());
    else if (auto* m = c.as<QPlainTextEdit>()) text = memoText(m->toPlainText());
    else if (auto* t = c.as<QTextEdit>()) text = memoText(t->toPlainText());
    else if (auto* b = c.as<QComboBox>()) text = platform::fromQString(b->currentText());
    else return false;
    return true;
}

void setEditText(platform::Component& c, const std::string& text) {
    if (auto* e = c.as<QLineEdit>()) {
        e->setText(platform::toQString(text));
    } else if (auto* m = c.as<QPlainTextEdit>()) {
        m->setPlainText(memoPlain(text));
    } else if (auto* t = c.as<QTextEdit>()) {
        t->setPlainText(memoPlain(text));
    } else if (auto* b = c.as<QComboBox>()) {
        QString q = platform::toQString(text);
        if (b->isEditable()) {
            b->setEditText(q);
        } else {
            // A list-only combo shows the item of that text (exact first, then
            // ignoring case); an unknown text leaves the choice as it is.
            int index = b->findText(q, Qt::MatchExactly | Qt::MatchCaseSensitive);
            for (int i = 0; index < 0 && i < b->count(); ++i)
                if (platform::sameTextNoCase(platform::fromQString(b->itemText(i)), text)) index = i;
            if (index >= 0) b->setCurrentIndex(index);
        }
    }
}

bool isEditKind(platform::Component& c) {
    return c.as<QLineEdit>() || c.as<QPlainTextEdit>() || c.as<QTextEdit>() || c.as<QComboBox>();
}

bool isCheckKind(platform::Component& c) { return c.as<QCheckBox>() || c.as<QRadioButton>(); }

void restoreEdit(platform::Component& c) {
    std::string current;
    editText(c, current);
    setEditText(c, ReadSavedValue(c.name(), current));
}

void saveEdit(platform::Component& c) {
    std::string text;
    if (editText(c, text)) WriteSavedValue(c.name(), text);
}

void restoreCheck(platform::Component& c) {
    // Only "1" acts: an empty or other value never unchecks a box.
    if (ReadSavedValue(c.name(), "") == "1")
        if (auto* b = c.as<QAbstractButton>()) b->setChecked(true);
}

void saveCheck(platform::Component& c) {
    auto* b = c.as<QAbstractButton>();
    WriteSavedValue(c.name(), (b && b->isChecked()) ? "1" : "");
}

// The kind that decides for `c`: registered kinds first, then the built-in ones.
const SavedFieldKind* kindOf(platform::Component& c) {
    static const SavedFieldKind builtIn[] = {
        {"edit", isEditKind, restoreEdit, saveEdit},
        {"check", isCheckKind, restoreCheck, saveCheck},
    };
    for (const SavedFieldKind& k : registeredKinds())
        if (k.matches && k.matches(c)) return &k;
    for (const SavedFieldKind& k : builtIn)
        if (k.matches(c)) return &k;
    return nullptr;
}

// The cell whose key (SavedGridCellKey) a lookup of `key` in the file would
// find; false for any other key.
bool cellOfKey(const std::string& name, std::string_view key, int& col, int& row) {
    const size_t open = key.rfind('('), comma = key.rfind(',');
    if (open == std::string_view::npos || comma == std::string_view::npos || comma < open || key.back() != ')')
        return false;
    const char* end = key.data() + key.size() - 1;
    auto c = std::from_chars(key.data() + open + 1, key.data() + comma, col);
    auto r = std::from_chars(key.data() + comma + 1, end, row);
    if (c.ec != std::errc() || c.ptr != key.data() + comma || r.ec != std::errc() || r.ptr != end) return false;
    // Names compare as the file's lookups do: without case, after trimming.
    const std::string wanted = SavedGridCellKey(name, col, row);
    return platform::sameTextNoCase(TrimIniBlanks(wanted), key);
}

int savedCount(const std::string& key) {
    int value = 3;
    if (!ParseIniInteger(ReadSavedValue(key, "3"), value)) value = 3;
    return value;
}

}  // namespace

std::string SavedValuesFile() {
    if (!gFileOverride.empty()) return gFileOverride;
    std::string name = platform::executableName();
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return platform::programFolder() + name + ".ini";
}

void SetSavedValuesFile(const std::string& path) { gFileOverride = path; }

std::string ReadSavedValue(const std::string& key, const std::string& defaultValue) {
    return decodeSaved(IniFile(SavedValuesFile()).ReadString(kSavedValuesSection, key, defaultValue));
}

void WriteSavedValue(const std::string& key, const std::string& value) {
    IniFile(SavedValuesFile()).WriteString(kSavedValuesSection, key, encodeSaved(value));
}

void WriteSavedValues(const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(values.size());
    for (const auto& [key, value] : values) encoded.emplace_back(key, encodeSaved(value));
    IniFile(SavedValuesFile()).WriteStrings(kSavedValuesSection, encoded);
}

void RestoreFieldValues(platform::Component& form) {
    // Walk a copy: a handler may create components of its own.
    std::vector<platform::Component*> components = form.components();
    for (platform::Component* c : components) {
        const SavedFieldKind* kind = kindOf(*c);
        if (kind && c->helpContext != 0 && kind->restore) kind->restore(*c);
    }
    gRestored = true;
}

void SaveFieldValues(platform::Component& form) {
    if (!gRestored) return;
    std::vector<platform::Component*> components = form.components();
    for (platform::Component* c : components) {
        const SavedFieldKind* kind = kindOf(*c);
        if (kind && c->helpContext != 0 && kind->save) kind->save(*c);
    }
}

bool FieldValuesRestored() { return gRestored; }

void ResetFieldValuesState() { gRestored = false; }

void RegisterSavedFieldKind(SavedFieldKind kind) {
    auto& kinds = registeredKinds();
    for (SavedFieldKind& k : kinds)
        if (k.name == kind.name) {
            k = std::move(kind);
            return;
        }
    kinds.push_back(std::move(kind));
}

void UnregisterSavedFieldKind(const std::string& name) {
    auto& kinds = registeredKinds();
    for (auto it = kinds.begin(); it != kinds.end(); ++it)
        if (it->name == name) {
            kinds.erase(it);
            return;
        }
}

std::string SavedGridCellKey(const std::string& name, int col, int row) {
    return name + "(" + std::to_string(col) + "," + std::to_string(row) + ")";
}

void RestoreSavedGrid(const std::string& name, SavedGrid& grid) {
    grid.ClearCells();
    grid.SetColCount(savedCount(name + ".X"));
    grid.SetRowCount(savedCount(name + ".Y"));
    // The file is read once and only the cells saved in it are set (the others
    // stay cleared): a lookup per cell reads the file once a cell, which a
    // large or damaged saved size turns into hours.
    std::map<std::pair<int, int>, std::string> cells;  // (row, column) -> text
    for (const std::string& line : IniFile(SavedValuesFile()).ReadSectionValues(kSavedValuesSection)) {
        const size_t eq = line.find('=');  // a key name holds no "="
        int col = 0, row = 0;
        if (eq == std::string::npos || !cellOfKey(name, std::string_view(line).substr(0, eq), col, row)) continue;
        if (row < grid.FixedRows() || row >= grid.RowCount() || col < grid.FixedCols() || col >= grid.ColCount())
            continue;
        // The first of repeated keys holds, as a lookup finds it.
        cells.emplace(std::make_pair(row, col), decodeSaved(line.substr(eq + 1)));
    }
    for (const auto& [at, text] : cells) grid.SetCellText(at.second, at.first, text);
}

void SaveSavedGrid(const std::string& name, const SavedGrid& grid) {
    WriteSavedValue(name + ".X", std::to_string(grid.ColCount()));
    WriteSavedValue(name + ".Y", std::to_string(grid.RowCount()));
    for (int row = grid.FixedRows(); row < grid.RowCount(); ++row)
        for (int col = grid.FixedCols(); col < grid.ColCount(); ++col)
            WriteSavedValue(SavedGridCellKey(name, col, row), grid.GetCellText(col, row));
}

}  // namespace foundation
