// The grid's ready-made dialogs: open and save a sheet file, export the sheet
// as HTML and print it through the report component. Each remembers the
// folder last used and hands the work to the part that owns it.
#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/pascal_format.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_service.h"
#include "reports/report_component.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// The filters come in description and pattern pairs. OpenSheetDialog and SaveSheetDialog read
// filter index 2, the second pair, as file mode 1 and any other index as mode 0.
constexpr const char* kSheetFilter = "Planilha (*.lgx)|*.lgx|Formato (*.lgf)|*.lgf|Todos os Arquivos (*.*)|*.*";
constexpr const char* kHtmlFilter = "HTML (*.htm*)|*.htm*|Todos os Arquivos (*.*)|*.*";
// The default print layout, next to the program.
constexpr const char* kDefaultPrintLayout = "ALG.RLV";

}  // namespace

namespace {

// One file dialog of the grid: the last folder (or the program's) offered,
// the chosen file's folder remembered. nullopt when cancelled.
std::optional<std::string> askFile(std::string& lastFolder, bool save, const char* title, const char* filter,
                                   std::int32_t& filterIndex, const char* extension) {
    platform::FileDialogRequest request;
    request.save = save;
    request.title = title;
    request.filter = filter;
    request.filterIndex = filterIndex;
    request.defaultExt = extension;
    request.initialFolder = lastFolder.empty() ? platform::programFolder() : lastFolder;
    // Opening requires an existing folder and file; saving only hides the read-only choice.
    request.options = platform::kOfHideReadOnly | (save ? 0u : platform::kOfPathMustExist | platform::kOfFileMustExist);
    std::optional<std::string> chosen = platform::ui().chooseFile(request);
    // An empty choice counts as a cancel, and then filterIndex and lastFolder keep their old
    // values.
    if (!chosen || chosen->empty()) return std::nullopt;
    filterIndex = request.filterIndex;
    lastFolder = platform::folderPart(*chosen);
    return chosen;
}

}  // namespace

// The answer is true once a file was chosen, whatever LoadSheetFile then does.
bool TLGEX::OpenSheetDialog(std::int32_t filterIndex) {
    std::optional<std::string> file =
        askFile(FileDialogFolder, false, "Abrir planilha LGX", kSheetFilter, filterIndex, "LGX");
    if (!file) return false;
    foundation::HourglassScope busy(true);
    LoadSheetFile(*file, filterIndex == 2 ? 1 : 0);
    return true;
}

bool TLGEX::SaveSheetDialog(std::int32_t filterIndex, std::string& fileName) {
    fileName.clear();
    std::optional<std::string> file =
        askFile(FileDialogFolder, true, "Salvar planilha LGX", kSheetFilter, filterIndex, "LGX");
    if (!file) return false;
    bool saved = false;
    {
        foundation::HourglassScope busy(true);
        saved = SaveSheetFile(*file, filterIndex == 2 ? 1 : 0);  // warns itself when it fails
    }
    if (saved) fileName = *file;
    return saved;
}

bool TLGEX::ExportHtmlDialog(std::string& fileName) {
    fileName.clear();
    std::int32_t filterIndex = 1;
    std::optional<std::string> file =
        askFile(FileDialogFolder, true, "Exportar para HTML", kHtmlFilter, filterIndex, "HTML");
    if (!file) return false;
    bool exported = false;
    {
        foundation::HourglassScope busy(true);
        // The title is the file name followed by the current date and time.
        const std::string title = *file + " " + foundation::FormatDateTime("dd/mm/yyyy hh:nn:ss", foundation::Now());
        exported = ExportHTML(*file, title);
    }
    // The warning is shown after the hourglass has ended.
    if (!exported) {
        foundation::ShowWarning(*file + ": N\xE3o foi poss\xEDvel gravar o arquivo");
        return false;
    }
    fileName = *file;
    return true;
}

void TLGEX::PrintSheet(const std::string& layoutFile, std::string& layoutUsed) {
    const std::int32_t cols = colCount_, rows = rowCount_;
    // The destructor runs on every way out, exceptions from the report included. It restores the
    // column and row counts captured before the sheet is trimmed, with DesenhaSempre off while
    // they change. Each step runs guarded, so a failure in the counts does not skip the snapshot,
    // ScaledDrawing or the repaint.
    struct Restore {
        TLGEX& sheet;
        std::int32_t cols, rows;
        ~Restore() {
            const bool drawing = sheet.DesenhaSempre;
            sheet.DesenhaSempre = false;
            platform::runGuarded("TLGEX: print counts", [&] {
                sheet.SetColCount(cols);
                sheet.SetRowCount(rows);
            });
            sheet.DesenhaSempre = drawing;
            platform::runGuarded("TLGEX: print snapshot", [&] { sheet.RestoreSnapshot(); });
            sheet.ScaledDrawing = false;
            sheet.InvalidateIfDrawing();
        }
    } restore{*this, cols, rows};
    reports::TFRel report(nullptr);
    report.Maximizado = true;
    report.MostraColunas = true;
    report.Zoom = -1;
    report.OnObjeto = [this](platform::Component* Sender, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2, std::int32_t objeto, std::int32_t tipo, std::string& texto,
                             std::string& titulo, std::int32_t rx1, std::int32_t ry1, std::int32_t rx2, std::int32_t ry2,
                             platform::TCanvas& imagem) {
        DrawReportObject(Sender, x1, y1, x2, y2, objeto, tipo, texto, titulo, rx1, ry1, rx2, ry2, imagem);
    };
    report.OnMudaPagina = [this](platform::Component* Sender, std::int32_t pagina, bool fimarq1, bool& mudar) {
        ReportPageChange(Sender, pagina, fimarq1, mudar);
    };
    // The trim comes after restore exists, so the sheet gets its old counts back whatever the
    // report does.
    TrimToUsedRange();
    // The default layout lies in the program's folder, whatever the current folder is.
    report.Arquivo = layoutFile.empty() ? platform::programFolder() + kDefaultPrintLayout : layoutFile;
    report.executa();
    // layoutUsed is written only when executa returns normally.
    layoutUsed = report.ArquivoUsado();
}

}  // namespace spreadsheet
