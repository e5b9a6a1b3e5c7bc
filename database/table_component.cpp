/*
 * Builds and tears down a table. The constructor makes the memory copy, query backup and query
 * index and sets the date pattern. The destructor closes an open file, the block, the record
 * buffer and any kept header handle. The setters change the name, declarations and query position.
 * SinalizaErro stores the code and text before it fires OnErro.
 */
#include "database/table_component.h"

#include <cstring>

#include "foundation/general_utils.h"
#include "platform/x86/arena.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "foundation/progress_window.h"
#include "script/formula_engine.h"

namespace database {

namespace {

// The date pattern of a table: the system short date format once a
// translation table is loaded; none is loaded in this build.
std::string dateFormatPattern() { return "dd/mm/yyyy"; }

std::unique_ptr<foundation::TIArqMem> newArqMem() { return std::make_unique<foundation::TIArqMem>(); }

}  // namespace

TLbancox::TLbancox(platform::Component* AOwner) : platform::Component(AOwner) {
    memoryCopy_ = newArqMem();
    queryBackup_ = newArqMem();
    queryIndex_ = newArqMem();
    DataFormato = dateFormatPattern();
}

TLbancox::~TLbancox() {
    // A destructor must not let an exception out, so anything Fecha throws is dropped and the rest
    // of the teardown still runs.
    if (open_) {
        try {
            Fecha();
        } catch (...) {
        }
    }
    FechaBloco();
    releaseRecordBuffer();
    dropHeaderHandle();
}

void TLbancox::Loaded() {
    if (!designing && FazPrepara) Prepara();
    MontagemTotal = true;
    // This also empties the default port "1234" set at construction.
    host_.clear();
    port_.clear();
}

void TLbancox::Prepara() {
    // FazLista runs only on the first call; later calls do nothing.
    if (prepared_) return;
    prepared_ = true;
    FazLista();
}

void TLbancox::SinalizaErro(std::int32_t code, std::string text) {
    Erro = code;
    ErroTexto = std::move(text);
    if (OnErro) OnErro(this);
}

void TLbancox::ProgressStep(std::int32_t, std::int32_t, std::int32_t, bool&) {}

void TLbancox::SetNome(const std::string& name) {
    dbf = UpperExtension(name) == ".DBF";
    // An open table closes only when FechaMudaNome is set and the name differs; the .DBF flag
    // follows the name as written.
    if (FechaMudaNome && open_ && name != nome_) Fecha();
    nome_ = name;
    // Outside design mode, a bare file name (no backslash, slash or colon) is prefixed with the
    // program folder.
    if (!designing && name.find_first_of("\\/:") == std::string::npos) nome_ = platform::programFolder() + name;
}

void TLbancox::SetVariaveis(const TStringList& list) {
    // An empty list with a .DBF name reads the declarations from the dBase header instead; every
    // other case stores the list as given.
    if (list.Empty() && foundation::IsNotBlank(nome_)) {
        dbf = UpperExtension(nome_) == ".DBF";
        if (dbf) {
            ReadDbfDeclarations();
            return;
        }
    }
    variaveis_ = list;
}

void TLbancox::SetPosind(std::int32_t p) {
    posind_ = p;
    // Posicao follows only when p lies below both Achados and the index's entry count; otherwise
    // only posind_ changes.
    if (queryIndex_->count > 0 && p >= 0 && p < Achados && p < queryIndex_->count)
        Posicao = foundation::GetTableInt(queryIndex_->data, p, 0, 1);
}

void TLbancox::DesligaaForca() {
    Fecha();
    releaseRecordBuffer();
    queryIndex_->Close();
    queryBackup_->Close();
    Achados = 0;
    // Zeroed fetch times mark every column as never fetched.
    for (auto& slot : columns_) slot.reset();
    columnTimes_.fill(0);
}

void TLbancox::TrocaLBanco(const std::string& name) {
    Fecha();
    // nome_ is set directly here, without SetNome's folder prefix or .DBF flag.
    for (auto& slot : columns_) slot.reset();
    nome_ = name;
    FazLista();
}

void TLbancox::copialbanco(TLbancox& other) {
    SetNome(other.nome_);
    campocodigos = other.campocodigos;
    variaveis_ = other.variaveis_;
    manterindiceporcodigo = other.manterindiceporcodigo;
    FazLista();
}

void TLbancox::allocateRecordBuffer() {
    releaseRecordBuffer();
    buffer_ = static_cast<std::uint8_t*>(
        platform::arenaAllocate(static_cast<std::size_t>(TamReg) + kRecordBufferSpare, true));
    bufferRecordSize_ = TamReg;
}

void TLbancox::releaseRecordBuffer() {
    // A buffer borrowed through Associa belongs to the caller, so it is only forgotten, never
    // freed.
    if (buffer_ && !bufferBorrowed_) platform::arenaFree(buffer_);
    bufferBorrowed_ = false;
    buffer_ = nullptr;
    bufferRecordSize_ = 0;
}

bool TLbancox::IsRemote() const {
    // "IP=" is matched in any case; names shorter than three characters are local.
    return nome_.size() >= 3 && platform::sameTextNoCase(std::string_view(nome_).substr(0, 3), "IP=");
}

bool TLbancox::FireProcesso(std::int32_t phase, std::int32_t tipo, std::int32_t mx, std::int32_t ps) {
    if (!OnProcesso || !FazProcessoMesmo) return false;
    progressPosition_ = ps;
    progressPhase_ = phase;
    // The handler receives ps before mx, the reverse of this method's parameter order; its cancel
    // flag stays in cancel_ and is returned.
    OnProcesso(this, tipo, ps, mx, cancel_);
    return cancel_;
}

}  // namespace database
