// The built-ins that ask the user, answered by the touch-screen boxes and by
// the platform's dialogs through a scripted UI service; the Qt forms once,
// offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>

#include "controls/script_input_boxes.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_service.h"
#include "script/dialog_builtins.h"
#include "script/general_builtins.h"
#include "tests/script/builtin_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using builtin_test::Outcome;

// Runs a general built-in by name through builtin_test::callFamily and returns its Outcome; the
// tests read entrada for the text a box produced, retorno for a flag or answer, and tipo for the
// kind of result.
Outcome general(const std::string& name, const std::vector<std::string>& args) {
    return builtin_test::callFamily(&script::CallGeneralBuiltin, name, args);
}

// Builds an entry-box answer marked as confirmed, with the text typed and the list index chosen;
// the index defaults to -1, and only the combo test passes one.
platform::EntryBoxAnswer confirmed(const std::string& text, int selected = -1) { return {true, text, selected}; }

// Each test gets the script input boxes installed before it and removed after it. ui queues the
// answers the boxes and dialogs will give and records every request they receive. scope is
// declared after ui, so it is built after ui and torn down before it; ui therefore outlives its
// time as the current UI service.
class ScriptBoxesTest : public ::testing::Test {
protected:
    void SetUp() override { controls::InstallScriptInputBoxes(); }
    void TearDown() override { controls::RemoveScriptInputBoxes(); }
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
};

TEST_F(ScriptBoxesTest, InputSetsUpTheBoxAndTracksCancelled) {
    ui.entryAnswers = {confirmed("42")};
    // The arguments fill caption, title, initial text, minimum, maximum and step in that order.
    // The one queued answer is used here, so "42" comes back with tipo 1.
    Outcome answer = general("INPUT", {"Valor", "Digite:", "7", "0", "100", "5"});
    EXPECT_EQ(answer.entrada, "42");
    EXPECT_EQ(answer.tipo, 1);
    ASSERT_EQ(ui.entryRequests.size(), 1u);
    const platform::EntryBoxRequest& r = ui.entryRequests[0];
    EXPECT_EQ(r.caption, "Valor");
    EXPECT_EQ(r.title, "Digite:");
    EXPECT_EQ(r.text, "7");
    EXPECT_EQ(r.minimum, 0);
    EXPECT_EQ(r.maximum, 100);
    EXPECT_EQ(r.step, 5);
    EXPECT_FALSE(r.useCombo);
    // CANCELOU reads 0 because the last box was confirmed.
    EXPECT_EQ(general("CANCELOU", {}).retorno, 0);

    // Cancelled: the initial text comes back; the prompt defaults to the caption.
    Outcome cancelled = general("INPUT", {"Nome"});
    EXPECT_EQ(cancelled.entrada, "");
    EXPECT_EQ(ui.entryRequests[1].title, "Nome");
    EXPECT_EQ(ui.entryRequests[1].maximum, 0);
    Outcome flag = general("CANCELLED", {});
    EXPECT_EQ(flag.retorno, 1);
    EXPECT_EQ(flag.tipo, -7);  // the kind of result is left as it was
    // Here the initial text is given as the third argument, so a cancel returns "antes" rather
    // than "".
    EXPECT_EQ(general("INPUT", {"C", "P", "antes"}).entrada, "antes");
}

TEST_F(ScriptBoxesTest, InputComboListsFromEveryForm) {
    ui.entryAnswers = {confirmed("b", 1)};
    // Arguments are prompt, initial text and list. A comma list becomes a list choice, and the
    // caption is always "Entrada" instead of the first argument.
    EXPECT_EQ(general("INPUTCOMBO", {"Escolha", "a", "a,b,c"}).entrada, "b");
    ASSERT_EQ(ui.entryRequests.size(), 1u);
    EXPECT_TRUE(ui.entryRequests[0].listChoice);
    EXPECT_EQ(ui.entryRequests[0].caption, "Entrada");
    EXPECT_EQ(ui.entryRequests[0].title, "Escolha");
    EXPECT_EQ(ui.entryRequests[0].items, (std::vector<std::string>{"a", "b", "c"}));

    // "LISTA:" with 4 arguments; a list file from the program folder; a5 onwards.
    general("INPUTCOMBO", {"P", "x", "lista:um;dois", "3"});
    EXPECT_EQ(ui.entryRequests[1].items, (std::vector<std::string>{"um", "dois"}));
    const std::string listName = "bb_combo_list_41.txt";
    // The list file holds CRLF-ended lines, and its items come back without the line ends.
    testing_support::writeFileBytes(platform::programFolder() + listName, "primeiro\r\nsegundo\r\n");
    general("INPUTCOMBO", {"P", "x", listName});
    EXPECT_EQ(ui.entryRequests[2].items, (std::vector<std::string>{"primeiro", "segundo"}));
    // INPUTCOMBOTEXT returns the item at a zero-based index. Index 2 of a two-line file and index
    // -1 both give "".
    EXPECT_EQ(general("INPUTCOMBOTEXT", {"1", listName}).entrada, "segundo");
    EXPECT_EQ(general("INPUTCOMBOTEXT", {"2", listName}).entrada, "");
    EXPECT_EQ(general("INPUTCOMBOTEXT", {"-1", "LISTA:a;b"}).entrada, "");
    EXPECT_EQ(general("INPUTCOMBOTEXT", {"0", "LISTA:a;b"}).entrada, "a");
    std::filesystem::remove(platform::programFolder() + listName);
    // With more than four arguments, the items are a5 onwards, and a3 is ignored.
    general("INPUTCOMBO", {"P", "x", "ignored", "3", "q", "r", "s", "t"});
    EXPECT_EQ(ui.entryRequests[3].items, (std::vector<std::string>{"q", "r", "s", "t"}));
    // Any other kind: the entry box (an editable combo).
    Outcome typed = general("INPUTCOMBO", {"P", "inicial", "a,b", "1"});
    EXPECT_EQ(typed.entrada, "inicial");  // cancelled: a2
    EXPECT_FALSE(ui.entryRequests[4].listChoice);
    EXPECT_TRUE(ui.entryRequests[4].useCombo);
    EXPECT_EQ(general("CANCELOU", {}).retorno, 1);
    // Fewer than 3 arguments: nothing happens.
    general("INPUTCOMBO", {"P", "x"});
    // The count stays at the five requests made above.
    EXPECT_EQ(ui.entryRequests.size(), 5u);
}

TEST_F(ScriptBoxesTest, PasswordMessagesAndQuestions) {
    ui.entryAnswers = {confirmed("segredo")};
    EXPECT_EQ(general("INPUTPASSWORD", {"Senha", "Digite a senha"}).entrada, "segredo");
    // Password boxes mask input with '*' and always start with empty text, not an initial value.
    EXPECT_EQ(ui.entryRequests[0].passwordChar, '*');
    EXPECT_EQ(ui.entryRequests[0].text, "");
    EXPECT_EQ(general("INPUTPASSWORD", {"Senha", "De novo"}).entrada, "");
    EXPECT_EQ(general("CANCELOU", {}).retorno, 1);

    // One argument shows the text in the entry box as a plain message under the caption "AVISO".
    // Two or three arguments use the message box instead: style 0x30 when none is given, otherwise
    // the third argument (65). Four arguments show nothing at all.
    general("MSGBOX", {"texto"});
    ASSERT_EQ(ui.entryRequests.size(), 3u);
    EXPECT_EQ(ui.entryRequests[2].caption, "AVISO");
    EXPECT_TRUE(ui.entryRequests[2].messageOnly);
    general("MSGBOX", {"texto", "Titulo"});
    general("MSGBOX", {"texto", "Titulo", "65"});
    general("MSGBOX", {"a", "b", "c", "d"});  // shows nothing
    EXPECT_EQ(ui.messageBoxStyles, (std::vector<unsigned>{0x30, 65}));
    EXPECT_EQ(ui.entryRequests.size(), 3u);

    ui.messageBoxAnswers = {platform::kIdYes};
    // One Yes answer is queued. The first ASK returns 1, and the second, finding no answer left,
    // returns 0.
    EXPECT_EQ(general("ASK", {"Continuar?"}).retorno, 1);
    EXPECT_EQ(general("ASK", {"Continuar?"}).retorno, 0);
    EXPECT_EQ(ui.shown.back().caption, "CONFIRMA\xC7\xC3O");
    EXPECT_EQ(ui.messageBoxStyles.back(), platform::kMbYesNo | platform::kMbIconQuestion);
}

TEST_F(ScriptBoxesTest, FileDialogsWithTheirDefaultFilters) {
    ui.fileAnswers = {std::string("/tmp/escolhido.ts")};
    // Only one file answer is queued, so every later dialog returns "".
    EXPECT_EQ(general("DIALOG.SAVE", {}).entrada, "/tmp/escolhido.ts");
    // A path is split into its folder and its file name. The default open filter is "*.*|*.*", and
    // an open dialog also requires the path and the file to exist.
    EXPECT_EQ(general("DIALOG.OPEN", {"C:\\dados\\x.txt"}).entrada, "");
    general("DIALOG.OPEN", {"C:\\dados\\", "*.csv"});
    general("DIALOG.OPEN", {"", "Planilhas|*.tgz"});
    ASSERT_EQ(ui.fileRequests.size(), 4u);
    const auto& save = ui.fileRequests[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.filter, "Aquisi\xE7\xE3o (*.ts)|*.ts|Arquivos Texto (*.txt)|*.txt|Todos os Arquivos (*.*)|*.*");
    EXPECT_EQ(save.initialFolder, platform::programFolder());
    EXPECT_EQ(save.options, platform::kOfHideReadOnly);
    const auto& open = ui.fileRequests[1];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.filter, "*.*|*.*");
    EXPECT_EQ(open.fileName, "x.txt");
    EXPECT_EQ(open.initialFolder, "C:\\dados\\");
    EXPECT_EQ(open.options, platform::kOfHideReadOnly | platform::kOfPathMustExist | platform::kOfFileMustExist);
    // A bare pattern is doubled into a description|pattern pair, while a filter that already holds
    // '|' is passed through unchanged.
    EXPECT_EQ(ui.fileRequests[2].filter, "*.csv|*.csv");
    EXPECT_EQ(ui.fileRequests[2].fileName, "");
    EXPECT_EQ(ui.fileRequests[3].filter, "Planilhas|*.tgz");
}

TEST_F(ScriptBoxesTest, AddComboFileOnlyWithTwoArguments) {
    const std::string dir = testing_support::makeTempFolder("addcombo");
    // The alias ARQUIVOCOMBOADICIONA writes to the same file. After all three calls the file holds
    // only the first line: neither the three-argument call nor " linha ", which differs only in
    // case and spaces, adds anything.
    general("ADDCOMBOFILE", {"Linha", dir + "l.txt"});
    general("ARQUIVOCOMBOADICIONA", {" linha ", dir + "l.txt"});
    general("ADDCOMBOFILE", {"Outra", dir + "l.txt", "x"});
    EXPECT_EQ(testing_support::readFileBytes(dir + "l.txt"), "Linha\r\n");
    std::filesystem::remove_all(dir);
}

// The Qt forms, closed by a timer as a user would close them.
TEST(QtScriptDialogs, MessageBoxAndFileDialogAnswer) {
    // These are the real Qt dialogs. Each timer is started before the blocking call, so it fires
    // inside the dialog's modal loop and finds the dialog as the active modal widget.
    platform::QtUiService qt;
    QTimer::singleShot(50, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->buttons().size(), 3);
            box->button(QMessageBox::No)->click();
        }
    });
    EXPECT_EQ(qt.messageBox("Caption", "Text", platform::kMbYesNoCancel | platform::kMbIconQuestion), platform::kIdNo);
    QTimer::singleShot(50, [] {
        // Rejecting an Ok/Cancel box is read as Cancel.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    });
    EXPECT_EQ(qt.messageBox("Caption", "Text", platform::kMbOkCancel), platform::kIdCancel);

    const std::string dir = testing_support::makeTempFolder("qtfiledialog");
    testing_support::writeFileBytes(dir + "a.ts", "x");
    // The file dialog gets longer (100 ms) to come up. The save filter has three
    // description|pattern pairs, so it shows three name filters, and accepting returns the preset
    // file in the given folder.
    QTimer::singleShot(100, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(dialog->nameFilters().size(), 3);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    platform::FileDialogRequest request;
    request.initialFolder = dir;
    request.fileName = "a.ts";
    request.filter = script::kSaveDialogFilter;
    request.save = false;
    request.options = platform::kOfFileMustExist;
    std::optional<std::string> chosen = qt.fileDialog(request);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir + "a.ts");
    std::filesystem::remove_all(dir);
}

}  // namespace
