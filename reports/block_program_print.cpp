// The block-program editor's printing: see block_program_print.h.
#include "reports/block_program_print.h"

#include "drawing/block_editor.h"
#include "platform/files/paths.h"
#include "reports/report_component.h"

namespace reports {

// Builds a report with no owner on the layout file from the program folder, has the form draw each
// report object, then runs the report.
void PrintBlockProgram(drawing::TF_LVarObj& form) {
    TFRel FRel1(nullptr);
    FRel1.Arquivo = platform::programFolder() + kBlockProgramLayout;
    FRel1.OnObjeto = [&form](platform::Component*, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                             std::int32_t, std::int32_t, std::string& texto, std::string&, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t, platform::TCanvas& imagem) {
        // The variable pre-pass has no box to draw into.
        if (x1 == x2 && y1 == y2) return;
        // The form is given only the object's text, its box as a rectangle and the canvas; the
        // other values of the callback are ignored.
        form.DrawReportObject(texto, platform::TRect{x1, y1, x2, y2}, imagem);
    };
    FRel1.executa();
}

// The seam holds a plain function pointer, so installing stores PrintBlockProgram and uninstalling
// sets the pointer back to null.
void InstallBlockProgramPrinting() { drawing::TF_LVarObj::PrintSeam() = &PrintBlockProgram; }

void UninstallBlockProgramPrinting() { drawing::TF_LVarObj::PrintSeam() = nullptr; }

}  // namespace reports
