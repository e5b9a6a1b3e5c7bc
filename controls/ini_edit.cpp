/*
 * Binds a line edit and a combo box to one INI key each. Both check the binding with
 * iniBindingComplete before they touch the file. The edit reads and writes its text, inverting it
 * for a key that starts with "*". The combo only reads the value and applies it according to its
 * style.
 */
#include "controls/ini_edit.h"

#include "foundation/general_utils.h"
#include "foundation/ini_file.h"
#include "foundation/saved_fields.h"
#include "platform/base/text1252.h"

namespace controls {
namespace {

// Save and restore act only on an INI file with a key and a section.
bool iniBindingComplete(const std::string& file, const std::string& section, const std::string& key) {
    // This is a substring test, so both "data.ini" and "x.INI.bak" pass.
    return platform::upperText(foundation::TrimBlanks(file)).find(".INI") != std::string::npos &&
           !foundation::IsBlank(key) && !foundation::IsBlank(section);
}

bool invertedKey(const std::string& key) { return !key.empty() && key[0] == '*'; }

}  // namespace

TAtlCustomEdit::TAtlCustomEdit(platform::Component* owner, QWidget* parent) : QLineEdit(parent), Component(owner) {
    resize(121, 25);
    setFocusPolicy(Qt::StrongFocus);
    setFrame(true);
}

std::string TAtlCustomEdit::Text() const { return platform::fromQString(text()); }

void TAtlCustomEdit::SetText(const std::string& text) { setText(platform::toQString(text)); }

void TAtlCustomEdit::Loaded() {
    if (IniAutoload) RecupINI();
}

void TAtlCustomEdit::SalvaINI() {
    if (!iniBindingComplete(IniFile, IniCampo, IniVariavel)) return;
    foundation::IniFile file(foundation::ResolveIniFileName(IniFile));
    std::string value = Text();
    // The key is written as given, "*" included; only the value is inverted.
    if (invertedKey(IniVariavel)) value = foundation::InvertTextBits(value);
    file.WriteString(IniCampo, IniVariavel, value);
}

void TAtlCustomEdit::RecupINI() {
    try {
        if (!iniBindingComplete(IniFile, IniCampo, IniVariavel)) return;
        foundation::IniFile file(foundation::ResolveIniFileName(IniFile));
        // IniDefault stands in when the key is missing. For a "*" key it is inverted just like a
        // value read from the file.
        std::string value = file.ReadString(IniCampo, IniVariavel, IniDefault);
        if (invertedKey(IniVariavel)) value = foundation::InvertTextBits(value);
        SetText(value);
    } catch (...) {
        // The edit keeps the text it had.
    }
}

TAtlCustomComboBox::TAtlCustomComboBox(platform::Component* owner, QWidget* parent) : QComboBox(parent), Component(owner) {
    resize(145, 25);
    setFocusPolicy(Qt::StrongFocus);
    setFrame(true);
    setEditable(true);
}

void TAtlCustomComboBox::setStyle(Style style) {
    style_ = style;
    // Switching to DropDownList or an owner-drawn style makes the combo non-editable.
    setEditable(style == Style::DropDown || style == Style::Simple);
}

void TAtlCustomComboBox::showPopup() {
    // OnDropDown runs before the list opens, so it can still fill or change the items.
    if (OnDropDown) OnDropDown(this);
    QComboBox::showPopup();
}

void TAtlCustomComboBox::Loaded() {
    if (IniAutoload) restoreFromIni();
}

void TAtlCustomComboBox::restoreFromIni() {
    if (!iniBindingComplete(IniFile, IniCampo, IniVariavel)) return;
    foundation::IniFile file(foundation::ResolveIniFileName(IniFile));
    const QString value = platform::toQString(file.ReadString(IniCampo, IniVariavel, IniDefault));
    switch (style_) {
        case Style::DropDown:
            setEditText(value);
            break;
        case Style::DropDownList:
            // findText gives -1 when no item matches, which leaves no item selected.
            setCurrentIndex(findText(value, Qt::MatchFixedString));  // case-blind, as the list compares
            break;
        // Simple and owner-drawn combos keep their current text, even though Simple is editable.
        default:
            break;
    }
}

void RegisterIniEditSavedKinds() {
    foundation::SavedFieldKind kind;
    kind.name = "TAtlCustomComboBox";
    // dynamic_cast also matches subclasses, so TAtlComboBox is covered.
    kind.matches = [](platform::Component& c) { return dynamic_cast<TAtlCustomComboBox*>(&c) != nullptr; };
    foundation::RegisterSavedFieldKind(std::move(kind));
}

}  // namespace controls
