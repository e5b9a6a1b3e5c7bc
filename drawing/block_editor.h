#pragma once
// TF_LVarObj: the editor of one block-program document. A parentless window
// of its own (its own task-bar entry) around the document's object view: a
// palette of blocks above it (tabs of palette groups, a button grid), the
// program's variables on the right, menus that open, save, print, run and
// convert the document. TLVarObj makes one per open document once
// InstallBlockEditor has filled its factory; closing only hides it.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/command_browser_seam.h"
#include "drawing/block_document.h"
#include "platform/canvas/bitmap.h"
#include "platform/canvas/geometry.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;

namespace controls {
class TAtlComboBox;
class TGEX;
class TMulfig;
class TSBM;
class TTabi;
}  // namespace controls

namespace platform {
class TCanvas;
}

namespace drawing {

class TF_LVarObj : public QWidget, public BlockDocument {
public:
    // FormCreate: the components, menus and template; `owner` keeps the form.
    explicit TF_LVarObj(TLVarObj* owner);
    ~TF_LVarObj() override;
    QObject* qobject() override { return this; }

    // ---- components ----
    controls::TTabi* Tabi1 = nullptr;
    controls::TMulfig* Mulfig1 = nullptr;
    controls::TSBM *SBM1 = nullptr, *SBM2 = nullptr, *SBM3 = nullptr, *SBM4 = nullptr, *SBM5 = nullptr,
                   *SBM6 = nullptr;
    QWidget* Panel1 = nullptr;  // the tool panel above the view
    QWidget* Panel5 = nullptr;  // the variables panel
    controls::TGEX* GEX1 = nullptr;
    controls::TAtlComboBox* EVariavel = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* CZoom = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* Incomande1 = nullptr;  // "Inserir"
    QAction* Debug1 = nullptr;
    QAction* Converteparascriptobject1 = nullptr;
    platform::TBitmap EXP_TAGs;
    // The command browser (lsb): the framework's unless a test set another.
    std::unique_ptr<controls::CommandBrowserSeam> lsb;
    // The filter of both file dialogs.
    static constexpr const char* kFileFilter = "LVarObj (*.LVarObj)|*.LVarObj";

    // ---- handlers ----
    void FormShow();
    void FormClose();
    void Novo1Click();
    void Abrir1Click();
    void Salvar1Click();
    void Salvarcomo1Click();
    // With the view focused its selection, else the variables grid's.
    void Copiar1Click();
    void Colar1Click();
    // Ctrl with the left button toggles the anti-aliased links.
    void Panel1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    // Before EVariavel's list drops: variable names for variable blocks, the
    // file prompt for sub-programs, the command browser for commands.
    void EVariavelDropDown();
    // The sub-program file asked with the open dialog; a file of the program
    // folder comes back as its bare name; nullopt when cancelled.
    std::optional<std::string> AskSubProgramFile();
    void Executar1Click();
    // Debug follows `checked`: the menu item and SBM6 together; repaint.
    void SetDebugChecked(bool checked);
    void Converteparascripttexto1Click();
    void Converteparascriptobject1Click();
    void Comando1Click();
    void CZoomClick();
    // objsAtitudeDoObjetoVetorial: after the view added or changed object v.
    void ObjectChanged(TObjvVetorial* v);
    // objsFocou: the text editor shows the object's text, or hides.
    void ObjectFocused(std::int32_t i);
    // Enter in EVariavel: the text becomes the current block's, widened and
    // prepared.
    void StoreEditedText();
    // Naming of blocks of kinds 1-4 (objsDbClique) and the command choice
    // of command blocks; false when cancelled.
    bool NameBlock(std::int32_t i);
    // objsDbClique: on no object the first palette block is made the
    // template; variables and constants are named, commands chosen, and a
    // sub-program opens in its own editor.
    void ObjectDoubleClicked(std::int32_t i);
    bool ChooseCommand(std::int32_t i);
    // Fills a chosen command's "NOME" placeholder by asking for the name.
    std::string FillNamePlaceholders(std::string text);

    // ---- operations ----
    // Saves (asking a name for a new document); false when cancelled or the
    // write failed (a warning said so, the old name and caption stay).
    bool SaveDocument();
    // The save dialog for a document's file name; nothing when cancelled.
    std::optional<std::string> AskSaveName();
    void RefreshPalette();
    void RefreshVariables();
    // The page grows to the objects' extent plus 300 x 200.
    void FitPage();
    // The palette entry of button `index` of the current tab as a template.
    void SetTemplate();
    // Draws the document into a report object's rectangle (FRel1Objeto); only
    // the object named "@LVAROBJ" is drawn, and its name is cleared.
    void DrawReportObject(std::string& objectName, const platform::TRect& rect, platform::TCanvas& canvas);
    // "Imprimir...": the document goes to the report component through the
    // print seam.
    void Imprimir1Click();
    // Where Imprimir1Click hands the form to the report component (filled at
    // start-up by the reports folder, which lies above this one); empty:
    // printing does nothing.
    static std::function<void(TF_LVarObj& form)>& PrintSeam();
    // Shown inside the sheet's script editor (set by that editor).
    bool ShownInScriptEditor = false;
    // The screen point of the last popup; Comando1Click places the block there.
    QPoint PopupPoint;

    // ---- BlockDocument window hooks ----
    void Show() override;
    bool Showing() const override;
    void DebugRepaint() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncCaption();
    void postPressAtPopupPoint();
    void selectFirstPaletteButton();
    std::int32_t paletteTab() const;
    bool insertBuilt_ = false;
};

// The zoom (percent, at least 1) that fits a drawing whose points reach
// maxX, maxY into a report rectangle: by the smaller side, with 300 and 200
// pixels of margin.
std::int32_t BlockPrintScale(std::int32_t width, std::int32_t height, std::int32_t maxX, std::int32_t maxY);

// Fills TLVarObj's form factory with the editor (documents then open in it).
void InstallBlockEditor();
// Empties the factory again.
void UninstallBlockEditor();

}  // namespace drawing
