#pragma once
// Printing of block programs: the block-program editor lives below the
// report component, so its "Imprimir..." reaches TFRel through the editor's
// print seam, which InstallBlockProgramPrinting fills at start-up.
namespace drawing {
class TF_LVarObj;
}

namespace reports {

// The layout the editor prints with, from the program folder.
inline constexpr const char* kBlockProgramLayout = "LVAROBJ.RLV";

// Prints the editor's document: TFRel on "LVAROBJ.RLV" of the program folder,
// whose object "@LVAROBJ" the editor draws the document into.
void PrintBlockProgram(drawing::TF_LVarObj& form);

// Fills (and empties) TF_LVarObj::PrintSeam with PrintBlockProgram.
void InstallBlockProgramPrinting();
void UninstallBlockProgramPrinting();

}  // namespace reports
