// The sheet's block programs: the host that keeps them, their section of the
// sheet file, the operations through which sheet events and the script
// editor reach them, and the bridge through which a running block program
// calls the sheet's commands.
#include <cstring>
#include <memory>

#include "drawing/lvarobj.h"
#include "foundation/pascal_format.h"
#include "foundation/text_scan_param_block.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// The palette of the sheet's block programs, in 1252 bytes: group, name,
// block kind and the caption shown.
constexpr const char* kBlockPalette[] = {
    "PRINCIPAL,GERAL,9,\"Comando\"",
    "PRINCIPAL,GERAL,3,\"Constante num\xE9rica\"",
    "PRINCIPAL,GERAL,4,\"Constante texto\"",
    "PRINCIPAL,GERAL,5,\"LObjVar\"",
    "PRINCIPAL,GERAL,1,\"N\xFAmero\"",
    "PRINCIPAL,GERAL,2,\"Texto\"",
    "PRINCIPAL,GERAL,137,\"Coment\xE1rio\"",
    "OPERA\xC7\xD5" "ES,GERAL,0,\"Soma\"",
    "OPERA\xC7\xD5" "ES,GERAL,10,\"Subtra\xE7\xE3o\"",
    "OPERA\xC7\xD5" "ES,GERAL,11,\"Multiplica\xE7\xE3o\"",
    "OPERA\xC7\xD5" "ES,GERAL,12,\"Divis\xE3o\"",
    "OPERA\xC7\xD5" "ES,GERAL,26,\"x^y\"",
    "OPERA\xC7\xD5" "ES,GERAL,35,\"Concactena\xE7\xE3o\"",
    "OPERA\xC7\xD5" "ES,GERAL,36,\"Mid\"",
    "OPERA\xC7\xD5" "ES,GERAL,37,\"Ord\"",
    "OPERA\xC7\xD5" "ES,GERAL,38,\"Chr\"",
    "OPERA\xC7\xD5" "ES,GERAL,27,\"SQRT\"",
    "OPERA\xC7\xD5" "ES,GERAL,28,\"LOG\"",
    "OPERA\xC7\xD5" "ES,GERAL,29,\"LN\"",
    "OPERA\xC7\xD5" "ES,GERAL,30,\"EXP\"",
    "OPERA\xC7\xD5" "ES,GERAL,31,\"SEN\"",
    "OPERA\xC7\xD5" "ES,GERAL,32,\"COS\"",
    "OPERA\xC7\xD5" "ES,GERAL,33,\"ATAN\"",
    "OPERA\xC7\xD5" "ES,GERAL,34,\"PI\"",
    "OPERA\xC7\xD5" "ES,GERAL,130,\"F\xF3rmula\"",
    "OPERADORES,GERAL,7,\"SE\"",
    "OPERADORES,GERAL,8,\"LOOP\"",
    "OPERADORES,GERAL,135,\"Sair\"",
    "OPERADORES,GERAL,13,\"=\"",
    "OPERADORES,GERAL,14,\">\"",
    "OPERADORES,GERAL,15,\"<\"",
    "OPERADORES,GERAL,16,\">=\"",
    "OPERADORES,GERAL,17,\"<=\"",
    "OPERADORES,GERAL,18,\"<>\"",
    "OPERADORES,GERAL,19,\"E\"",
    "OPERADORES,GERAL,20,\"OU\"",
    "OPERADORES,GERAL,25,\"N\xC3O\"",
    "OPERADORES,GERAL,21,\"XOR\"",
};

}  // namespace

void TLGEX::EnsureBlockHost() {
    // The host is made once, on first need; later calls reuse it.
    if (BlockHost) return;
    auto* host = new drawing::TLVarObj(this);
    host->setName("lvarobj1" + name());
    host->BlockProgramStore.clear();
    for (const char* line : kBlockPalette) host->Lista.Add(line);
    // Every call a block program makes to the sheet arrives here and is passed to
    // CallFromBlockProgram.
    host->OnExecutaCalculoObjetoVetorial = [this](drawing::BlockProgramLink* Sender, void* objeto1,
                                                  const std::string& nome, std::int32_t numerodeparametros) {
        CallFromBlockProgram(Sender, objeto1, nome, numerodeparametros);
    };
    BlockHost = host;
}

// Writes the section as a four-byte length, low byte first, followed by the stored bytes. Without
// a host the length is 0.
void TLGEX::SaveBlockPrograms(std::vector<std::uint8_t>& image) {
    const std::string empty;
    const std::string& store = BlockHost ? BlockHost->BlockProgramStore : empty;
    const auto n = static_cast<std::uint32_t>(store.size());
    const std::uint8_t length[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                                    std::uint8_t(n >> 24)};
    image.insert(image.end(), length, length + 4);
    image.insert(image.end(), store.begin(), store.end());
}

bool TLGEX::LoadBlockPrograms(const std::uint8_t* data, std::int64_t size, std::int64_t& pos) {
    if (!data || pos < 0 || size - pos < 4) return false;
    std::int32_t length = 0;
    std::memcpy(&length, data + pos, 4);
    pos += 4;
    // A zero length leaves the programs already held unchanged.
    if (length == 0) return true;
    // A length that runs past the data (or reads as negative): the section
    // is cut short, and nothing of it is taken.
    if (length < 0 || length > size - pos) return false;
    EnsureBlockHost();
    // Open documents are closed before the store they were opened from is replaced.
    BlockHost->CloseAllDocuments();
    BlockHost->BlockProgramStore.assign(reinterpret_cast<const char*>(data + pos), static_cast<std::size_t>(length));
    pos += length;
    return true;
}

void TLGEX::ClearBlockPrograms() {
    if (!BlockHost) return;
    BlockHost->CloseAllDocuments();
    BlockHost->BlockProgramStore.clear();
}

void TLGEX::RunEventBlockProgram(const std::string& event) {
    // Event programs are stored under "@" plus the event name. Without a host nothing runs, and no
    // host is made.
    if (BlockHost) BlockHost->RunEventProgram("@" + event);
}

platform::Component* TLGEX::OpenEventBlockProgram(const std::string& event) {
    EnsureBlockHost();
    return BlockHost->OpenDocument("@" + event);
}

void TLGEX::ShowEventBlockProgram(const std::string& event) {
    EnsureBlockHost();
    BlockHost->ShowDocument("@" + event);
}

TLGEX::AutoFlowchartRunner& TLGEX::AutoFlowchartSeam() {
    // One runner is shared by every sheet. While it is unset, ShowAutoFlowchart does nothing.
    static AutoFlowchartRunner runner;
    return runner;
}

void TLGEX::ShowAutoFlowchart(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    // The runner receives a copy of the lines.
    if (AutoFlowchartRunner& runner = AutoFlowchartSeam()) runner(std::vector<std::string>(lines));
}

void TLGEX::CallFromBlockProgram(drawing::BlockProgramLink* Sender, void* objeto1, const std::string& nome,
                                 std::int32_t numerodeparametros) {
    if (!Sender) return;
    // The inputs are the block's variables "<n>.e0", "<n>.e1" and so on, and the result goes to
    // "<n>.s0". e0 is the command's text input.
    const std::string n = std::to_string(Sender->BlockRunIndex(objeto1));
    std::string entrada = Sender->GetVarText(n + ".e0");
    std::unique_ptr<foundation::ScriptParamBlock> block;
    // A parameter block exists only for two or more parameters. With three, e1 and e2 go into
    // slots 2 and 3, and slot 1 is left unset.
    if (numerodeparametros >= 2) {
        block = std::make_unique<foundation::ScriptParamBlock>(numerodeparametros);
        for (std::int32_t k = 1; k < numerodeparametros; ++k)
            foundation::SetParamText(*block, k + 1, Sender->GetVarText(n + ".e" + std::to_string(k)));
    }
    std::int32_t operacao = 0, tipo = 0;
    double retorno = 0;
    bool perg = false, resp = false;
    // The command name is matched in upper case.
    ExecuteCommand(platform::upperText(nome), operacao, tipo, numerodeparametros, entrada, retorno, block.get(),
                   perg, resp);
    // A nonzero tipo returns the text output; otherwise the numeric result is written as text.
    Sender->SetVarText(n + ".s0", tipo != 0 ? entrada : foundation::FloatToStr(retorno));
}

}  // namespace spreadsheet
