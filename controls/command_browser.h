#pragma once
// TLSBrowser: the component through which the script editors and the
// block-program editor let the user pick a command, an object or an object
// member of the script language. Its owner fills the three lists on request
// (OnCarrega), mostly from sections of the browser data file (CopySection);
// the component shows the browser form (command_browser_form.h), cleans up the
// chosen expression, inserts it into its editor and keeps it for its caller.
// GetCommandGroupIcon gives the icon of a name's command group.
//
// Data files, read from the browser folder at creation when they exist
// (CR LF or LF lines): "CMDLISTA.DAT" into CommandList and "CMDBROWSER.DAT"
// into BrowserData, or with the English interface "CMDLISTAeng.DAT" and
// "data\CMDBROWSEReng.DAT".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "database/string_list.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/component.h"

namespace controls {

class TLREdit;
class TF_Browser;

// Tipo 1 asks for Geral (ItemGeral: "Objetos" or "Comandos"), 2 for Lista of
// the group ItemGeral, 3 for Props of the item ItemGeral. Carrega arrives
// true; false leaves the form's list as it was.
using TOnCarrega =
    std::function<void(platform::Component* Sender, std::int32_t Tipo, const std::string& ItemGeral, bool& Carrega)>;

class TLSBrowser : public platform::Component {
public:
    explicit TLSBrowser(platform::Component* owner);
    ~TLSBrowser() override;

    // ---- published ----
    std::string Arquivo;  // stored only
    database::TStringList& Geral() { return geral_; }
    database::TStringList& Lista() { return lista_; }
    database::TStringList& Props() { return props_; }
    void SetGeral(const database::TStringList& list) { geral_ = list; }
    void SetLista(const database::TStringList& list) { lista_ = list; }
    void SetProps(const database::TStringList& list) { props_ = list; }
    TLREdit* Editor = nullptr;  // not owned; may be nullptr
    TOnCarrega OnCarrega;

    // ---- public fields ----
    database::TStringList BrowserData;
    database::TStringList CommandList;  // kept, not consulted by the browser
    std::string PendingSearch;          // the next Execute's search text
    std::string ChosenExpression;
    std::string ChosenKind;
    std::string ChosenComment;
    platform::TBitmap ChosenIcon;  // empty until a chosen item had a group icon

    // Clears `target`, then copies the lines after the line "[NAME]" (name
    // upper-cased, found ignoring case) up to the next line beginning "[";
    // the single line "?" when there is no such section.
    static void CopySection(std::string_view name, const database::TStringList& source,
                            database::TStringList& target);

    // Shows the browser (centred) with PendingSearch as its search text and
    // clears it; true when the user confirmed.
    bool Execute();
    // The same, searching for the word upper-cased.
    bool ExecuteFor(std::string_view word);
    // Runs the browser's search for the name upper-cased without showing
    // it; true when the command index knows the name. The chosen fields are
    // then filled as after a confirmation.
    bool LookupName(std::string_view name);

private:
    enum class Mode { Show, Lookup };
    bool run(const std::string& search, Mode mode);
    database::TStringList geral_, lista_, props_;
};

// "Obj.X.Valor" becomes "X": an expression beginning "Obj." loses that
// prefix unless it calls .Prop with a quoted name, then a ".Valor" found
// first at its very end.
std::string CleanChosenExpression(std::string_view expression);
// The first "TAG$&&&" (any case) becomes "Tag$()", then the first "TAG&&&" "Tag()".
std::string ExpandTagPlaceholders(std::string_view text);

// The icon of the command group of a name (the part up to its first "."),
// found through the command index; nullptr when the index does not know the
// name. The bitmap belongs to the unit's icon list.
platform::TBitmap* GetCommandGroupIcon(platform::Component* owner, std::string_view name);

// The browser form the unit holds while a browser runs (nullptr otherwise).
TF_Browser* CurrentBrowserForm();

// The unit's end: the icon list with its bitmaps, a leftover form and the
// command index.
void FinalizeCommandBrowserUnit();

}  // namespace controls
