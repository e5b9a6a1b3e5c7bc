#pragma once
// The edit and the combo box that keep their value in an INI file: the form
// names the file (IniFile), section (IniCampo) and key (IniVariavel); the
// value is restored when the form finishes loading (IniAutoload) and the edit
// writes it back when its owner calls SalvaINI. A key beginning with "*"
// stores the text with every character's bits inverted.
//
// Save and restore act only when IniFile (upper-cased, trimmed) contains
// ".INI" and the trimmed key and section are not empty; the file name follows
// foundation's ResolveIniFileName.
#include <QComboBox>
#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/component.h"

namespace controls {

class TAtlCustomEdit : public QLineEdit, public platform::Component {
public:
    TAtlCustomEdit(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    // Stored with the form; no behaviour of their own here.
    std::string DicArquivo;
    std::int32_t DicNum = 0;
    std::string TextAux;
    bool ChangeEvento = true;
    bool alteraaux = false;
    bool IstoeCombo = false;
    bool IniAutoSave = false;  // copied by the spin edit; nothing saves by itself

    std::string IniFile;
    std::string IniCampo = "CAMPOS";
    std::string IniVariavel;
    std::string IniDefault;
    bool IniAutoload = false;

    // The edit's text as Windows-1252 bytes.
    std::string Text() const;
    void SetText(const std::string& text);

    // The end of loading: restores the value when IniAutoload is set. Form
    // code calls it once its properties are set.
    virtual void Loaded();
    // Writes the text (inverted for a "*" key). An INI write error
    // (IniFileError, also for a value the file cannot hold) passes to the caller.
    virtual void SalvaINI();
    // Sets the text from the file, IniDefault when the key is missing; any
    // error is swallowed and the text kept.
    virtual void RecupINI();
};

class TAtlEdit : public TAtlCustomEdit {
public:
    using TAtlCustomEdit::TAtlCustomEdit;
};

class TAtlCustomComboBox : public QComboBox, public platform::Component {
public:
    TAtlCustomComboBox(platform::Component* owner, QWidget* parent);
    QObject* qobject() override { return this; }

    enum class Style { DropDown, Simple, DropDownList, OwnerDrawFixed, OwnerDrawVariable };

    std::string DicArquivo;
    std::int32_t DicNum = 0;
    bool ChangeEvento = true;
    bool IniAutoSave = false;

    std::string IniFile;
    std::string IniCampo = "CAMPOS";
    std::string IniVariavel;
    std::string IniDefault;
    bool IniAutoload = false;

    Style style() const { return style_; }
    // DropDown and Simple combos take typing; a drop-down list does not.
    void setStyle(Style style);

    // The end of loading: restores the value when IniAutoload is set.
    virtual void Loaded();

    // Before the list drops down.
    std::function<void(platform::Component* Sender)> OnDropDown;
    // The drop-down step: OnDropDown, then the list.
    void showPopup() override;

private:
    // An editable combo takes the text read; a drop-down list selects the
    // first item equal to it (none when no item is); other styles nothing.
    void restoreFromIni();
    Style style_ = Style::DropDown;
};

class TAtlComboBox : public TAtlCustomComboBox {
public:
    using TAtlCustomComboBox::TAtlCustomComboBox;
};

// Registers the saved-values kind that keeps these combos out of the form's
// saved field values (they keep their value in their own INI file). Start-up
// calls it; calling it again changes nothing.
void RegisterIniEditSavedKinds();

}  // namespace controls
