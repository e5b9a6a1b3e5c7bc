// The block-program editor's "Imprimir...": through the report component on
// the shipped "LVAROBJ.RLV", exported as PDF and read back by poppler.
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <cstdlib>
#include <memory>

#include "database/string_list.h"
#include "drawing/block_editor.h"
#include "drawing/block_script_text.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_service.h"
#include "reports/block_program_print.h"
#include "reports/report_preview.h"
#include "reports/report_renderer.h"
#include "tests/support/test_paths.h"

namespace {

class BlockProgramPrint : public ::testing::Test {
protected:
    void SetUp() override {
        reports::InitReportRendererUnit();
        drawing::InstallBlockEditor();
        reports::InstallBlockProgramPrinting();
        platform::setUiService(&ui_);
        folder_ = testing_support::makeTempFolder("block_print");
        host_ = std::make_unique<drawing::TLVarObj>();
        host_->ProgramFolder = folder_;
    }
    void TearDown() override {
        host_.reset();
        platform::setUiService(nullptr);
        reports::UninstallBlockProgramPrinting();
        drawing::UninstallBlockEditor();
        reports::FinalizeReportRendererUnit();
    }
    drawing::TF_LVarObj* open() { return dynamic_cast<drawing::TF_LVarObj*>(host_->OpenDocument("<NOVO>")); }

    // Prints the form's document into a PDF and returns its first page
    // rendered by pdftoppm in grey (an empty image when anything failed).
    QImage printToPdf(drawing::TF_LVarObj& form, const std::string& name, std::string* layout = nullptr) {
        const std::string pdf = folder_ + name + ".pdf";
        ui_.fileAnswers.push_back(pdf);
        ui_.formAnswers.push_back([layout](QDialog& d) {
            auto& f = dynamic_cast<reports::TF_FImpRel&>(d);
            if (layout) *layout = f.rn->Arquivo();
            f.TotalPaginas = 1;
            f.Button7Click();
            f.Button2Click();
        });
        form.Imprimir1Click();
        if (!platform::fileExists(pdf)) return {};
        EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' > /dev/null 2>&1").c_str()), 0);
        const std::string base = folder_ + name;
        if (std::system(("pdftoppm -r 40 -gray -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0) return {};
        return QImage(QString::fromStdString(base + ".pgm"));
    }
    // Dark pixels in the upper half of the page (the drawing's corner).
    static int inkInUpperHalf(const QImage& page) {
        int ink = 0;
        for (int y = 0; y < page.height() / 2; ++y)
            for (int x = 0; x < page.width(); ++x) ink += qGray(page.pixel(x, y)) < 128;
        return ink;
    }

    platform::ScriptedUiService ui_;
    std::string folder_;
    std::unique_ptr<drawing::TLVarObj> host_;
};

TEST_F(BlockProgramPrint, TheDocumentIsDrawnIntoTheLayoutsObject) {
    drawing::TF_LVarObj* empty = open();
    ASSERT_NE(empty, nullptr);
    std::string layout;
    const QImage blank = printToPdf(*empty, "empty", &layout);
    EXPECT_EQ(layout, platform::programFolder() + reports::kBlockProgramLayout);
    ASSERT_FALSE(blank.isNull());

    drawing::TF_LVarObj* form = open();
    // X = 2 + 3, drawn large enough to be seen at 40 dpi.
    const std::int32_t x = drawing::CreateBlockFromText(*form, 500, 40, -1, "X", 1);
    const std::int32_t plus = drawing::CreateBlockFromText(*form, 300, 40, x, "", 0);
    drawing::CreateBlockFromText(*form, 40, 20, plus, "2", 3);
    drawing::CreateBlockFromText(*form, 40, 120, plus, "3", 3);
    form->View().SetZoom(75);
    const QImage printed = printToPdf(*form, "blocks");
    ASSERT_FALSE(printed.isNull());
    EXPECT_EQ(printed.size(), blank.size());
    // The blocks add ink to the upper part of the page; the footer is in both.
    EXPECT_GT(inkInUpperHalf(printed), inkInUpperHalf(blank) + 50);
    // The view is left as it was.
    EXPECT_EQ(form->View().Zoom(), 75);
    EXPECT_EQ(form->View().DeslocVetorX, 0);
}

TEST_F(BlockProgramPrint, AnEmptySeamPrintsNothing) {
    reports::UninstallBlockProgramPrinting();
    drawing::TF_LVarObj* form = open();
    form->Imprimir1Click();
    EXPECT_TRUE(ui_.shown.empty());
}

}  // namespace
