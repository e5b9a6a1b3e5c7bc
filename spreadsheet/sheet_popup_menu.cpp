// The grid's own popup menu: its items by AutoMenu, their captions in two
// languages, short-cuts, check marks and actions.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QVariant>

#include "foundation/translation.h"
#include "platform/base/text1252.h"
#include "reports/chart_sheets.h"
#include "spreadsheet/sheet_chart_host.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// One menu entry: the caption chosen by the current language, the tag that MenuClick dispatches on
// and MenuItemByTag searches for, and a Qt key combination to show as its short-cut.
struct MenuItemSpec {
    const char* portuguese;
    const char* english;
    std::int32_t tag;
    int shortcut;  // 0 for none
};

// Qt::CTRL as a plain int, so it can be OR'ed with Qt::Key values inside the constexpr tables
// below.
constexpr int kCtrl = int(Qt::CTRL);

// Separators are "-" with tag -1.
constexpr MenuItemSpec kBaseItems[] = {
    {"&Copiar", "&Copy", 0, kCtrl | Qt::Key_C},
    {"&Copiar (valores)", "&Copy (values)", 1, 0},
    {"-", "", -1, 0},
    {"Co&rtar", "Cut", 2, kCtrl | Qt::Key_X},
    {"-", "", -1, 0},
    {"Co&lar", "Paste", 3, kCtrl | Qt::Key_V},
    {"Co&lar (com formato)", "Paste (with format)", 4, 0},
    {"Alterar f\xF3rmulas no colar", "Change formulas on paste", 16, 0},
    {"-", "", -1, 0},
    {"&Apagar", "Delete", 11, Qt::Key_Delete},
    {"-", "", -1, 0},
    {"Formatar c\xE9lulas...", "Format cells...", 6, 0},
    {"Formatar &gr\xE1" "fico...", "Format graph...", 21, 0},
    {"F\xF3rmula...", "Formula...", 5, 0},
    {"Script...", "", 18, 0},
    {"Apagar formato", "Delete format", 14, 0},
    {"-", "", -1, 0},
    {"Inserir linha", "Insert row", 7, 0},
    {"Apagar linha", "Delete row", 8, 0},
    {"Inserir coluna", "Insert column", 19, 0},
    {"Apagar coluna", "Delete column", 20, 0},
    {"-", "", -1, 0},
    {"Auto calcular", "Auto calculate", 17, 0},
};

// Added after the base items only when bit 2 of AutoMenu is set.
constexpr MenuItemSpec kFileItems[] = {
    {"-", "", -1, 0},
    {"&Nova planilha", "New", 15, 0},
    {"&Abrir planilha...", "Open...", 9, 0},
    {"&Salvar planilha...", "Save as...", 10, 0},
};

// Added last, only when bit 4 of AutoMenu is set.
constexpr MenuItemSpec kPrintItems[] = {
    {"-", "", -1, 0},
    {"&Inserir quebra de p\xE1gina", "Insert break page", 13, 0},
    {"&Imprimir...", "Print...", 12, 0},
};

}  // namespace

// Rebuilds the menu from scratch each time. With AutoMenu 0 or below the grid has no menu and
// ShowGridMenu does nothing. With AutoMenu 6 it gets the base, file and print items; with AutoMenu
// 1 it gets only the base items.
void TLGEX::BuildPopupMenu() {
    delete GridPopupMenu;
    GridPopupMenu = nullptr;
    if (AutoMenu > 0) {
        GridPopupMenu = new QMenu(this);
        auto add = [this](const MenuItemSpec& spec) {
            // Separators skip translation; every other caption goes through TranslatePair to pick
            // the Portuguese or English text.
            const std::string caption =
                spec.tag == -1 ? std::string("-") : foundation::TranslatePair(spec.portuguese, spec.english);
            QAction* item = nullptr;
            if (spec.tag == -1) {
                item = GridPopupMenu->addSeparator();
                item->setText(QStringLiteral("-"));
            } else {
                item = GridPopupMenu->addAction(platform::toQString(caption));
            }
            // Each action keeps its tag as a Qt property, so MenuItemByTag can find it later.
            // Separators carry -1.
            item->setProperty("Tag", spec.tag);
            if (spec.shortcut != 0) item->setShortcut(QKeySequence(spec.shortcut));
            // Tags 16 and 17 are the two toggles. "Change formulas on paste" is checked while
            // ShiftFormulas is on. "Auto calculate" is checked while ShowFormulas is off, and
            // MenuClick keeps it the same way.
            if (spec.tag == 16 || spec.tag == 17) {
                item->setCheckable(true);
                item->setChecked(spec.tag == 16 ? ShiftFormulas : !ShowFormulas);
            }
            const std::int32_t tag = spec.tag;
            // The menu is the connection's context object, so the handlers go away when the next
            // rebuild deletes the menu. Separators get no handler.
            if (tag != -1) QObject::connect(item, &QAction::triggered, GridPopupMenu, [this, tag] { MenuClick(tag); });
        };
        for (const MenuItemSpec& spec : kBaseItems) add(spec);
        if (AutoMenu & 2)
            for (const MenuItemSpec& spec : kFileItems) add(spec);
        if (AutoMenu & 4)
            for (const MenuItemSpec& spec : kPrintItems) add(spec);
    }
    // Reselects the current cell after the rebuild; any exception it throws is dropped.
    try {
        SelectCell(Col, Row);
    } catch (...) {
    }
}

// Linear search for the first action whose Tag property equals tag. Returns nullptr when there is
// no menu or no match, so every caller must check the result.
QAction* TLGEX::MenuItemByTag(std::int32_t tag) const {
    if (!GridPopupMenu) return nullptr;
    for (QAction* item : GridPopupMenu->actions())
        if (item->property("Tag").toInt() == tag) return item;
    return nullptr;
}

// The menu is first built when loading finishes.
void TLGEX::Loaded() { BuildPopupMenu(); }

// Paste (3), paste with format (4) and format graph (21) are enabled again from the caller's flags
// on every showing. x and y are widget coordinates and are mapped to screen coordinates for popup.
void TLGEX::ShowGridMenu(int x, int y, bool pasteEnabled, bool formatChartEnabled) {
    if (!GridPopupMenu) return;
    for (std::int32_t tag : {3, 4})
        if (QAction* item = MenuItemByTag(tag)) item->setEnabled(pasteEnabled);
    if (QAction* item = MenuItemByTag(21)) item->setEnabled(formatChartEnabled);
    GridPopupMenu->popup(mapToGlobal(QPoint(x, y)));
}

// Tags without a case are ignored. Cut and both paste items do nothing in RunMode.
void TLGEX::MenuClick(std::int32_t tag) {
    switch (tag) {
    case 0: CopySelectionFormulas(); break;
    case 1: CopySelection(1); break;
    case 2:
        if (!RunMode) CutSelection();
        break;
    case 3:
        if (!RunMode) PasteFromClipboardPlain();
        break;
    case 4:
        if (!RunMode) PasteFromClipboard(2);
        break;
    case 5: FormulaDialog(); break;
    case 6: FormatCellsDialog(); break;
    case 7:
        // The row is inserted at the cursor row, then formulas are recalculated before the
        // repaint.
        InsertRow(Row);
        Recalculate();
        InvalidateIfDrawing();
        break;
    case 8:
        DeleteRow(Row);
        Recalculate();
        InvalidateIfDrawing();
        break;
    case 9: OpenSheetDialog(1); break;
    case 10: {
        std::string name;
        SaveSheetDialog(1, name);
        break;
    }
    case 11: ClearSelectionTexts(); break;
    case 12: {
        std::string used;
        PrintSheet(std::string(), used);
        break;
    }
    case 13:
        // The list holds the row after which a page ends: a break before the
        // current row is an entry for the row above it.
        TogglePageBreak(Row - 1, false);
        DrawFocusFrame();
        RepaintAll();
        break;
    case 14: ClearSelectionFormats(); break;
    case 15: ClearSheet(true); break;
    case 16:
        // The flag and the check mark are changed together, so the menu stays in step with the
        // field.
        ShiftFormulas = !ShiftFormulas;
        if (QAction* item = MenuItemByTag(16)) item->setChecked(ShiftFormulas);
        break;
    case 17:
        // The check mark shows the inverse of ShowFormulas, matching how BuildPopupMenu sets it;
        // cells are recalculated and repainted to show the change.
        ShowFormulas = !ShowFormulas;
        if (QAction* item = MenuItemByTag(17)) item->setChecked(!ShowFormulas);
        Recalculate();
        RepaintAll();
        break;
    case 18: OpenScriptEditor(); break;
    case 19: InsertColumn(Col); break;
    case 20: DeleteColumn(Col); break;
    case 21:
        // The chart editor runs first, then the sheet's charts are refreshed from whatever it
        // changed.
        reports::EditSelectedSheetChart(ChartHost(*this));
        UpdateSheetCharts();
        InvalidateIfDrawing();
        break;
    default: break;
    }
}

}  // namespace spreadsheet
