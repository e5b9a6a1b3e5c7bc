// The block-program editor form offscreen, with scripted answers to its
// dialogs: opening, saving to files and to the host's store, the palette,
// the variables panel, Run and Debug, and the print scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QImage>
#include <QMenu>
#include <cstring>
#include <optional>
#include <string>

#include "controls/data_entry_grid.h"
#include "controls/mulfig.h"
#include "controls/speed_button.h"
#include "drawing/block_editor.h"
#include "drawing/block_script_text.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "foundation/tool_runner.h"
#include "platform/canvas/canvas.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_service.h"
#include "script/driver_object.h"
#include "tests/support/test_paths.h"

using drawing::TF_LVarObj;
using drawing::TLVarObj;

namespace {

class BlockEditor : public ::testing::Test {
protected:
    void SetUp() override {
        drawing::InstallBlockEditor();
        platform::setUiService(&ui_);
        folder_ = testing_support::makeTempFolder("block_editor");
        host_ = std::make_unique<TLVarObj>();
        host_->ProgramFolder = folder_;
        database::TStringList palette;
        palette.SetText("Principal,GERAL,3,\"N\xFAmero\"\r\nPrincipal,GERAL,0,\"Soma\"\r\nTexto,GERAL,4,\"Texto\"\r\n");
        host_->SetLista(palette);
    }
    void TearDown() override {
        host_.reset();
        platform::setUiService(nullptr);
        drawing::UninstallBlockEditor();
    }
    TF_LVarObj* open(const std::string& name) {
        auto* form = dynamic_cast<TF_LVarObj*>(host_->OpenDocument(name));
        EXPECT_NE(form, nullptr);
        return form;
    }

    platform::ScriptedUiService ui_;
    std::string folder_;
    std::unique_ptr<TLVarObj> host_;
};

TEST_F(BlockEditor, OpensByNameInTheDocumentFolder) {
    drawing::BlockDocument saved(host_.get());
    drawing::CreateBlockFromText(saved, 10, 10, -1, "X", 1);
    ASSERT_TRUE(saved.View().GravaArquivoVetores(folder_ + "PROG.LVAROBJ"));
    auto* form = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("prog"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Editor - PROG.LVAROBJ");
    EXPECT_EQ(form->View().ContaVetores(), 1);
    EXPECT_TRUE(form->Showing());
    EXPECT_FALSE(form->Panel5->isHidden());  // X is a variable
    EXPECT_EQ(form->GEX1->GetCellText(0, 1), "X");
    // Closing hides the form; it stays open in the host.
    form->close();
    EXPECT_FALSE(form->Showing());
    EXPECT_EQ(host_->Documents().size(), 1u);
}

TEST_F(BlockEditor, ANewDocumentAsksItsNameAndAFailedSaveKeepsTheOldOne) {
    TF_LVarObj* form = open("<NOVO>");
    ASSERT_EQ(form->Name, "<NOVO>1");
    drawing::CreateBlockFromText(*form, 10, 10, -1, "X", 1);
    // Into a folder that does not exist: a warning, nothing renamed.
    ui_.fileAnswers.push_back(folder_ + "missing/a.lvarobj");
    EXPECT_FALSE(form->SaveDocument());
    ASSERT_EQ(ui_.fileRequests.size(), 1u);
    EXPECT_TRUE(ui_.fileRequests[0].save);
    EXPECT_EQ(ui_.fileRequests[0].filter, "LVarObj (*.LVarObj)|*.LVarObj");
    ASSERT_EQ(ui_.shown.size(), 2u);
    EXPECT_EQ(ui_.shown[0].kind, "file save");
    EXPECT_EQ(ui_.shown[1].kind, "warning");
    EXPECT_NE(ui_.shown[1].text.find("missing/a.lvarobj"), std::string::npos);
    EXPECT_EQ(form->Name, "<NOVO>1");
    EXPECT_EQ(form->Caption, "Editor - <NOVO>1");
    // A cancelled dialog saves nothing either.
    EXPECT_FALSE(form->SaveDocument());
    ui_.fileAnswers.push_back(folder_ + "novo1.lvarobj");
    EXPECT_TRUE(form->SaveDocument());
    EXPECT_EQ(form->Name, "NOVO1.LVAROBJ");
    EXPECT_EQ(form->windowTitle().toStdString(), "Editor - NOVO1.LVAROBJ");
    EXPECT_TRUE(platform::fileExists(folder_ + "novo1.lvarobj"));
}

// A file the reader refuses opens an empty document that is not bound to the
// file: its save asks for a name and the file stays as it was.
TEST_F(BlockEditor, ARefusedFileIsNotSavedOverByTheEmptiedDocument) {
    drawing::BlockDocument saved(host_.get());
    drawing::CreateBlockFromText(saved, 10, 10, -1, "X", 1);
    ASSERT_TRUE(saved.View().GravaArquivoVetores(folder_ + "BAD.LVAROBJ"));
    std::string bytes = testing_support::readFileBytes(folder_ + "BAD.LVAROBJ");
    const std::int32_t tooMany = 0x7FFFFFFF;
    std::memcpy(bytes.data() + 4 + 32, &tooMany, 4);  // the point count of the first object
    testing_support::writeFileBytes(folder_ + "BAD.LVAROBJ", bytes);
    TF_LVarObj* form = open("bad");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->View().ContaVetores(), 0);
    ASSERT_FALSE(ui_.shown.empty());
    EXPECT_EQ(ui_.shown.back().kind, "warning");
    EXPECT_NE(ui_.shown.back().text.find("corrompido"), std::string::npos);
    EXPECT_EQ(form->Name, "<NOVO>");
    EXPECT_FALSE(form->SaveDocument());  // the dialog is cancelled: nothing written
    EXPECT_TRUE(ui_.fileRequests.back().save);
    EXPECT_EQ(testing_support::readFileBytes(folder_ + "BAD.LVAROBJ"), bytes);
}

TEST_F(BlockEditor, StoredDocumentsKeepOneEntryAndNotifyTheHost) {
    int notified = 0;
    host_->AfterSave = [&notified](platform::Component* sender) {
        EXPECT_EQ(sender, nullptr);
        ++notified;
    };
    TF_LVarObj* form = open("@X");
    ASSERT_EQ(form->Name, "@X.LVAROBJ");
    drawing::CreateBlockFromText(*form, 10, 10, -1, "A", 1);
    form->Salvar1Click();
    drawing::CreateBlockFromText(*form, 10, 60, -1, "B", 1);
    form->Salvar1Click();
    EXPECT_EQ(notified, 2);
    // The store read by an independent reader: one entry of that name.
    testing_support::writeFileBytes(folder_ + "store.bin", host_->BlockProgramStore);
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read();i=0;names=[]\n"
        "while i<len(d):\n"
        "  n=struct.unpack_from('<I',d,i)[0];i+=4;names.append(d[i:i+n].decode('latin-1'));i+=n\n"
        "  m=struct.unpack_from('<I',d,i)[0];i+=4+m\n"
        "print(','.join(names), i==len(d))\n";
    testing_support::writeFileBytes(folder_ + "store.py", script);
    const std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " + folder_ + "store.py " +
                                                      folder_ + "store.bin");
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\r\n") + 1), "@X.LVAROBJ True");
    // Read back, the entry holds both blocks.
    TF_LVarObj* again = open("@Y");
    again->LoadByName("@X", true);
    EXPECT_EQ(again->View().ContaVetores(), 2);
}

TEST_F(BlockEditor, ThePaletteBuildsItsInsertMenuOnce) {
    TF_LVarObj* form = open("<NOVO>");
    form->FormShow();
    EXPECT_EQ(form->Mulfig1->Lista2.lines, (std::vector<std::string>{"GERAL,3", "GERAL,0"}));
    EXPECT_EQ(form->Mulfig1->LargX, 70);
    ASSERT_EQ(form->Incomande1->actions().size(), 3);
    EXPECT_EQ(form->Incomande1->actions()[0]->text().toStdString(), "N\xC3\xBAmero");
    host_->Lista.Add("Texto,GERAL,2,\"Var texto\"");
    form->RefreshPalette();
    EXPECT_EQ(form->Incomande1->actions().size(), 3);
    // A palette button is the template of the next click.
    form->Mulfig1->SetValor(1);
    form->SBM3->SetDown(false);
    form->SetTemplate();
    EXPECT_TRUE(form->View().Adiciona);
    EXPECT_EQ(form->View().ObjetoEmConstrucao.tipo, drawing::kBlockKind);
    EXPECT_EQ(form->View().ObjetoEmConstrucao.subTipo, 0);
    EXPECT_EQ(+form->View().ObjetoEmConstrucao.entradas, 2);  // prepared by the block handler
}

TEST_F(BlockEditor, RunTakesTheGridsValuesAndShowsTheResults) {
    TF_LVarObj* form = open("<NOVO>");
    // X = A + 2, and the text variable A of the pin list.
    const std::int32_t x = drawing::CreateBlockFromText(*form, 300, 10, -1, "X", 1);
    const std::int32_t plus = drawing::CreateBlockFromText(*form, 200, 10, x, "", 0);
    drawing::CreateBlockFromText(*form, 100, 10, plus, "A", 1);
    drawing::CreateBlockFromText(*form, 100, 60, plus, "2", 3);
    drawing::CreateBlockFromText(*form, 100, 200, -1, "A", 2);
    form->RefreshVariables();
    EXPECT_EQ(form->GetPinList(), "[X,A;X,A]");
    ASSERT_EQ(form->GEX1->RowCount(), 3);
    form->GEX1->SetCellText(1, 2, "40");
    form->Executar1Click();
    EXPECT_EQ(form->GEX1->GetCellText(0, 1), "X");
    EXPECT_EQ(form->GEX1->GetCellText(1, 1), "42");
    EXPECT_EQ(form->GEX1->GetCellText(1, 2), "40");
    // The page grows to the drawing.
    EXPECT_GE(form->View().Largura, 350 + 300);

    form->SetDebugChecked(false);
    EXPECT_FALSE(form->Debug);
    EXPECT_FALSE(form->Debug1->isChecked());
    EXPECT_FALSE(form->SBM6->Down());
    form->SetDebugChecked(true);
    EXPECT_TRUE(form->SBM6->Down());
}

// A browser whose user picks a scripted expression (or cancels).
class ChoosingBrowser : public controls::CommandBrowserSeam {
public:
    std::vector<std::string> searched;
    std::optional<std::string> answer;
    std::string kind;
    bool LookupName(std::string_view) override { return false; }
    bool ExecuteFor(std::string_view word) override {
        searched.emplace_back(word);
        return answer.has_value();
    }
    std::string ChosenExpression() const override { return answer.value_or(""); }
    std::string ChosenKind() const override { return kind; }
    platform::TBitmap* GroupIcon(std::string_view) override { return nullptr; }
};

TEST_F(BlockEditor, CommandBlocksAskTheBrowserAndTheirNames) {
    TF_LVarObj* form = open("<NOVO>");
    auto* browser = new ChoosingBrowser;
    form->lsb.reset(browser);
    form->Browser = browser;
    // A new command block without a text: the choice is cancelled, it goes.
    const std::int32_t a = drawing::CreateBlockFromText(*form, 10, 10, -1, "", 9);
    form->ObjectChanged(form->View().VetorPorIndice(a));
    EXPECT_EQ(form->View().ContaVetores(), 0);
    // A chosen command with a name placeholder: the name is asked.
    browser->answer = "Vetor.NOME.Limpa";
    browser->kind = "#";
    ui_.inputAnswers.push_back("medidas");
    ui_.entryAnswers.push_back({true, "medidas"});
    const std::int32_t b = drawing::CreateBlockFromText(*form, 10, 10, -1, "", 9);
    form->ObjectChanged(form->View().VetorPorIndice(b));
    ASSERT_EQ(form->View().ContaVetores(), 1);
    EXPECT_EQ(drawing::ExtraDe(*form->View().VetorPorIndice(0)), "#Vetor.medidas.Limpa");
    EXPECT_EQ(+form->View().VetorPorIndice(0)->saidas, 3);  // prepared
    // The command word of an existing text is what the browser searches.
    form->ChooseCommand(0);
    EXPECT_EQ(browser->searched.back(), "Vetor.medidas.Limpa");
    drawing::PoeExtra(*form->View().VetorPorIndice(0), "#Planilha.Celula(1,2).Valor");
    browser->answer.reset();
    EXPECT_FALSE(form->ChooseCommand(0));
    EXPECT_EQ(browser->searched.back(), "Planilha.CelulaValor");
}

TEST_F(BlockEditor, TheTextEditorFollowsTheCurrentBlock) {
    TF_LVarObj* form = open("<NOVO>");
    const std::int32_t v = drawing::CreateBlockFromText(*form, 10, 10, -1, "Var1", 1);
    const std::int32_t s = drawing::CreateBlockFromText(*form, 10, 100, -1, "SUB[A;B]", 5);
    form->ObjectFocused(s);
    EXPECT_FALSE(form->EVariavel->isHidden());
    EXPECT_EQ(form->EVariavel->currentText().toStdString(), "SUB");
    form->ObjectFocused(-1);
    EXPECT_TRUE(form->EVariavel->isHidden());
    form->ObjectFocused(v);
    form->View().VetorAtual = v;
    form->EVariavel->setCurrentText("Temperatura_da_sala");
    form->StoreEditedText();
    const drawing::TObjvVetorial& block = *form->View().VetorPorIndice(v);
    EXPECT_EQ(drawing::ExtraDe(block), "Temperatura_da_sala");
    const drawing::TObjvPonto* p = drawing::PontosDe(block);
    EXPECT_GT(p[1].x - p[0].x, 50);          // widened to the text
    EXPECT_EQ(form->GEX1->GetCellText(0, 1), "Temperatura_da_sala");
}

TEST_F(BlockEditor, OnlyTheReportObjectOfTheDocumentIsDrawn) {
    TF_LVarObj* form = open("<NOVO>");
    drawing::CreateBlockFromText(*form, 10, 10, -1, "X", 1);
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    platform::TCanvas canvas(&image);
    std::string other = "@OUTRO";
    form->DrawReportObject(other, {0, 0, 350, 600}, canvas);
    EXPECT_EQ(other, "@OUTRO");
    EXPECT_EQ(image.pixel(20, 20) & 0xFFFFFF, 0xFFFFFFu);
    std::string name = "@LVAROBJ";
    form->DrawReportObject(name, {0, 0, 350, 600}, canvas);
    EXPECT_EQ(name, "");
    EXPECT_EQ(form->View().Zoom(), 100);  // restored
    bool drawn = false;
    for (int y = 0; y < 60 && !drawn; ++y)
        for (int x = 0; x < 60 && !drawn; ++x) drawn = (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFFu;
    EXPECT_TRUE(drawn);
}

TEST_F(BlockEditor, ThePrintScaleFitsTheSmallerSideAndNeverReachesZero) {
    EXPECT_EQ(drawing::BlockPrintScale(350, 600, 400, 100), 50);  // 350 x 100 / 700
    EXPECT_EQ(drawing::BlockPrintScale(900, 300, 100, 400), 50);  // 300 x 100 / 600
    EXPECT_EQ(drawing::BlockPrintScale(1, 600, 4000, 0), 1);
    EXPECT_EQ(drawing::BlockPrintScale(100, 600, -300, 0), 10000);
    EXPECT_EQ(drawing::BlockPrintScale(0, 0, 0, 0), 1);
}

}  // namespace

namespace {

// As a user would: blocks placed from the palette, named in the text box,
// wired with the mouse, then Run.
TEST_F(BlockEditor, AUserPlacesWiresAndRunsAProgram) {
    host_->Lista.Add("Principal,GERAL,1,\"Vari\xE1vel\"");
    auto* form = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("<NOVO>"));
    ASSERT_NE(form, nullptr);
    form->resize(900, 600);
    for (int k = 0; k < 3; ++k) QApplication::processEvents();
    QWidget* view = form->View().viewport();
    auto place = [&](int button, int x, int y, const std::string& text) {
        QTest::mouseClick(form->Mulfig1, Qt::LeftButton, {},
                          QPoint(button * form->Mulfig1->LargX + form->Mulfig1->LargX / 2, form->Mulfig1->LargY / 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, y));
        if (!text.empty()) {
            form->EVariavel->lineEdit()->selectAll();
            QTest::keyClicks(form->EVariavel->lineEdit(), QString::fromStdString(text));
            QTest::keyClick(form->EVariavel->lineEdit(), Qt::Key_Return);
        }
        return form->View().ContaVetores() - 1;
    };
    place(0, 40, 60, "2");
    place(0, 40, 160, "3");
    place(1, 160, 100, "");
    place(2, 280, 100, "X");
    ASSERT_EQ(form->View().ContaVetores(), 4);
    auto wire = [&](QPoint from, QPoint to) {
        QTest::mouseClick(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseClick(view, Qt::LeftButton, {}, to);
    };
    wire({87, 75}, {163, 107});
    wire({87, 175}, {163, 122});
    wire({207, 115}, {283, 115});
    EXPECT_EQ(form->View().ContaVetores(), 7);
    form->Executar1Click();
    ASSERT_GE(form->GEX1->RowCount(), 2);
    EXPECT_EQ(form->GEX1->GetCellText(0, 1), "X");
    EXPECT_EQ(form->GEX1->GetCellText(1, 1), "5");
}

}  // namespace

namespace {

// Writes a document of the given variable blocks and returns its path.
std::string writeDocument(TLVarObj& host, const std::string& path, const std::vector<std::string>& names) {
    drawing::BlockDocument doc(&host);
    std::int32_t y = 10;
    for (const std::string& n : names) {
        drawing::CreateBlockFromText(doc, 10, y, -1, n, 1);
        y += 60;
    }
    EXPECT_TRUE(doc.View().GravaArquivoVetores(path));
    return path;
}

TEST_F(BlockEditor, OpenSaveAsAndNewFollowTheirAnswers) {
    writeDocument(*host_, folder_ + "a.lvarobj", {"A", "B"});
    TF_LVarObj* form = open("<NOVO>");
    drawing::CreateBlockFromText(*form, 10, 10, -1, "Z", 1);
    // A cancelled open changes nothing.
    form->Abrir1Click();
    EXPECT_EQ(form->View().ContaVetores(), 1);
    ASSERT_EQ(ui_.fileRequests.size(), 1u);
    EXPECT_FALSE(ui_.fileRequests[0].save);
    EXPECT_EQ(ui_.fileRequests[0].filter, TF_LVarObj::kFileFilter);
    EXPECT_EQ(ui_.fileRequests[0].initialFolder, form->Folder);
    // Opening replaces the document, even one of the same name.
    form->Driver().SetVarText("A", "7");
    ui_.fileAnswers.push_back(folder_ + "a.lvarobj");
    form->Abrir1Click();
    EXPECT_EQ(form->View().ContaVetores(), 2);
    EXPECT_EQ(form->windowTitle().toStdString(), "Editor - A.LVAROBJ");
    EXPECT_EQ(form->Driver().GetVarText("A"), "");  // variables cleared
    EXPECT_EQ(form->GEX1->GetCellText(0, 2), "B");
    ui_.fileAnswers.push_back(folder_ + "a.lvarobj");
    form->Abrir1Click();
    EXPECT_EQ(form->View().ContaVetores(), 2);

    // Save as writes a file another form reads back.
    drawing::CreateBlockFromText(*form, 10, 200, -1, "C", 1);
    ui_.fileAnswers.push_back(folder_ + "copia.lvarobj");
    form->Salvarcomo1Click();
    EXPECT_TRUE(ui_.fileRequests.back().save);
    EXPECT_EQ(form->Name, "COPIA.LVAROBJ");
    EXPECT_EQ(form->windowTitle().toStdString(), "Editor - COPIA.LVAROBJ");
    TF_LVarObj* reader = open("<NOVO>");
    ASSERT_TRUE(reader->LoadByName(folder_ + "copia.lvarobj", true));
    EXPECT_EQ(reader->View().ContaVetores(), 3);
    // A save as that cannot write warns and keeps the name.
    ui_.fileAnswers.push_back(folder_ + "missing/b.lvarobj");
    form->Salvarcomo1Click();
    EXPECT_EQ(ui_.shown.back().kind, "warning");
    EXPECT_EQ(form->Name, "COPIA.LVAROBJ");

    // New asks first: no keeps the document, yes empties it.
    ui_.confirmAnswers = {false};
    form->Novo1Click();
    EXPECT_EQ(form->View().ContaVetores(), 3);
    EXPECT_EQ(ui_.shown.back().kind, "confirm");
    EXPECT_NE(ui_.shown.back().text.find("Deseja mesmo iniciar novo arquivo?"), std::string::npos);
    ui_.confirmAnswers = {true};
    form->Novo1Click();
    EXPECT_EQ(form->View().ContaVetores(), 0);
    EXPECT_EQ(form->windowTitle().toStdString(), "Editor");
    EXPECT_EQ(form->Name, "");
    EXPECT_TRUE(form->Panel5->isHidden());
}

TEST_F(BlockEditor, CopiedBlocksPasteIntoAnotherEditorOfTheSameHost) {
    TF_LVarObj* from = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("<NOVO>"));
    drawing::CreateBlockFromText(*from, 10, 10, -1, "A", 1);
    drawing::CreateBlockFromText(*from, 10, 80, -1, "B", 1);
    QApplication::setActiveWindow(from);
    from->View().setFocus();
    ASSERT_TRUE(from->View().hasFocus());
    from->View().AdicionaSelecaoVetor(1);
    from->Copiar1Click();
    EXPECT_FALSE(host_->CopyBuffer.empty());

    TF_LVarObj* to = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("<NOVO>"));
    ASSERT_NE(to, from);
    // Without the view focused, the grid takes the paste instead.
    to->Colar1Click();
    EXPECT_EQ(to->View().ContaVetores(), 0);
    QApplication::setActiveWindow(to);
    to->View().setFocus();
    ASSERT_TRUE(to->View().hasFocus());
    to->Colar1Click();
    ASSERT_EQ(to->View().ContaVetores(), 1);
    EXPECT_EQ(drawing::ExtraDe(*to->View().VetorPorIndice(0)), "B");
}

TEST_F(BlockEditor, InsertCommandPlacesTheBlockWhereThePopupOpened) {
    auto* form = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("<NOVO>"));
    form->resize(900, 600);
    for (int k = 0; k < 3; ++k) QApplication::processEvents();
    QWidget* view = form->View().viewport();
    form->PopupPoint = view->mapToGlobal(QPoint(120, 90));
    form->Comando1Click();
    EXPECT_EQ(form->View().ContaVetores(), 0);  // the press is posted, not sent
    EXPECT_EQ(form->Mulfig1->Valor(), 0);
    QApplication::processEvents();
    ASSERT_EQ(form->View().ContaVetores(), 1);
    const drawing::TObjvVetorial& block = *form->View().VetorPorIndice(0);
    EXPECT_EQ(block.tipo, drawing::kBlockKind);
    EXPECT_EQ(block.subTipo, 3);  // the first button of the first tab: "Número"
    const drawing::TObjvPonto* p = drawing::PontosDe(block);
    ASSERT_NE(p, nullptr);
    // At the popup point, snapped to the 10-pixel grid.
    EXPECT_LE(std::abs(p[0].x - 120), 10);
    EXPECT_LE(std::abs(p[0].y - 90), 10);
    // The "Inserir" submenu's items place their block the same way.
    form->PopupPoint = view->mapToGlobal(QPoint(300, 200));
    ASSERT_EQ(form->Incomande1->actions().size(), 3);
    form->Incomande1->actions()[2]->trigger();  // "Texto", on the second tab
    QApplication::processEvents();
    ASSERT_EQ(form->View().ContaVetores(), 2);
    const drawing::TObjvVetorial& text = *form->View().VetorPorIndice(1);
    EXPECT_EQ(+text.subTipo, 4);
    EXPECT_LE(std::abs(drawing::PontosDe(text)[0].x - 300), 10);
    EXPECT_EQ(form->Tabi1->Pagina, 1);
}

TEST_F(BlockEditor, TheVariablesGridEditsOnlyValuesAndOnlyInItsEditor) {
    auto* form = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("<NOVO>"));
    drawing::CreateBlockFromText(*form, 10, 10, -1, "A", 1);
    drawing::CreateBlockFromText(*form, 10, 80, -1, "B", 1);
    form->RefreshVariables();
    controls::TGEX& grid = *form->GEX1;
    grid.SetCurrentRow(1);
    grid.SetCurrentColumn(0);
    EXPECT_FALSE(grid.HasOption(controls::goEditing));
    grid.SetCurrentColumn(1);
    EXPECT_TRUE(grid.HasOption(controls::goEditing));
    // Typing on the grid does not start the editor.
    QTest::keyClicks(&grid, "9");
    EXPECT_FALSE(grid.EditorShown());
    EXPECT_EQ(grid.GetCellText(1, 1), "");
    // Ctrl+V outside the editor pastes nothing.
    QGuiApplication::clipboard()->setText("55");
    int key = Qt::Key_V;
    grid.GEXKeyDown(&grid, key, Qt::ControlModifier);
    EXPECT_EQ(grid.GetCellText(1, 1), "");
    // In the editor, typing goes through.
    grid.ShowEditor();
    ASSERT_TRUE(grid.EditorShown());
    char typed = '4';
    grid.GEXKeyPress(&grid, typed);
    EXPECT_EQ(typed, '4');
    key = Qt::Key_V;
    form->GEX1->OnKeyDown1GEX(&grid, key, Qt::ControlModifier);
    EXPECT_EQ(key, Qt::Key_V);
    grid.HideEditor();
    // Back on a name, the cells are read-only again.
    grid.SetCurrentColumn(0);
    EXPECT_FALSE(grid.HasOption(controls::goEditing));
}

TEST_F(BlockEditor, CtrlClickOnTheToolPanelTogglesSmoothLinks) {
    auto* form = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("<NOVO>"));
    for (int k = 0; k < 3; ++k) QApplication::processEvents();
    const bool before = form->View().AntiAlias;
    const QPoint free(form->Panel1->width() - 2, form->Panel1->height() - 2);
    QTest::mouseClick(form->Panel1, Qt::LeftButton, Qt::NoModifier, free);
    EXPECT_EQ(form->View().AntiAlias, before);
    QTest::mouseClick(form->Panel1, Qt::RightButton, Qt::ControlModifier, free);
    EXPECT_EQ(form->View().AntiAlias, before);
    QTest::mouseClick(form->Panel1, Qt::LeftButton, Qt::ControlModifier, free);
    EXPECT_EQ(form->View().AntiAlias, !before);
    QTest::mouseClick(form->Panel1, Qt::LeftButton, Qt::ControlModifier, free);
    EXPECT_EQ(form->View().AntiAlias, before);
}

TEST_F(BlockEditor, TheTextBoxListDependsOnTheCurrentBlock) {
    TF_LVarObj* form = open("<NOVO>");
    auto* browser = new ChoosingBrowser;
    form->lsb.reset(browser);
    form->Browser = browser;
    const std::int32_t a = drawing::CreateBlockFromText(*form, 10, 10, -1, "A", 1);
    drawing::CreateBlockFromText(*form, 10, 80, -1, "B", 2);
    const std::int32_t sub = drawing::CreateBlockFromText(*form, 10, 160, -1, "OLD", 5);
    const std::int32_t cmd = drawing::CreateBlockFromText(*form, 10, 260, -1, "#Tempo.Agora", 9);
    const std::int32_t k = drawing::CreateBlockFromText(*form, 10, 330, -1, "3", 3);
    form->RefreshVariables();
    auto list = [&] {
        std::vector<std::string> items;
        for (int i = 0; i < form->EVariavel->count(); ++i) items.push_back(form->EVariavel->itemText(i).toStdString());
        return items;
    };
    // Variable blocks list the variables of the grid.
    form->View().VetorAtual = a;
    form->ObjectFocused(a);
    form->EVariavelDropDown();
    EXPECT_EQ(list(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(form->EVariavel->currentText().toStdString(), "A");
    // Constants get an empty list.
    form->View().VetorAtual = k;
    form->EVariavelDropDown();
    EXPECT_TRUE(list().empty());
    // A sub-program asks its file: cancelled keeps it; a file of the program
    // folder is kept by its bare name.
    form->View().VetorAtual = sub;
    form->ObjectFocused(sub);
    EXPECT_TRUE(form->EVariavel->lineEdit()->isReadOnly());
    form->EVariavelDropDown();
    EXPECT_EQ(drawing::ExtraDe(*form->View().VetorPorIndice(sub)), "OLD");
    ui_.fileAnswers.push_back(folder_ + "SOMA.LVAROBJ");
    form->EVariavelDropDown();
    EXPECT_EQ(ui_.fileRequests.back().filter, TF_LVarObj::kFileFilter);
    EXPECT_EQ(drawing::ExtraDe(*form->View().VetorPorIndice(sub)), "SOMA.LVAROBJ");
    EXPECT_TRUE(form->SBM3->Down());
    ui_.fileAnswers.push_back("/elsewhere/OUTRO.LVAROBJ");
    form->EVariavelDropDown();
    EXPECT_EQ(drawing::ExtraDe(*form->View().VetorPorIndice(sub)), "/elsewhere/OUTRO.LVAROBJ");
    // A command block opens the browser on its command word.
    form->View().VetorAtual = cmd;
    browser->answer = "Tempo.Hora";
    form->EVariavelDropDown();
    ASSERT_FALSE(browser->searched.empty());
    EXPECT_EQ(browser->searched.back(), "Tempo.Agora");
    EXPECT_EQ(drawing::ExtraDe(*form->View().VetorPorIndice(cmd)), "Tempo.Hora");
    // The drop-down list is where the list comes from when the user opens it.
    form->View().VetorAtual = a;
    form->ObjectFocused(a);
    EXPECT_FALSE(form->EVariavel->lineEdit()->isReadOnly());
    form->EVariavel->showPopup();
    EXPECT_EQ(list(), (std::vector<std::string>{"A", "B"}));
    form->EVariavel->hidePopup();
}

}  // namespace

namespace {

TEST_F(BlockEditor, DoubleClicksPrepareTheFirstBlockOrOpenTheSubProgram) {
    writeDocument(*host_, folder_ + "SOMA.LVAROBJ", {"A"});
    auto* form = dynamic_cast<TF_LVarObj*>(host_->ShowDocument("<NOVO>"));
    // On the empty page: the first button of the first tab becomes the template.
    form->Tabi1->SetPagina(1);
    form->RefreshPalette();
    form->View().OnDbClique(&form->View(), -1);
    EXPECT_EQ(form->Tabi1->Pagina, 0);
    EXPECT_EQ(form->Mulfig1->Valor(), 0);
    EXPECT_TRUE(form->View().Adiciona);
    EXPECT_EQ(form->View().ObjetoEmConstrucao.subTipo, 3);
    // On a sub-program block: its document opens in an editor of its own.
    const std::int32_t sub = drawing::CreateBlockFromText(*form, 10, 10, -1, "SOMA[A;A]", 5);
    form->View().OnDbClique(&form->View(), sub);
    ASSERT_EQ(host_->Documents().size(), 2u);
    auto* opened = dynamic_cast<TF_LVarObj*>(host_->Documents()[1]);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->Showing());
    EXPECT_EQ(opened->Name, "SOMA.LVAROBJ");
    EXPECT_EQ(opened->View().ContaVetores(), 1);
    // On a constant: its value is asked.
    const std::int32_t k = drawing::CreateBlockFromText(*form, 10, 200, -1, "1", 3);
    ui_.inputAnswers.push_back("25");
    ui_.entryAnswers.push_back({true, "25"});
    form->View().OnDbClique(&form->View(), k);
    EXPECT_EQ(drawing::ExtraDe(*form->View().VetorPorIndice(k)), "25");
}

}  // namespace

namespace {

// Text sizes are 96-dpi pixels on every device, so on a print page the
// captions must grow with the print zoom as the blocks do.
TEST_F(BlockEditor, PrintedCaptionsGrowWithTheBlocks) {
    TF_LVarObj* form = open("<NOVO>");
    const std::int32_t x = drawing::CreateBlockFromText(*form, 10, 10, -1, "X", 1);
    const drawing::TObjvPonto* p = drawing::PontosDe(*form->View().VetorPorIndice(x));
    const std::int32_t scale = drawing::BlockPrintScale(1400, 2400, p[1].x, p[1].y);
    ASSERT_GE(scale, 300);
    QImage image(1400, 2400, QImage::Format_RGB32);
    image.fill(Qt::white);
    platform::TCanvas canvas(&image);
    std::string name = "@LVAROBJ";
    form->DrawReportObject(name, {0, 0, 1400, 2400}, canvas);
    // The rows of the block's inside (its double frame left out) that hold ink.
    const int x1 = p[0].x * scale / 100, x2 = p[1].x * scale / 100;
    const int y1 = p[0].y * scale / 100, y2 = p[1].y * scale / 100;
    const int left = x1 + (x2 - x1) / 5, right = x2 - (x2 - x1) / 5;
    const int top = y1 + (y2 - y1) / 5, bottom = y2 - (y2 - y1) / 5;
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y)
        for (int col = left; col < right; ++col)
            if (qGray(image.pixel(col, y)) < 100) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    ASSERT_GE(first, 0);
    // "X" at 7 points is 7 pixels tall on screen; printed it follows the zoom.
    EXPECT_GE(last - first + 1, 7 * scale / 100 * 2 / 3);
    EXPECT_EQ(form->PrintFontScale, 1.0);
}

}  // namespace
