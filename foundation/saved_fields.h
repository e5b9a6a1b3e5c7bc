#pragma once
// Saved field values: a form's marked input controls (HelpContext not 0) keep
// their texts in the INI file named after the executable (section "DATABASE",
// key = component name) between runs. Only the components the form owns
// directly are visited, in their creation order; the Qt parent does not matter.
//
// Values are stored with every CR LF as "|" and read back with every "|" as
// CR LF. Saving does nothing until the first restore of the process, so a form
// whose values were never restored cannot overwrite them with design values.
//
// Edits, memos, combo boxes, check boxes and radio buttons are known here.
// Control classes of higher layers (the INI-bound edit, the spreadsheet grid)
// add their branch with RegisterSavedFieldKind.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Component;
}

namespace foundation {

inline constexpr const char* kSavedValuesSection = "DATABASE";

// The saved-values file: the executable's full path with its extension
// replaced by ".ini" (an extension is added when the name has none).
std::string SavedValuesFile();
// Points the saved values at another file; empty restores the default.
// Tests use it so that they never touch the program's own file.
void SetSavedValuesFile(const std::string& path);

// One value of the saved-values file, "|" read as CR LF.
std::string ReadSavedValue(const std::string& key, const std::string& defaultValue);
// Writes one value at once, CR LF stored as "|". A lone CR or LF is stored as
// "|" as well: a raw line break would split the file's line and turn the rest
// of the text into a key of its own.
void WriteSavedValue(const std::string& key, const std::string& value);
// Writes several values in one change of the file, each as WriteSavedValue
// writes it: afterwards the file holds all of them, or (IniFileError raised)
// none of them.
void WriteSavedValues(const std::vector<std::pair<std::string, std::string>>& values);

// Restores the marked controls of `form`, then sets the restored flag.
void RestoreFieldValues(platform::Component& form);
// Saves the marked controls of `form`, only once the restored flag is set.
// Write failures propagate (IniFileError).
void SaveFieldValues(platform::Component& form);

// The process-wide restored flag: false at start, set by the first restore.
bool FieldValuesRestored();
// Back to the state of a fresh start: the unit's start-up work (also used by tests).
void ResetFieldValuesState();

// A kind of control that takes part in the saved values. `matches` decides
// whether a component is of this kind (marked or not: the first matching kind
// decides, so a kind can also claim a class to keep it out). `restore` and
// `save` run only for marked components; either may be empty (nothing done).
struct SavedFieldKind {
    std::string name;
    std::function<bool(platform::Component&)> matches;
    std::function<void(platform::Component&)> restore;
    std::function<void(platform::Component&)> save;
};
// Registered kinds are asked before the built-in ones, in registration order.
// A second registration under the same name replaces the first.
void RegisterSavedFieldKind(SavedFieldKind kind);
void UnregisterSavedFieldKind(const std::string& name);

// What the saved values need of a spreadsheet grid; its issue implements this
// over the grid and calls the two routines below from its registered kind.
class SavedGrid {
public:
    virtual ~SavedGrid() = default;
    virtual int ColCount() const = 0;
    virtual int RowCount() const = 0;
    virtual int FixedCols() const = 0;
    virtual int FixedRows() const = 0;
    virtual void SetColCount(int count) = 0;
    virtual void SetRowCount(int count) = 0;
    virtual std::string GetCellText(int col, int row) const = 0;
    virtual void SetCellText(int col, int row, const std::string& text) = 0;
    // Plain clear (text and formula, format kept) of the cells from column 1,
    // row 1 to the last column and row.
    virtual void ClearCells() = 0;
};

// The key of one grid cell: name "(" column "," row ")".
std::string SavedGridCellKey(const std::string& name, int col, int row);
// Clears the grid, sizes it from name ".X" / name ".Y" (3 when missing or not
// an integer) and reads every non-fixed cell.
void RestoreSavedGrid(const std::string& name, SavedGrid& grid);
// Writes name ".X", name ".Y" and every non-fixed cell, row by row.
void SaveSavedGrid(const std::string& name, const SavedGrid& grid);

}  // namespace foundation
