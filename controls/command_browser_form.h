#pragma once
// TF_Browser: the browser form TLSBrowser shows. Three linked lists (command
// groups, the items of the selected group, the members of the selected item),
// a type combo (objects or commands), the expression of the selection and
// its comment. It starts from a search text looked up in the command index
// (command_browser_index.h), which it loads or builds when it shows; a typed
// letter or "..." opens the index search form (command_browser_search.h).
//
// The lists' rows are browser list rows (marker, text, "|" comment); each
// list keeps its own row count, so that a list can be empty although a grid
// always shows at least one line.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/command_browser.h"
#include "controls/command_browser_index.h"
#include "controls/data_entry_grid.h"
#include "controls/ini_edit.h"
#include "controls/panel_button.h"
#include "controls/picture_control.h"
#include "controls/splitter.h"
#include "platform/ui/component.h"

namespace controls {

class TF_Browser : public QDialog, public platform::Component {
public:
    TF_Browser(platform::Component* owner, QWidget* parent = nullptr);
    ~TF_Browser() override;
    QObject* qobject() override { return this; }

    // ---- components ----
    TMPanel* Panel4;
    platform::Control<QLabel>* Label1;
    TAtlComboBox* CTipo;
    platform::Control<QPushButton>* Button3;
    platform::Control<QLabel>* LComando;
    TVSplit* VSplit2;  // the groups and items on one side, the members on the other
    TVSplit* VSplit1;  // the groups and the items
    TGEX* LGeral;
    TGEX* LLista;
    TMPanel* Panel1;  // frames the members
    TGEX* LProps;
    TMPanel* Panel2;  // the comment and the buttons
    platform::Control<QLabel>* LComentario;
    platform::Control<QPushButton>* Button1;
    platform::Control<QPushButton>* Button2;
    // Row icons, and the command groups' icons (Tag: type + 2 * group row).
    TImage *Image1, *Image2, *Image3, *Image4, *Image5, *Image6, *Image7, *Image9;
    TImage *EXP_TEMPO, *EXP_ARQUIVO, *EXP_PLANILHA, *EXP_LB, *EXP_PAINEL, *EXP_LEITURAS, *EXP_GRID, *EXP_MEMORIA,
        *EXP_BITS, *EXP_COMUNICACAO, *EXP_TEXTO, *EXP_MATEMATICA, *EXP_TAGs;

    // ---- state ----
    TLSBrowser* browser = nullptr;
    TOnCarrega onCarrega;
    std::string searchText;
    std::string expression;
    std::string comment;
    std::string kind;
    const platform::TBitmap* groupIcon = nullptr;  // of the group whose items show
    bool confirmed = false;
    bool found = false;

    // ---- lists ----
    // Rows the list holds (a grid shows one line even with none).
    std::int32_t RowCountOf(const TGEX* grid) const;
    std::string RowText(const TGEX* grid, std::int32_t row) const;
    // The list's current row; -1 when it has none.
    std::int32_t CurrentRowOf(const TGEX* grid) const;
    // Makes a row current (nothing for a row the list does not hold), without
    // the click handlers; -1 leaves the list with no current row.
    void SelectRow(TGEX* grid, std::int32_t row);
    // Selects type 0 (objects) or 1 (commands) in the combo.
    void SelectType(std::int32_t type);
    std::int32_t CurrentType() const;
    // The group icon for a type and group row (the last EXP_ picture with that
    // Tag); nullptr when none.
    const platform::TBitmap* GroupIconFor(std::int32_t type, std::int32_t groupRow) const;

    void FillList(std::int32_t type, const std::string& text);
    void RefillLists(std::int32_t level);
    std::string BuildExpression(std::int32_t a, std::int32_t b, std::int32_t c);
    void UpdateExpression();
    // Loads the index file, or builds the index from the handler's lists;
    // true when it built (the lists were walked).
    bool LoadOrBuildIndex();
    void GoToIndexEntry(const std::string& entry);
    void InsertIntoEditor(TLREdit& editor);

    // ---- handlers ----
    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // Enter confirms, Esc closes; true when the key was used.
    bool FormKeyDown(int key);
    // A letter opens the index search with it; true when the key was used.
    bool FormKeyPress(char key);
    void CTipoClick();
    void LGeralClick();
    void LListaClick();
    void LPropsClick();
    void LGeralDrawCell(TGEX* grid, std::int32_t col, std::int32_t row, const platform::TRect& rect,
                        platform::TCanvas& canvas);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int listIndex(const TGEX* grid) const;
    void copyIntoGrid(TGEX* grid, const database::TStringList& list);
    // FormShow's steps: the lists from the objects' start; the search.
    void startLists();
    void search(const BrowserSearchText& t);
    void selectMemberNamedIn(const std::string& full);
    void chooseFromIndex(char start);
    void layOutPanels();
    // The members of the current item; none hides their list and gives the
    // groups and items the whole width.
    void showMembers(const database::TStringList& members);
    std::array<std::int32_t, 3> rows_{0, 0, 0};
    std::array<bool, 3> noCurrent_{false, false, false};
    std::vector<TImage*> pictures_;
    bool shownOnce_ = false;
};

}  // namespace controls
