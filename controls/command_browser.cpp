/*
 * Runs the command browser for a TLSBrowser. Each Execute, ExecuteFor or LookupName call creates
 * one TF_Browser and keeps it in a unit-wide slot. The form either shows itself or searches, then
 * the chosen expression, kind, comment and group icon are copied back into the component, and the
 * form is freed on every way out. GetCommandGroupIcon borrows the running form from that slot to
 * read its group pictures, or makes a short-lived form of its own when none runs. The icons are
 * copied once into a unit-wide list of 12-byte elements plus owned bitmaps, and they stay until
 * FinalizeCommandBrowserUnit. That call also frees any leftover form and the command index.
 */
#include "controls/command_browser.h"

#include <QGuiApplication>
#include <QScreen>
#include <memory>
#include <vector>

#include "controls/command_browser_form.h"
#include "controls/command_browser_index.h"
#include "foundation/general_utils.h"
#include "foundation/memory_list.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "platform/base/unit_owned.h"

namespace controls {

namespace {

// One element of the group icon list: 12 bytes. The bitmap field holds a
// handle (1-based) into the bitmaps the unit keeps, since a host pointer
// does not fit 32 bits.
#pragma pack(push, 1)
struct GroupIconElement {
    std::int32_t type;
    std::int32_t groupRow;
    std::uint32_t bitmap;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconElement) == 12);

struct GroupIcons {
    // Holds GroupIconElement records; elementSize is set when the list is created, before the
    // first SetCount.
    foundation::TIMem32 list{"mem171"};
    // Owns the bitmaps; an element's bitmap field is its position here plus one, so 0 never names
    // a bitmap.
    std::vector<std::unique_ptr<platform::TBitmap>> bitmaps;
};

// Unit-wide: at most one browser form exists at a time, whichever TLSBrowser made it.
platform::UnitOwned<GroupIcons> groupIcons;
platform::UnitOwned<TF_Browser> browserForm;


// The name up to and including its first "." (all of it without one).
std::string groupPart(std::string_view name) {
    const size_t dot = name.find('.');
    // For "PAINEL.COR" this gives "PAINEL."; because the dot is kept, "PAINEL" (no dot) and
    // "PAINEL." are different groups.
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot + 1));
}

void loadListFile(std::string_view name, database::TStringList& target) {
    std::string bytes;
    // When the read reports failure the list is left as it was.
    if (platform::readWholeFile(CommandBrowserFile(name), bytes)) target.SetText(bytes);
}

void freeBrowserForm() {
    TF_Browser* form = browserForm.get();
    if (!form) return;
    // Cleared first: freeing the form must not find itself still held.
    platform::runGuarded("command browser form", [] { browserForm.reset(); });
}

}  // namespace

TLSBrowser::TLSBrowser(platform::Component* owner) : Component(owner) {
    // The English names are used whenever a translation table is loaded; the second English file
    // is read from a "data" subfolder.
    const bool english = foundation::TranslationTableLoaded();
    loadListFile(english ? "CMDLISTAeng.DAT" : "CMDLISTA.DAT", CommandList);
    loadListFile(english ? "data\\CMDBROWSEReng.DAT" : "CMDBROWSER.DAT", BrowserData);
}

TLSBrowser::~TLSBrowser() {
    // A form still held belongs to this browser or to none; either way it goes.
    freeBrowserForm();
}

void TLSBrowser::CopySection(std::string_view name, const database::TStringList& source,
                             database::TStringList& target) {
    target.Clear();
    // Example: name "Painel" looks for the line "[PAINEL]"; the header itself is not copied, and
    // the next line starting "[" ends the copy.
    const int at = source.IndexOf("[" + platform::upperText(name) + "]");
    if (at < 0) {
        target.Add("?");
        return;
    }
    for (int i = at + 1; i < source.Count(); ++i) {
        if (std::string_view(source[i]).starts_with("[")) break;
        target.Add(source[i]);
    }
}

bool TLSBrowser::Execute() {
    // Copied before run, which clears PendingSearch, so the search text does not depend on the
    // field it came from.
    const std::string search = PendingSearch;
    return run(search, Mode::Show);
}

bool TLSBrowser::ExecuteFor(std::string_view word) { return run(platform::upperText(word), Mode::Show); }

bool TLSBrowser::LookupName(std::string_view name) { return run(platform::upperText(name), Mode::Lookup); }

bool TLSBrowser::run(const std::string& search, Mode mode) {
    // Any form left from an earlier run is dropped first, since the slot holds only one form.
    freeBrowserForm();
    // Frees the form on every way out of run, a thrown exception included, after the chosen fields
    // below have been copied.
    struct FormRelease {
        ~FormRelease() { freeBrowserForm(); }
    } release;
    browserForm.reset(new TF_Browser(this));
    TF_Browser& form = *browserForm;
    form.onCarrega = OnCarrega;
    form.browser = this;
    // ChosenExpression is only overwritten below; the kind and comment are emptied here, so a
    // cancelled Show leaves them empty.
    ChosenKind.clear();
    ChosenComment.clear();
    form.searchText = search;
    PendingSearch.clear();

    bool result = false;
    if (mode == Mode::Show) {
        // Centred on the primary screen's free area; with no screen the form stays where it is.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        // Showing runs FormShow through the form's first show event; confirmed is set only by OK,
        // Return or Enter.
        platform::ui().showModalForm(form);
        result = form.confirmed;
    } else {
        // Lookup never shows the form, so no show event runs FormShow: it is called here, and its
        // search sets found.
        form.FormShow();
        result = form.found;
        platform::runGuarded("TLSBrowser.LookupName", [&form] { form.UpdateExpression(); });
    }
    // A lookup copies its result even when nothing was found; a shown browser copies it only when
    // confirmed.
    if (mode == Mode::Lookup || result) {
        ChosenExpression = CleanChosenExpression(form.expression);
        ChosenKind = form.kind;
        ChosenComment = form.comment;
        if (Editor) form.InsertIntoEditor(*Editor);
        if (form.groupIcon) {
            // ChosenIcon keeps its last picture when the chosen item has no group icon.
            ChosenIcon.Assign(*form.groupIcon);
            ChosenIcon.Transparent = form.groupIcon->Transparent;
        }
    }
    return result;
}

std::string CleanChosenExpression(std::string_view expression) {
    std::string e(expression);
    // More examples: "Obj.Prop(\"a b\").Valor" keeps its prefix and gives "Obj.Prop(\"a b\")";
    // "Obj.X.Valor.Y" only loses "Obj.", because its first ".Valor" is not at the end.
    if (!std::string_view(e).starts_with("Obj.")) return e;
    if (e.find(".Prop(\"") == std::string::npos) e.erase(0, 4);
    const size_t valor = e.find(".Valor");
    if (valor != std::string::npos && valor + 6 == e.size()) e.erase(valor);
    return e;
}

std::string ExpandTagPlaceholders(std::string_view text) {
    std::string s(text);
    auto replaceFirst = [&s](std::string_view what, std::string_view with) {
        const size_t at = platform::upperText(s).find(what);
        if (at != std::string::npos) s.replace(at, what.size(), with);
    };
    replaceFirst("TAG$&&&", "Tag$()");
    replaceFirst("TAG&&&", "Tag()");
    return s;
}

platform::TBitmap* GetCommandGroupIcon(platform::Component* owner, std::string_view name) {
    // Upper-cased group part: "tempo.agora" gives "TEMPO.".
    const std::string wanted = groupPart(platform::upperText(name));
    // The icon list is built on the first call only; later calls reuse it until the unit is
    // finalized, whatever form runs then.
    if (!groupIcons) {
        groupIcons.reset(new GroupIcons);
        groupIcons->list.elementSize = static_cast<std::int32_t>(sizeof(GroupIconElement));
        // A form of our own when no browser runs; it has no handler, so a
        // missing index stays missing here (see LoadOrBuildIndex).
        std::unique_ptr<TF_Browser> temporary;
        TF_Browser* form = browserForm.get();
        if (!form) {
            temporary = std::make_unique<TF_Browser>(owner);
            form = temporary.get();
        }
        // Makes sure the command index is loaded, or built by a running form with a handler,
        // before it is searched below.
        form->LoadOrBuildIndex();
        for (platform::Component* c : form->components()) {
            auto* picture = dynamic_cast<TImage*>(c);
            // Only pictures named EXP_ are group icons; the row pictures Image1 to Image9 are
            // skipped.
            if (!picture || !std::string_view(platform::upperText(picture->name())).starts_with("EXP_")) continue;
            auto bitmap = std::make_unique<platform::TBitmap>();
            bitmap->Assign(picture->Picture);
            bitmap->Transparent = true;
            groupIcons->bitmaps.push_back(std::move(bitmap));
            foundation::TIMem32& list = groupIcons->list;
            // The element is appended, then filled; the tag splits into type = tag & 1 and group
            // row = tag >> 1, so tag 7 gives type 1, row 3.
            list.SetCount(list.count + 1);
            auto* e = static_cast<GroupIconElement*>(list.GetItem(list.count - 1));
            e->type = static_cast<std::int32_t>(picture->tag & 1);
            e->groupRow = static_cast<std::int32_t>(picture->tag >> 1);
            // 1-based: the size after push_back is the new bitmap's position plus one.
            e->bitmap = static_cast<std::uint32_t>(groupIcons->bitmaps.size());
        }
    }
    const database::TStringList& index = CommandIndex();
    // Field 1 is the entry's expression; the first entry of the wanted group decides the result,
    // whether or not an icon matches.
    for (const std::string& entry : index.lines) {
        const std::string entryName =
            groupPart(std::string(foundation::TrimControls(platform::upperText(IndexField(entry, 1)))));
        if (entryName != wanted) continue;
        const std::int32_t type = IndexFieldNumber(entry, 2, 0);
        const std::int32_t groupRow = IndexFieldNumber(entry, 3, 0);
        foundation::TIMem32& list = groupIcons->list;
        platform::TBitmap* found = nullptr;
        // Every element is scanned; when several match, the last one wins.
        for (std::int32_t i = 0; i < list.count; ++i) {
            const auto* e = static_cast<const GroupIconElement*>(list.ItemAddress(i));
            if (e->type == type && e->groupRow == groupRow && e->bitmap >= 1 && e->bitmap <= groupIcons->bitmaps.size())
                found = groupIcons->bitmaps[e->bitmap - 1].get();
        }
        return found;
    }
    return nullptr;
}

TF_Browser* CurrentBrowserForm() { return browserForm.get(); }

void FinalizeCommandBrowserUnit() {
    // The form goes first; the icon list and the index follow.
    freeBrowserForm();
    groupIcons.reset();
    ResetCommandIndex();
}

}  // namespace controls
