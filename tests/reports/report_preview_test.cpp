// The report preview and print dialog and the report component: the print
// range through the printer into PDF files, the PDF button, the registry's
// print range, the settings file and the per-page layout variants.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "foundation/registry_settings.h"
#include "foundation/tool_runner.h"
#include "platform/files/paths.h"
#include "platform/ui/printer.h"
#include "platform/ui/screen_cursors.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "reports/report_component.h"
#include "reports/report_preview.h"
#include "reports/report_renderer.h"
#include "tests/reports/layout_fixture.h"
#include "tests/support/output_check.h"
#include "tests/support/test_paths.h"

using namespace reports;
using reports_test::FixtureObject;
using testing_support::InfoField;
using testing_support::OutputCheck;

namespace {

// One text object showing its page number, so a printed page count can be compared with the range
// asked for.
const std::vector<FixtureObject> kPage = {
    {{"type", 2}, {"x1", 100}, {"y1", 100}, {"x2", 2500}, {"y2", 400}, {"fontHeight", 80}, {"text", "@P"}},
};

// The process's working folder moved to `folder` for a scope.
class WorkingFolder {
public:
    // The current folder is saved before it changes, and the destructor goes back to it.
    explicit WorkingFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(saved_); }
    // Copying is deleted, so only one object restores the folder.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path saved_;
};

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        InitReportRendererUnit();
        dir_ = testing_support::makeTempFolder("report_preview");
        reports_test::MakeLayout(dir_ + "page.rlv", 4000, kPage);
        // Registry reads and writes go to hive folders inside the test folder; TearDown resets
        // them.
        foundation::SetRegistryHiveFolders(dir_ + "machine", dir_ + "user");
    }
    void TearDown() override {
        // Restoring in reverse order means a variable set twice, such as PATH, ends with the value
        // saved first, the one it had before the test.
        for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
        platform::Printer().setOutputFile("");
        foundation::SetRegistryHiveFolders("", "");
        FinalizeReportRendererUnit();
        // The folder is removed last, once the printer and the registry no longer point into it.
        std::filesystem::remove_all(dir_);
    }
    // Sets (or, for nullptr, unsets) an environment variable for this test;
    // TearDown puts the old value back.
    void setEnv(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is recorded before the change; nullopt marks a variable that was unset, so
        // TearDown unsets it again.
        savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // HOME at dir_ + "home" (made here) and an xdg-open first on the PATH
    // that notes what it was asked to open in dir_ + "opened".
    void useRecordingOpener() {
        const std::string bin = dir_ + "bin/";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(dir_ + "home");
        // The script writes its first argument to dir_ + "opened"; whether that file exists shows
        // whether anything was opened.
        testing_support::writeFileBytes(bin + "xdg-open", "#!/bin/sh\necho \"$1\" > \"" + dir_ + "opened\"\n");
        // owner_all makes the script executable.
        std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Prepending the bin folder puts this opener ahead of any system xdg-open.
        setEnv("PATH", (bin + ":" + (path ? path : "")).c_str());
        setEnv("HOME", (dir_ + "home").c_str());
    }
    int pdfPages(const std::string& file) {
        return std::stoi("0" + InfoField(OutputCheck({"pdfinfo", file}), "Pages"));
    }
    // Prints through the dialog with the given range into a PDF; its page count.
    int printRange(const char* from, const char* to, int total) {
        platform::ScriptedUiService ui;
        // A single true answer accepts the print confirmation; afterwards ui.shown must hold just
        // that prompt.
        ui.confirmAnswers = {true};
        platform::ScopedUiService scope(&ui);
        TF_FImpRel f(nullptr);
        f.rn->setArquivo(dir_ + "page.rlv");
        f.TotalPaginas = total;
        f.EDesde->setText(from);
        f.EAte->setText(to);
        // The file name carries the range, so each call writes its own PDF.
        const std::string out = dir_ + "range" + from + "_" + to + ".pdf";
        platform::Printer().setOutputFile(out);
        f.Button1Click();
        EXPECT_TRUE(f.Impresso);
        EXPECT_EQ(ui.shown.size(), 1u);
        if (!ui.shown.empty()) {
            EXPECT_EQ(ui.shown[0].text, "Deseja mesmo imprimir agora?");
        }
        return pdfPages(out);
    }
    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST_F(Preview, PrintRangeDecidesThePages) {
    // Pages 3 to 4 of 6 give 2 pages; empty fields print all 3; 1 to 1 gives 1.
    EXPECT_EQ(printRange("3", "4", 6), 2);
    EXPECT_EQ(printRange("", "", 3), 3);
    EXPECT_EQ(printRange("1", "1", 5), 1);
}

TEST_F(Preview, ALayoutThatCannotBeOpenedPrintsNothingAndSaysWhy) {
    testing_support::writeFileBytes(dir_ + "short.rlv", "0123456789");
    std::filesystem::create_directories(dir_ + "sub");
    struct Row {
        const char* what;
        std::string layout;
        bool opens;  // the preview takes the file (it is one), and draws nothing of it
    } rows[] = {{"empty name", "", false},
                {"missing file", dir_ + "none.rlv", false},
                {"a folder", dir_ + "sub", false},
                {"shorter than its header", dir_ + "short.rlv", true}};
    for (const Row& row : rows) {
        platform::ScriptedUiService ui;
        ui.confirmAnswers = {true};
        platform::ScopedUiService scope(&ui);
        TF_FImpRel f(nullptr);
        f.EDorn->setText(platform::toQString(row.layout));
        // FormShow with any of these layouts shows no message.
        f.FormShow();
        // Showing it leaves the preview blank without a word.
        EXPECT_EQ(f.rn->Abre(), row.opens) << row.what;
        EXPECT_TRUE(ui.shown.empty()) << row.what;
        const std::string out = dir_ + "printed.pdf";
        platform::Printer().setOutputFile(out);
        f.Button1Click();
        // The error replaces the confirmation, so it is the only message shown.
        ASSERT_EQ(ui.shown.size(), 1u) << row.what;  // no confirmation asked
        EXPECT_EQ(ui.shown[0].kind, "error") << row.what;
        EXPECT_EQ(ui.shown[0].text, "N\xE3o foi poss\xEDvel abrir o formato de relat\xF3rio \"" + f.rn->Arquivo() + "\".")
            << row.what;
        EXPECT_FALSE(f.Impresso) << row.what;
        // After the error the print button stays enabled and no output file appears.
        EXPECT_TRUE(f.Button1->isEnabled()) << row.what;
        EXPECT_FALSE(platform::fileExists(out)) << row.what;
    }
    // A layout that reads has nothing to say.
    TF_FImpRel f(nullptr);
    f.rn->setArquivo(dir_ + "page.rlv");
    // ErroAbertura is empty for a layout that opens.
    EXPECT_EQ(f.rn->ErroAbertura(), "");
}

TEST_F(Preview, PdfAndExportOfALayoutThatCannotBeOpenedSayWhyAndWriteNothing) {
    testing_support::writeFileBytes(dir_ + "short.rlv", "0123456789");
    std::filesystem::create_directories(dir_ + "sub");
    // A documents folder the PDF button would write into, an opener that
    // would leave a trace.
    useRecordingOpener();
    const std::string documents = dir_ + "home/Documents/";
    std::filesystem::create_directories(documents);
    for (const std::string& layout : {std::string(), dir_ + "none.rlv", dir_ + "sub", dir_ + "short.rlv"}) {
        SCOPED_TRACE(layout);
        platform::ScriptedUiService ui;
        // These names would be given out only if a file name were asked for; the expectation after
        // the clicks shows none is.
        ui.fileAnswers = {dir_ + "export.pdf", dir_ + "export.emf"};
        platform::ScopedUiService scope(&ui);
        TF_FImpRel f(nullptr);
        f.rn->resize(300, 420);
        f.rn->setArquivo(layout);
        f.TotalPaginas = 2;
        const std::string why = "N\xE3o foi poss\xEDvel abrir o formato de relat\xF3rio \"" + f.rn->Arquivo() + "\".";
        // The PDF button once and the export button twice give three identical error messages.
        f.Button6Click();
        f.Button7Click();
        f.Button7Click();
        ASSERT_EQ(ui.shown.size(), 3u);
        for (const auto& shown : ui.shown) {
            EXPECT_EQ(shown.kind, "error");
            EXPECT_EQ(shown.text, why);
        }
        EXPECT_TRUE(ui.fileRequests.empty());  // no file name asked for what cannot be written
        EXPECT_EQ(f.UltimoPDF, "");
        // PerguntaImprimir stays true when no PDF was made.
        EXPECT_TRUE(f.PerguntaImprimir);
        EXPECT_TRUE(std::filesystem::is_empty(documents));
        EXPECT_FALSE(platform::fileExists(dir_ + "export.pdf"));
        EXPECT_FALSE(platform::fileExists(dir_ + "export.emf"));
        EXPECT_FALSE(platform::fileExists(dir_ + "opened"));
    }
}

TEST_F(Preview, NoToPrintLeavesEverythingAsItWas) {
    platform::ScriptedUiService ui;
    // Refusing the confirmation prints nothing and leaves the button enabled.
    ui.confirmAnswers = {false};
    platform::ScopedUiService scope(&ui);
    TF_FImpRel f(nullptr);
    f.rn->setArquivo(dir_ + "page.rlv");
    f.Button1Click();
    EXPECT_FALSE(f.Impresso);
    EXPECT_TRUE(f.Button1->isEnabled());
}

TEST_F(Preview, RepetitionFollowsTheRangeInOrder) {
    TF_FImpRel f(nullptr);
    f.TotalPaginas = 6;
    f.EDesde->setText("3");
    f.EAte->setText("4");
    struct Step {
        int vez;
        bool repete, pula, v;
    } steps[] = {{1, true, false, true}, {3, true, true, false}, {4, false, false, false}, {5, false, false, true}};
    for (const Step& s : steps) {
        bool repete = false, pula = false, v = false;
        f.rnRepeticao(s.vez, repete, pula, v);
        EXPECT_EQ(repete, s.repete) << s.vez;
        EXPECT_EQ(pula, s.pula) << s.vez;
        EXPECT_EQ(v, s.v) << s.vez;
    }
    EXPECT_EQ(f.ip->PaginaInicial(), 4);
    // Once Cancelado is set, repetition stops and the drawing is skipped at any vez.
    f.Cancelado = true;
    bool repete = true, pula = true, v = false;
    f.rnRepeticao(2, repete, pula, v);
    EXPECT_FALSE(repete);
    EXPECT_TRUE(v);
}

TEST_F(Preview, PageObjectsFillThePageSelector) {
    TF_FImpRel f(nullptr);
    f.TotalPaginas = 5;
    std::string texto = "@NP", titulo;
    // The first @NP gives the total and fills the page selector and its label with 5 pages.
    f.rnObjeto2(2, texto, titulo);
    EXPECT_EQ(texto, "5");
    EXPECT_EQ(f.CNPag->count(), 5);
    EXPECT_EQ(platform::fromQString(f.LPags->text()), "5");
    // Index 3 of the selector is page 4, which @P then gives.
    f.CNPag->setCurrentIndex(3);
    texto = "@P";
    f.rnObjeto2(2, texto, titulo);
    EXPECT_EQ(texto, "4");
}

TEST_F(Preview, PdfButtonWritesIntoAWritableFolderAndOpensIt) {
    useRecordingOpener();
    std::filesystem::create_directories(dir_ + "home/Documents");
    {
        platform::ScriptedUiService ui;
        platform::ScopedUiService scope(&ui);
        TF_FImpRel f(nullptr);
        f.rn->resize(400, 560);
        f.rn->setArquivo(dir_ + "page.rlv");
        f.TotalPaginas = 3;
        // An empty "to" field prints through the last of the 3 pages.
        f.EAte->setText("");
        f.Button6Click();
        EXPECT_TRUE(ui.shown.empty());  // a writable folder: no message
        EXPECT_EQ(platform::folderPart(f.UltimoPDF), dir_ + "home/Documents/");
        // The generated name is "tempdf", 12 further characters and ".pdf".
        EXPECT_EQ(platform::fileNamePart(f.UltimoPDF).size(), std::string("tempdf").size() + 12 + 4);
        ASSERT_TRUE(platform::fileExists(f.UltimoPDF));
        EXPECT_EQ(pdfPages(f.UltimoPDF), 3);
        // qpdf --check must exit with 0 on the written file.
        EXPECT_EQ(std::system(("qpdf --check '" + f.UltimoPDF + "' > /dev/null 2>&1").c_str()), 0);
        EXPECT_TRUE(f.PerguntaImprimir);
    }
}

TEST_F(Preview, PdfButtonWithoutAWritableFolderSaysSoAndWritesNothing) {
    // No documents folder, no common folders, a temporary folder that does
    // not exist; an opener that would leave a trace.
    useRecordingOpener();
    // TMPDIR names a folder that does not exist, and USERPROFILE is unset.
    setEnv("TMPDIR", (dir_ + "no-temp").c_str());
    setEnv("USERPROFILE", nullptr);
    // The working folder is the test's own while it runs: a relative name
    // would land there.
    std::filesystem::create_directories(dir_ + "work");
    WorkingFolder work(dir_ + "work");
    // Every folder the candidates name (home, temporary, registry) and the
    // working folder lie in the test's folder: nothing at all may appear in
    // it. The program folder and the root are shared with other programs
    // running at the same time: there, no PDF may appear, whatever its name.
    auto written = [this] {
        // A snapshot of every path under dir_ plus any PDF, by upper-cased extension, in the
        // program folder and the root.
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) found.insert(entry.path().string());
        for (const std::string& folder : {platform::programFolder(), std::string("/")})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (platform::upperText(entry.path().extension().string()) == ".PDF") found.insert(entry.path().string());
        return found;
    };
    const std::set<std::string> before = written();
    {
        platform::ScriptedUiService ui;
        platform::ScopedUiService scope(&ui);
        TF_FImpRel f(nullptr);
        f.rn->resize(400, 560);
        f.rn->setArquivo(dir_ + "page.rlv");
        f.Button6Click();
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, "N\xE3o foi permitido gravar o arquivo pdf");
        EXPECT_EQ(f.UltimoPDF, "");
        EXPECT_TRUE(f.PerguntaImprimir);
    }
    EXPECT_FALSE(platform::fileExists(dir_ + "opened"));
    // Nothing was opened, and the snapshot after the click equals the one before it.
    EXPECT_EQ(written(), before);
}

TEST_F(Preview, ExportWritesAMetafileOrAPdfByExtension) {
    platform::ScriptedUiService ui;
    // The first answer has no extension; the second ends in a mixed-case .Pdf.
    ui.fileAnswers = {dir_ + "page", dir_ + "all.Pdf"};
    platform::ScopedUiService scope(&ui);
    TF_FImpRel f(nullptr);
    f.rn->resize(300, 420);
    f.rn->setArquivo(dir_ + "page.rlv");
    f.TotalPaginas = 2;
    f.Button7Click();
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    // A bare name is given ".EMF" before the file request is made.
    EXPECT_EQ(ui.fileRequests[0].fileName, "page.EMF");
    const std::string emf = testing_support::readFileBytes(dir_ + "page.EMF");
    ASSERT_GT(emf.size(), 44u);
    // The enhanced-metafile header holds the signature " EMF" at byte offset 40.
    EXPECT_EQ(emf.substr(40, 4), " EMF");
    f.Button7Click();
    // The mixed-case extension still selects PDF output, with both pages written.
    EXPECT_EQ(pdfPages(dir_ + "all.Pdf"), 2);
}

TEST_F(Preview, LayoutEditorOnlyWhenAllowed) {
    TF_FImpRel f(nullptr);
    f.EDorn->setText(platform::toQString(dir_ + "page.rlv"));
    int asked = 0;
    f.AoPodeEditor = [&](platform::Component* sender, bool& pode) {
        ++asked;
        EXPECT_EQ(sender, &f);
        // CliqueDuplo is true while the callback runs and false once rnDblClick returns.
        EXPECT_TRUE(f.CliqueDuplo);
        pode = false;
    };
    f.rnDblClick();
    EXPECT_EQ(asked, 0);  // not allowed by the component
    f.PermiteEditor = true;
    f.rnDblClick();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(f.CliqueDuplo);
    // Allowed, but no editor in the program's folder: nothing starts, nothing fails.
    f.AoPodeEditor = nullptr;
    // Allowed, but without an editor, rnDblClick returns without throwing.
    EXPECT_NO_THROW(f.rnDblClick());
}

TEST_F(Preview, PrintRangeLivesInTheRegistry) {
    foundation::WriteRegistryString("Software\\Tessaro", "IMPRIMIR", "Desde", "2");
    foundation::WriteRegistryString("Software\\Tessaro", "IMPRIMIR", "At\xE9", "7");
    TF_FImpRel f(nullptr);
    f.LeFaixaImpressao();
    EXPECT_EQ(platform::fromQString(f.EDesde->text()), "2");
    EXPECT_EQ(platform::fromQString(f.EAte->text()), "7");
    // With no copies value in the registry the field shows 1.
    EXPECT_EQ(platform::fromQString(f.ECopias->text()), "1");
    f.ECopias->setText("3");
    // FormClose writes the copies field back to the registry.
    f.FormClose();
    EXPECT_EQ(foundation::ReadRegistryString("Software\\Tessaro", "IMPRIMIR", "C\xF3pias", ""), "3");
}

TEST_F(Preview, EscapeLeavesFullScreenThenCloses) {
    TF_FImpRel f(nullptr);
    EXPECT_TRUE(platform::HasScreenCursor(crMao));
    // Button5 enters full screen by making Panel5 a window of its own.
    f.Button5Click();
    EXPECT_TRUE(f.EmTelaCheia);
    EXPECT_TRUE(f.Panel5->isWindow());
    int key = Qt::Key_Escape;
    f.FormKeyDown(key);
    // The first Escape is consumed (key set to 0), leaves full screen and puts Panel5 back into
    // the form.
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(f.EmTelaCheia);
    EXPECT_EQ(f.Panel5->parentWidget(), &f);
    key = Qt::Key_Escape;
    f.FormKeyDown(key);
    // A second Escape, outside full screen, cancels the dialog.
    EXPECT_TRUE(f.Cancelado);
}

TEST_F(Preview, OrientationPanelOnlyForTheSheetLayouts) {
    TF_FImpRel f(nullptr);
    // A name ending in ALGVERTICAL shows the panel set to portrait and alg.rlv sets landscape,
    // whatever the folder or letter case shown here; any other name hides the panel.
    f.MostraOrientacao("x/ALGVERTICAL.RLV");
    EXPECT_FALSE(f.POrientacao1->isHidden());
    EXPECT_TRUE(f.RRetrato1->isChecked());
    f.MostraOrientacao("alg.rlv");
    EXPECT_TRUE(f.RPaisagem1->isChecked());
    f.MostraOrientacao("other.rlv");
    EXPECT_TRUE(f.POrientacao1->isHidden());
}

// ---- the report component -------------------------------------------------

TEST_F(Preview, ComponentHandsItsFieldsToTheDialogAndReadsThemBack) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    TFRel rel(nullptr);
    rel.Arquivo = dir_ + "page.rlv";
    rel.Zoom = -1;
    rel.setAte(0);
    rel.Copias = 2;
    std::string zoomShown, ateShown;
    bool dialogSeen = false;
    // Form answers run while the dialog is shown; this one inspects it and then closes it with
    // Button2.
    ui.formAnswers.push_back([&](QDialog& d) {
        auto& f = dynamic_cast<TF_FImpRel&>(d);
        // The static accessors point at the dialog and its renderer only while it is shown.
        dialogSeen = TFRel::GetPreviewForm() == &f && TFRel::GetPreviewRenderer() == f.rn;
        TFRel::SetPageCount(4);
        EXPECT_EQ(TFRel::GetPageCount(), 4);
        zoomShown = platform::fromQString(f.CZoom->currentText());
        ateShown = platform::fromQString(f.EAte->text());
        f.EDesde->setText("3");
        // Desde reads the dialog's field while it is open.
        EXPECT_EQ(rel.Desde(), 3);
        f.Button2Click();
    });
    // executa returns false when the dialog is closed with Button2.
    EXPECT_FALSE(rel.executa());
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(zoomShown, "P\xE1gina");
    // A zoom of -1 shows the entry compared above and keeps -1 in the component.
    EXPECT_EQ(rel.Zoom, -1);
    EXPECT_EQ(rel.Ate(), 0);
    EXPECT_EQ(rel.Copias, 1);  // the registry's copies replaced the component's on showing
    EXPECT_EQ(rel.ArquivoUsado(), dir_ + "page.rlv");
    // After the dialog closes the static form, page count and current page are all cleared.
    EXPECT_EQ(TFRel::GetPreviewForm(), nullptr);
    EXPECT_EQ(TFRel::GetPageCount(), 0);
    EXPECT_EQ(TFRel::GetCurrentPage(), 0);
}

TEST_F(Preview, SettingsFileInTheWindowsFolder) {
    platform::setWindowsFolder(dir_);
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    TFRel rel(nullptr);
    rel.GravarINI = true;
    rel.ArquivoINI = "rel.ini";
    rel.Arquivo = dir_ + "page.rlv";
    // A relative ArquivoINI resolves inside the Windows folder once GravarINI is on.
    EXPECT_EQ(rel.SettingsFile(), dir_ + "rel.ini");
    ui.formAnswers.push_back([](QDialog& d) {
        auto& f = dynamic_cast<TF_FImpRel&>(d);
        f.CZoom->setCurrentIndex(f.CZoom->findText("150"));
        f.CSoDados->setChecked(true);
        f.Button2Click();
    });
    rel.executa();
    // Reads the settings file as cp1252 with case-preserved keys and prints zoom, data-only flag,
    // window state, whether a width was saved, whether the layout path matches, and whether the
    // copies and "to" keys exist.
    const std::string program =
        "import sys, configparser\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='cp1252')\n"
        "s = c['RELAT\\u00d3RIO']\n"
        "print(s['Zoom'], s['Somente dados'], s['Janela'], s['Largura'] != '', s['Arquivo'].endswith('page.rlv'),"
        " 'C\\u00f3pias' in s, 'At\\u00e9' in s)\n";
    testing_support::writeFileBytes(dir_ + "read.py", program);
    EXPECT_EQ(foundation::RunAndCapture(testing_support::pythonCommand() + " " + dir_ + "read.py " + dir_ + "rel.ini"),
              "150 1 Normal True True True True\n");
    // The Windows folder is reset so later tests do not resolve into this folder.
    platform::setWindowsFolder("");
}

TEST_F(Preview, LayoutVariantsByPage) {
    reports_test::MakeLayout(dir_ + "multi.RL1", 4000, kPage);
    reports_test::MakeLayout(dir_ + "multi.RLV", 4000, kPage);
    reports_test::MakeLayout(dir_ + "multi.RL2", 4000, kPage);
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);
    TFRel rel(nullptr);
    rel.ArquivoMultiplo = true;
    rel.Arquivo = dir_ + "multi.RLV";
    std::vector<std::string> used;
    rel.OnAntesDesenha = [&](platform::Component*) {
        used.push_back(platform::fileNamePart(TFRel::GetPreviewRenderer()->Arquivo()));
    };
    ui.formAnswers.push_back([&](QDialog& d) {
        auto& f = dynamic_cast<TF_FImpRel&>(d);
        f.TotalPaginas = 3;
        for (int page = 1; page <= 3; ++page) {
            f.PaginaAtual = page;
            // ChooseLayoutVariant swaps the renderer's file by PaginaAtual: page 1 takes .RL1,
            // page 2 .RLV and page 3 .RL2.
            TFRel::ChooseLayoutVariant(nullptr);
            used.push_back(platform::fileNamePart(f.rn->Arquivo()));
        }
        f.Button2Click();
    });
    rel.executa();
    // The choice per page, whatever the renderer painted meanwhile.
    ASSERT_GE(used.size(), 3u);
    // Only the last three names, those recorded after each choice, are checked.
    std::vector<std::string> last(used.end() - 3, used.end());
    EXPECT_EQ(last, (std::vector<std::string>{"multi.RL1", "multi.RLV", "multi.RL2"}));
}

}  // namespace
