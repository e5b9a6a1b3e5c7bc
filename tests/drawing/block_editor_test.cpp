// The block-program editor form offscreen, with scripted answers to its
// dialogs: opening, saving to files and to the host's store, the palette,
// the variables panel, Run and Debug, and the print scale.
#include <gtest/gtest.h>

#include <QMenu>
#include <string>

#include "controls/data_entry_grid.h"
#include "controls/mulfig.h"
#include "controls/speed_button.h"
#include "drawing/block_editor.h"
#include "drawing/block_script_text.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "foundation/tool_runner.h"
#include "platform/paths.h"
#include "platform/ui_service.h"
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
    EXPECT_EQ(form->View().ObjetoEmConstrucao.entradas, 2);  // prepared by the block handler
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

TEST_F(BlockEditor, ThePrintScaleFitsTheSmallerSideAndNeverReachesZero) {
    EXPECT_EQ(drawing::BlockPrintScale(350, 600, 400, 100), 50);  // 350 x 100 / 700
    EXPECT_EQ(drawing::BlockPrintScale(900, 300, 100, 400), 50);  // 300 x 100 / 600
    EXPECT_EQ(drawing::BlockPrintScale(1, 600, 4000, 0), 1);
    EXPECT_EQ(drawing::BlockPrintScale(100, 600, -300, 0), 10000);
    EXPECT_EQ(drawing::BlockPrintScale(0, 0, 0, 0), 1);
}

}  // namespace
