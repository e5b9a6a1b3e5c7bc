#pragma once
// The UI translation table. The framework's texts are Portuguese, most with
// an English alternative (in the code, or in the Hint of a form's controls).
// At start-up the table "tradutorgeral.dat" is loaded when one is found; with
// no table every text keeps its Portuguese form, with one the English
// alternatives or the table's translations are shown.
//
// The file is read line by line: a first line "@GENERAL" selects partial
// mode (a row may match inside a longer text) instead of exact mode; a line
// beginning "CHARTSET=" sets the font character set; any other line with a
// ";" is an entry "source;translation[;ignored...]". Rows live in the memory
// list "mem171", 256 bytes each: four short strings of at most 63 characters
// (the source, the source lower-cased, the translation, the translation with
// its ASCII letters lower-cased).
//
// Lookups ignore accents on both sides, so a source written with accented
// letters matches the same text typed with or without them.
#include <cstdint>
#include <string>
#include <string_view>

class QWidget;

namespace platform {
class Component;
}

namespace foundation {

class TIMem32;

inline constexpr const char* kTranslationFileName = "tradutorgeral.dat";
inline constexpr std::int32_t kTranslationRowSize = 256;
inline constexpr std::int32_t kTranslationFieldSize = 64;  // a length byte and 63 characters
// The fields of a row, in order.
enum class TranslationField { Source = 0, SourceLower = 1, Translation = 2, TranslationLower = 3 };

// The table file beside the program: the program folder's file, or its
// parent's when the program runs from a folder "objs".
std::string TranslationFileFor(std::string_view programFolder);
// Where the table is looked for when the program folder has none; a setting
// (tests point it elsewhere). Empty restores the default location.
std::string TranslationFallbackFile();
void SetTranslationFallbackFile(const std::string& path);

// The unit's start-up: loads the table beside the program, else the fallback
// one, else none.
void LoadTranslationTable();
// Replaces the table by the one in `path`; false (and no table) when the file
// cannot be read.
bool LoadTranslationFile(const std::string& path);
// The unit's shutdown (also: back to no table).
void FreeTranslationTable();

bool TranslationTableLoaded();
bool TranslationPartialMode();
// The character set of fonts made from now on: 1 (the default set) unless a
// "CHARTSET=" line said otherwise. Stored for the forms; Qt fonts have none.
std::int32_t TranslationCharset();
// The rows (nullptr without a table).
TIMem32* TranslationRows();
// One field of a row.
std::string TranslationRowField(std::int32_t row, TranslationField field);

// The table's translation of one text; the text itself when no row applies.
std::string TranslateText(std::string_view text);
// Which form of a text to show: without a table the text; in exact mode the
// English alternative when there is one; in partial mode the table's
// translation, else the English alternative.
std::string TranslatePair(std::string_view text, std::string_view english);
// The source text of a translated text; reserved words stay as they are.
std::string UntranslateText(std::string_view text);

// Translates a form's captions from their Hints (TranslateForm) or from the
// table (TranslateFormByTable); only with a table. The form's own caption,
// then each component it owns in creation order; combo items when asked.
void TranslateForm(platform::Component& form, bool withComboItems);
void TranslateFormByTable(platform::Component& form, bool withComboItems);
// Every item of a menu or menu bar, with its sub-menus, through TranslateText.
void TranslateMenu(QWidget& menu);

// The date pattern to show: the short date format with a table, else "dd/mm/yyyy".
std::string GetDateFormatPattern();
// A date written from its parts; see the implementation for the rules.
std::string FormatDateParts(std::int32_t year, std::int32_t month, std::int32_t day);
// The check the file built-ins ask before opening a file: always allowed.
bool ConfirmOutsideAccess(std::string_view fileName);

}  // namespace foundation
