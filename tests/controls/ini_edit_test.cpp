/*
 * Tests the edit and combo box controls that bind their text to a key in an INI-style file: their
 * defaults, saving and loading through SalvaINI, RecupINI and Loaded, the complemented storage of
 * keys that start with "*", which bindings and file names are acted on, how each combo style
 * restores its value, and how these kinds take part in saved field values. Each file test works in
 * its own folder from makeTempFolder. The tests that change process-wide settings (the Windows
 * folder, the saved-values file, the registered saved kinds) undo them at the end, so later tests
 * start from the defaults.
 */
#include "controls/ini_edit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <cstdio>
#include <fstream>

#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "foundation/tool_runner.h"
#include "platform/files/paths.h"
#include "tests/support/test_paths.h"

using namespace controls;

namespace {

// A form that is both a Qt widget and a platform::Component, so controls can take it as owner and
// parent and the saved-field functions can walk its children; qobject() hands back the widget
// itself.
class IniForm : public QWidget, public platform::Component {
public:
    QObject* qobject() override { return this; }
};

// Returns an edit with no owner or parent, bound to file and key. The section keeps its default,
// which DefaultsOfBothControls pins as "CAMPOS". IniAutoload stays off, so nothing is read until a
// test calls Loaded or RecupINI.
std::unique_ptr<TAtlEdit> boundEdit(const std::string& file, const std::string& key) {
    auto edit = std::make_unique<TAtlEdit>(nullptr, nullptr);
    edit->IniFile = file;
    edit->IniVariavel = key;
    return edit;
}

}  // namespace

TEST(IniEdit, DefaultsOfBothControls) {
    TAtlEdit edit(nullptr, nullptr);
    EXPECT_EQ(edit.IniCampo, "CAMPOS");
    EXPECT_TRUE(edit.ChangeEvento);
    EXPECT_FALSE(edit.IniAutoload);
    EXPECT_EQ(edit.size(), QSize(121, 25));
    TAtlComboBox combo(nullptr, nullptr);
    EXPECT_EQ(combo.IniCampo, "CAMPOS");
    EXPECT_EQ(combo.size(), QSize(145, 25));
    EXPECT_EQ(combo.style(), TAtlCustomComboBox::Style::DropDown);
}

TEST(IniEdit, InvertedKeyStoresComplementedBytesThatPythonReadsBack) {
    const std::string dir = testing_support::makeTempFolder("ini_edit");
    const std::string file = dir + "dados.ini";
    // A key starting with "*" stores each byte of the value complemented, so the file must hold
    // the complement of "abc", not the text itself.
    auto edit = boundEdit(file, "*senha");
    edit->SetText("abc");
    edit->SalvaINI();
    const std::string bytes = testing_support::readFileBytes(file);
    EXPECT_NE(bytes.find("*senha=\x9E\x9D\x9C"), std::string::npos) << bytes;
    // An outside reader sees the same three bytes under the key.
    const std::string seen = foundation::RunAndCapture(
        testing_support::pythonCommand() + " -c \"import configparser;c=configparser.RawConfigParser();c.optionxform=str;"
        "c.read('" + file + "',encoding='latin-1');print(c['CAMPOS']['*senha'].encode('latin-1').hex())\"");
    // configparser reads the file as latin-1 with optionxform set to str, so the "*senha" key
    // keeps its case; printing the value in hex shows that the raw bytes reach a reader outside
    // this program unchanged.
    EXPECT_NE(seen.find("9e9d9c"), std::string::npos) << seen;

    // A second edit with autoload on complements the bytes back when Loaded runs, so the round
    // trip gives the original text.
    auto back = boundEdit(file, "*senha");
    back->IniAutoload = true;
    back->Loaded();
    EXPECT_EQ(back->Text(), "abc");
    // A missing key under a "*" name gives the inverted default.
    auto missing = boundEdit(file, "*outra");
    // IniDefault is given in stored form, so RecupINI complements it like a stored value, which
    // turns one byte into one letter.
    missing->IniDefault = "\x9E";
    missing->RecupINI();
    EXPECT_EQ(missing->Text(), "a");
}

TEST(IniEdit, ValuesTheFileCannotHoldAreRefusedAndTheFileIsKept) {
    const std::string dir = testing_support::makeTempFolder("ini_edit_refused");
    const std::string file = dir + "dados.ini";
    auto edit = boundEdit(file, "*senha");
    edit->SetText("x");
    edit->SalvaINI();
    // The first save gives a reference copy of the file. Each refused save must leave it byte for
    // byte the same, so SalvaINI has to check the value before it writes anything.
    const std::string before = testing_support::readFileBytes(file);
    // ò, õ and ÿ complement to CR, LF and NUL.
    for (const char* text : {"\xF2", "a\xF5", "\xFF"}) {
        edit->SetText(text);
        // The refusal comes as foundation::IniFileError: a value whose complement holds CR, LF or
        // NUL cannot be kept as a single line of the file.
        EXPECT_THROW(edit->SalvaINI(), foundation::IniFileError) << text;
        EXPECT_EQ(testing_support::readFileBytes(file), before);
    }
}

TEST(IniEdit, IncompleteBindingsTouchNoFile) {
    const std::string dir = testing_support::makeTempFolder("ini_edit_none");
    struct Case {
        std::string file, section, key;
    } cases[] = {
        {dir + "config.txt", "CAMPOS", "nome"},
        {dir + "dados.ini", "CAMPOS", "   "},
        {dir + "dados.ini", " ", "nome"},
    };
    // Each case lacks one part of the binding: a file name without ".ini", a key of blanks only,
    // or a section of one blank. For such a binding, saving creates no file and restoring does
    // nothing.
    for (const Case& c : cases) {
        auto edit = boundEdit(c.file, c.key);
        edit->IniCampo = c.section;
        edit->SetText("v");
        edit->SalvaINI();
        EXPECT_FALSE(platform::fileExists(c.file)) << c.file;
        // A default is set, so the check shows that RecupINI does not even fall back to the
        // default: the text stays "v".
        edit->IniDefault = "d";
        edit->RecupINI();
        EXPECT_EQ(edit->Text(), "v");
    }
    // A name with ".ini" anywhere counts, whatever its case.
    auto edit = boundEdit(dir + "x.Ini.bak", "k");
    edit->SetText("v");
    edit->SalvaINI();
    EXPECT_TRUE(platform::fileExists(dir + "x.Ini.bak"));
}

TEST(IniEdit, FileNamesFollowTheSettingsRule) {
    const std::string name = "ini_edit_test_dados.ini";
    const std::string inProgram = platform::programFolder() + name;
    std::remove(inProgram.c_str());
    // The upper-case "%APP%" prefix maps to the program folder, and a bare name resolves to that
    // folder too, so b reads what a wrote. The file is removed before and after, so a copy left by
    // an earlier run cannot satisfy the read.
    auto a = boundEdit("%APP%" + name, "k");
    a->SetText("one");
    a->SalvaINI();
    auto b = boundEdit(name, "k");
    b->RecupINI();
    EXPECT_EQ(b->Text(), "one");
    std::remove(inProgram.c_str());

    const std::string win = testing_support::makeTempFolder("ini_edit_windir");
    // Redirects "%WINDIR%" to a temporary folder, so the save lands where the test can read it
    // back.
    platform::setWindowsFolder(win);
    auto w = boundEdit("%WINDIR%sistema.ini", "k");
    w->SetText("two");
    w->SalvaINI();
    EXPECT_NE(testing_support::readFileBytes(win + "sistema.ini").find("k=two"), std::string::npos);
    platform::setWindowsFolder("");

    // "%app%" is no marker: a file of that literal name in the program folder.
    auto lower = boundEdit("%app%" + name, "k");
    lower->SetText("three");
    lower->SalvaINI();
    EXPECT_TRUE(platform::fileExists(platform::programFolder() + "%app%" + name));
    std::remove((platform::programFolder() + "%app%" + name).c_str());
}

TEST(IniEdit, ComboRestoresByStyle) {
    const std::string dir = testing_support::makeTempFolder("ini_combo");
    const std::string file = dir + "dados.ini";
    foundation::WriteIniString(file, "CAMPOS", "cor", "verde");
    // Each combo holds "Azul", "VERDE" and "verde". DropDown takes the stored text as it is, while
    // DropDownList selects the first item that matches without regard to case, which is index 1
    // and not the exact match at index 2.
    auto make = [&](TAtlCustomComboBox::Style style) {
        auto combo = std::make_unique<TAtlComboBox>(nullptr, nullptr);
        combo->addItems({"Azul", "VERDE", "verde"});
        combo->setStyle(style);
        combo->IniFile = file;
        combo->IniVariavel = "cor";
        combo->IniAutoload = true;
        return combo;
    };
    auto dropDown = make(TAtlCustomComboBox::Style::DropDown);
    dropDown->Loaded();
    EXPECT_EQ(dropDown->currentText(), "verde");
    auto list = make(TAtlCustomComboBox::Style::DropDownList);
    list->Loaded();
    EXPECT_EQ(list->currentIndex(), 1);  // the first item equal, case-blind
    // With a stored value that no item matches, a list-only combo ends with no selection (-1).
    foundation::WriteIniString(file, "CAMPOS", "cor", "roxo");
    auto none = make(TAtlCustomComboBox::Style::DropDownList);
    none->Loaded();
    EXPECT_EQ(none->currentIndex(), -1);
    // For OwnerDrawFixed, Loaded leaves the index set beforehand as it was, although the file
    // holds a value.
    auto simple = make(TAtlCustomComboBox::Style::OwnerDrawFixed);
    simple->setCurrentIndex(0);
    simple->Loaded();
    EXPECT_EQ(simple->currentIndex(), 0);
}

TEST(IniEdit, SavedFieldValuesKeepTheEditAndSkipTheCombo) {
    // After RegisterIniEditSavedKinds, the TAtlEdit is saved under its name, the TAtlComboBox is
    // left out, and a plain editable QComboBox is still saved. All three have helpContext 1, so
    // their kind is the only difference between them.
    RegisterIniEditSavedKinds();
    const std::string dir = testing_support::makeTempFolder("ini_saved");
    foundation::SetSavedValuesFile(dir + "prog.ini");
    // The saved values go to a temporary file, and the field-value state left by earlier tests is
    // cleared before the form restores.
    foundation::ResetFieldValuesState();
    IniForm form;
    auto* edit = new TAtlEdit(&form, &form);
    edit->setName("edit1");
    edit->helpContext = 1;
    auto* atlCombo = new TAtlComboBox(&form, &form);
    atlCombo->setName("combo1");
    atlCombo->helpContext = 1;
    auto* plainCombo = new platform::Control<QComboBox>(&form, &form);
    plainCombo->setName("combo2");
    plainCombo->setEditable(true);
    plainCombo->helpContext = 1;
    // Restore runs first, as it would when a form opens, before the values change and are saved.
    foundation::RestoreFieldValues(form);
    edit->SetText("e");
    atlCombo->setEditText("a");
    plainCombo->setEditText("p");
    foundation::SaveFieldValues(form);
    const std::string saved = testing_support::readFileBytes(dir + "prog.ini");
    EXPECT_NE(saved.find("edit1=e"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("combo1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("combo2=p"), std::string::npos) << saved;
    foundation::SetSavedValuesFile("");
    // The combo kind is unregistered so that it does not change how later tests save fields.
    foundation::UnregisterSavedFieldKind("TAtlCustomComboBox");
}
