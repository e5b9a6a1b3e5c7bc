#pragma once
// TF_ALGEX_Script: the editor of a sheet's event scripts, one text per sheet
// event in the sheet's event-script store (blocks "Sub <Geral>.<event>" ..
// "End Sub"). The sheet opens it modally (TLGEX::EditEventScript through
// TLGEX::ScriptEditorSeam, which InstallScriptEditor fills). It colours the
// script as it is painted (sheet_script_colouring.h), shows the events that
// have code in bold, offers the command browser on the word at the caret
// (F4), and shows an event as a block program in visual mode or as an
// automatic flowchart.
//
// The store has one owner, the sheet: a store the form has to create is
// handed to the sheet at once, and every reset of the store (which replaces
// the object) is handed over to the sheet in the same step, so the sheet
// never keeps a freed store.
#include <QDialog>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "controls/text_editor.h"
#include "platform/ui/component.h"
#include "spreadsheet/sheet_script_colouring.h"

namespace controls {
class CommandBrowserSeam;
}
namespace script {
struct EventScriptStore;
}

namespace spreadsheet {

class TLGEX;

class TF_ALGEX_Script : public QDialog, public platform::Component {
public:
    // The sheet events, in the list's order.
    static const std::vector<std::string>& EventNames();

    explicit TF_ALGEX_Script(platform::Component* owner = nullptr, QWidget* parent = nullptr);
    ~TF_ALGEX_Script() override;
    QObject* qobject() override { return this; }

    // ---- components ----
    platform::Control<QWidget>* Panel1;
    platform::Control<QLabel>* Label1;
    platform::Control<QComboBox>* CEvento;
    platform::Control<QPushButton>* Button3;  // "<< Grava"
    platform::Control<QPushButton>* Button4;  // "Linguagem Visual"
    platform::Control<QWidget>* Panel2;
    platform::Control<QWidget>* Panel3;
    controls::TLREdit* MPrograma;
    platform::Control<QWidget>* Panel4;
    platform::Control<QPushButton>* Button1;  // "OK"
    platform::Control<QPushButton>* Button2;  // "Fechar"
    platform::Control<QPushButton>* Button7;  // "FluxoGrama"
    platform::Control<QPushButton>* Button5;  // "Aplicar"

    // ---- state ----
    // The store edited; nullptr after "Fechar" (nothing to take back).
    script::EventScriptStore* Store = nullptr;
    TLGEX* Sheet = nullptr;
    std::string EventName;  // the event to open first ("" for the first)
    std::int32_t EventIndex = -1;
    // The help browser F4 asks: look the word up or open at the start; the
    // chosen expression goes into MPrograma (its owner while it runs).
    controls::CommandBrowserSeam* Browser = nullptr;  // not owned
    std::unique_ptr<controls::CommandBrowserSeam> OwnBrowser;  // the one the runner gives
    platform::Component* BlockForm = nullptr;  // the block program shown in the editor
    ScriptColours Colours;

    // The block-program editor's operations on its form, filled by that
    // editor: save the document, and mark it as shown inside this editor.
    static std::function<void(platform::Component& form)>& SaveBlockProgramFormSeam();
    static std::function<void(platform::Component& form, bool shown)>& MarkBlockProgramFormSeam();

    // ---- handlers ----
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void CEventoClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button7Click();
    void MProgramaKeyDown(int& key, Qt::KeyboardModifiers shift);
    void MProgramaKeyPress(char& key);
    void MProgramaKeyUp(int& key, Qt::KeyboardModifiers shift);
    void MProgramaEscreveLinha(const std::string& Linha);
    void MProgramaEscreveChar(platform::TCanvas& cnv);

    // What CEventoDrawItem draws for an item: its text and whether it is bold.
    std::string EventItemText(int index) const;
    bool EventItemBold(int index) const;
    // The word around the caret (letters, digits, "."), trimmed.
    std::string WordAtCaret() const;
    // Whether the sheet knows the upper-cased word as a command (asked once per word and showing).
    bool KnowsCommand(const std::string& upperWord);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    bool visualMode() const;
    void hideBlockForm();
    void storeEditorLines(const std::string& event);
    // ResetEventScripts, the new store handed to the sheet when it held the old one.
    void resetStore();
    void layOut();
    std::vector<ColourRun> runs_;
    std::unordered_map<std::string, bool> known_;
    bool inEventClick_ = false;
};

// The sheet's runner of the editor: frees the form left from the call
// before, makes one for the sheet, its store and the event, shows it modally
// and gives back the store to keep (nullptr after "Fechar").
script::EventScriptStore* RunScriptEditor(TLGEX& sheet, script::EventScriptStore* store, const std::string& event);
// The form the last RunScriptEditor made (nullptr before the first and after the unit's end).
TF_ALGEX_Script* ScriptEditorInstance();
// Fills TLGEX::ScriptEditorSeam and TLGEX::AutoFlowchartSeam.
void InstallScriptEditor();
// Frees the form instance and empties both seams.
void FinalizeScriptEditorUnit();

}  // namespace spreadsheet
