#pragma once
// TLbancox: one table of the framework's record-file database. A non-visual
// component standing for one file of fixed-size records whose layout is
// declared in text; it holds the parsed layout, one record buffer (the current
// record), the open file, the cursor and the memory copy.
//
// Operations never raise to their caller: a failure sets Erro and fires OnErro
// (SinalizaErro); lookups give empty texts, zeros or -1.
//
// The class is implemented in several files by concern:
//   table_component.cpp     life, properties and their setters, errors
//   field_declarations.cpp  the declaration language and the layout queries
//   table_files.cpp         header, companions, opening the file
//   record_access.cpp       Abre, Fecha, Le, Grava, counting, blocks, scans
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/string_list.h"
#include "database/table_content.h"
#include "database/table_errors.h"
#include "foundation/memory_list.h"
#include "foundation/record_file.h"
#include "platform/ui/component.h"
#include "platform/files/record_io.h"
#include "platform/files/rollback_journal.h"
#include "platform/x86/scratch_memory.h"
#include "platform/files/shared_stamp.h"

namespace platform {
class RollbackJournal;
}

namespace script {
class smpl;
}
namespace foundation {
class TGAG;
}

namespace database {

class TLbancox;

using TNotifyEvent = std::function<void(TLbancox* sender)>;
using TOnBNC = std::function<void(TLbancox* sender, std::int32_t& alposicao)>;
using TOnLeCampoVirtual = std::function<void(TLbancox* sender, const std::string& campo, std::string& valor,
                                             std::int32_t& Largura, bool& valido, std::int32_t posicaoatual)>;
using TOnEscreveCampoVirtual = std::function<void(TLbancox* sender, const std::string& campo,
                                                  const std::string& valor, bool& valido, std::int32_t posicaoatual)>;
using TOnProcesso = std::function<void(TLbancox* sender, std::int32_t tipo, std::int32_t ps, std::int32_t mx,
                                       bool& cancela)>;
using TOnPesquisa = std::function<void(TLbancox* sender, TLbancox* lb, void* p, std::int32_t tipo, bool& ok)>;
using TOnMontaIndice = std::function<void(TLbancox* sender, bool& Cancela)>;

enum class TAutoMontagem : std::uint8_t { PorExistencia = 1, PorTamanho = 2, PorData = 4 };

// Field type codes of the declaration language.
enum FieldType : std::uint16_t {
    kFieldString = 0,
    kFieldLongint = 1,
    kFieldSmallint = 2,
    kFieldInteger = 3,
    kFieldWord = 4,
    kFieldDouble = 5,
    kFieldSingle = 6,
    kFieldBoolean = 7,
    kFieldByte = 8,
    kFieldChar = 9,
    kFieldReal = 10,
    kFieldUnknown = 11,
    kFieldStrig = 12,
    kFieldStrig0 = 13,
    kFieldDataDbf = 14,
    kFieldExtended = 15,
};

inline constexpr int kMaxFields = 3000;
inline constexpr int kMaxFieldNameLength = 63;
// Offsets and sizes are 16-bit: no field and no record passes this many bytes.
inline constexpr std::int64_t kMaxRecordSize = 65535;
// Array bounds of a declaration lie within 0..255.
inline constexpr std::int32_t kMaxArrayBound = 255;
inline constexpr int kCodeColumnSlots = 38;
// How long opening or writing a table waits for another program that is in
// the middle of a shift of it (holds its rollback journal) before it fails.
inline constexpr std::int32_t kJournalWaitMs = 30000;
inline constexpr int kRecordBufferSpare = 5;
inline constexpr std::int32_t kDefaultBlockCacheRecords = 200;
// The 8 bytes a table file with a declaration header begins with.
inline constexpr std::array<std::uint8_t, 8> kTableFileMagic{0x4C, 0x42, 0x37, 0x01, 0x07, 0x05, 0x08, 0x01};
// The 5 characters a scrambled ".LC" declaration text begins with.
inline constexpr std::string_view kScrambledDeclarationsMarker = "LBCX(";

// One declared field.
struct FieldInfo {
    std::string name;        // upper-case, at most 63 characters (array elements: V[2], M[1,3])
    std::uint16_t type = kFieldUnknown;
    std::uint16_t size = 0;
    std::uint16_t offset = 0;
};

class TLbancox : public platform::Component {
public:
    explicit TLbancox(platform::Component* AOwner = nullptr);
    ~TLbancox() override;

    // ---- Published properties (initial values as after construction) ----
    TStringList Titulos;           // one caption per entry of Nomes (FazLista)
    TStringList Nomes;             // the declared base names (FazLista)
    TStringList CamposVirtuais;
    TStringList SQL;
    TStringList Ordenacao;
    TStringList campocodigos;
    std::string campocodigo;
    std::int32_t TamReg = 1;
    std::int32_t Registros = 0;    // stored count, refreshed by RecountRecords
    std::int32_t Tamanho = 0;      // Registros * TamReg, refreshed with the count
    std::int32_t HeaderSize = 0;
    bool SemCabecalho = false;
    bool dbf = false;
    std::int32_t Posicao = 0;      // current record, 0-based; -1 none
    std::int32_t Achados = 0;      // entries in the query index
    std::int32_t ultimoregistrolido = -1;
    bool Fim = false;
    std::int32_t Erro = 0;         // assigning only stores the number
    // What went wrong, for errors that can say more than their code (a
    // declaration names its field); empty after an error without text.
    std::string ErroTexto;
    std::int32_t Registro = 0;
    std::int32_t QPonteiro = 0;
    std::int32_t Tipo = 66;
    double Data = 0;               // file date at the last open
    std::int32_t DataLongint = 0;  // the same as a packed file age
    std::string DataFormato;
    std::string Diretorio;
    std::string NomeHistorico;
    std::string NomeNormal;
    bool PorIndice = true;
    bool FazPrepara = false;
    bool FazForm = false;
    bool FazProcessoMesmo = true;
    bool AtualizaAbrir = true;
    bool AtualizaDatas = false;
    bool AutoAtualizaCodigos = true;
    bool EmFalhaRefazCodigos = false;
    bool AutoAtualizaBanco = false;
    bool emmemoria = false;
    bool puxarparamemoria = false;
    bool manterindiceporcodigo = false;
    std::uint8_t AutoMontagem = static_cast<std::uint8_t>(TAutoMontagem::PorExistencia);
    bool MontagemTotal = false;
    bool LiberaTroca = false;
    bool ChecaDiscoCheio = false;
    bool ChecaDiscoCheioMSG = false;
    bool AdicionarPesq = false;
    bool FechaMudaNome = true;

    // ---- Published events ----
    TNotifyEvent OnErro;
    TOnBNC OnAntesLe, OnDepoisLe, OnAntesGrava, OnDepoisGrava;
    TOnLeCampoVirtual OnLeCampoVirtual;
    TOnEscreveCampoVirtual OnEscreveCampoVirtual;
    TNotifyEvent OnForm2Banco, OnBanco2Form;
    TNotifyEvent OnBancoAutoAtualizou, OnBancoAutoAntesAtualiza;
    TOnProcesso OnProcesso;
    TOnPesquisa OnPesquisa;
    TOnMontaIndice OnAntesMontaIndice, OnDepoisMontaIndice;
    TNotifyEvent OnQueryNaoPassado, OnQueryIgnora;

    // ---- Properties with setters ----
    const std::string& Nome() const { return nome_; }
    void SetNome(const std::string& name);
    const TStringList& Variaveis() const { return variaveis_; }
    TStringList& VariaveisLines() { return variaveis_; }
    void SetVariaveis(const TStringList& list);
    void SetTitulos(const TStringList& list) { Titulos = list; }
    std::int32_t Posind() const { return posind_; }
    void SetPosind(std::int32_t p);

    // Design mode (the form designer): the Nome setter keeps names as written
    // and Loaded does not prepare.
    bool designing = false;

    // ---- Life ----
    virtual void Loaded();
    void Prepara();
    void SinalizaErro(std::int32_t code, std::string text = {});
    void DesligaaForca();
    void TrocaLBanco(const std::string& name);
    void copialbanco(TLbancox& other);
    // Called once per record by the record scans; a descendant may report
    // progress or set cancela.
    virtual void ProgressStep(std::int32_t tipo, std::int32_t ps, std::int32_t mx, bool& cancela);

    // ---- Declarations and layout ----
    void FazLista();
    int FieldCount() const { return fieldCount_; }
    const FieldInfo& Field(int number) const { return fields_[static_cast<std::size_t>(number - 1)]; }
    int IndicedoCampo(std::string_view name);
    std::int32_t CampoPos(std::string_view name);
    std::int32_t CampoLen(std::string_view name);
    std::int32_t CampoTamanho(int number) const;
    std::uint8_t* Ponteiro(std::string_view name);
    std::uint8_t* Ponteirow(int number);
    // The n of "[n]" of a STRING, STRIG or STRIG0 field; 0 for other types
    // and undeclared names.
    std::int32_t DeclaredStringLength(std::string_view name);
    // The array dimension of a declaration: 1 without bounds, 0 for an
    // undeclared name or bounds that are no single whole number.
    std::int32_t DeclaredArraySize(std::string_view name);
    std::int32_t dimstring(std::string_view name) { return DeclaredStringLength(name); }
    std::int32_t dimcampo(std::string_view name) { return DeclaredArraySize(name); }
    int FieldNumber(std::string_view name) const;
    bool IsArrayField(std::string_view name);
    void ArrayDims(std::string_view name, std::int32_t& first, std::int32_t& second) const;
    std::int32_t ArraySize(std::string_view name);
    bool IsDateField(std::string_view name) const;
    void GetFieldTitle(std::string_view name, std::string& title);
    // Extra numeric columns.
    void RegistraColunaExtra(std::string_view name);
    bool ExisteColunaExtra(std::string_view name) const;
    void PoeValorColunaExtra(std::string_view name, std::int32_t row, double value);
    double LeValorColunaExtra(std::string_view name, std::int32_t row);
    void LimpaColunasExtras();
    const TStringList& ExtraColumnNames() const { return extraNames_; }

    // ---- Table files ----
    // A ".DBF" table's file: a dBase III header with one descriptor per
    // declaration line (texts as "C", everything else as "N"), no records.
    void CreateDbfFile();
    // `table`: this table's file already open (Abre's one handle), read
    // through instead of an open of its own by name.
    int LeCabecalhoSeTiver(platform::RecordFile* table = nullptr);
    void AbreVariaveisDePonteiro(const void* block, std::int64_t fileSize);
    // The companion's name: Nome with its extension replaced, or the fallback
    // (Nome's folder, its file name less the extension and its last four
    // characters, the extension) when the first does not exist.
    std::string CompanionName(std::string_view extension, bool withFallback) const;
    // Nome resolved to a Linux path.
    std::string ResolvedName() const;

    // ---- Opening, closing, counting ----
    void Abre();
    // Closes the table; appends still held are written and what it wrote is
    // synced to the medium first. Error 2 when held appends could not be
    // written, 4 when the sync failed.
    void Fecha();
    bool Aberto() const { return open_; }
    // Holding the table for a run of appends, the counterpart of a
    // transaction: while held, appended records are gathered in memory and
    // written in large blocks, whole or not at all; this table reads and
    // counts them at once, other handles and programs see them when the hold
    // ends (or a block fills). The file's exclusive lock keeps a second
    // holder out, and plain appends of other handles and programs wait for
    // the hold to end (error 2 when it outlasts their wait, or is held by
    // another table of the same program), so no record number the holder
    // gave is taken. False (appends then go straight to the file) when the
    // table is closed, remote, in memory, or held by another handle.
    bool BeginExclusiveAppends();
    // Writes what was gathered and lets go of the table; error 2 when some
    // gathered records could not be written (none of them are in the file,
    // and Registros counts the file again). A block that a read, a rewrite
    // or a count wrote while held and that failed is reported there, once.
    void EndExclusiveAppends();
    void aLe();
    void aGrava();
    std::int32_t RecountRecords();
    std::int32_t TableFileRecordCount(const std::string& fileName);
    // The records a table file of `size` bytes holds (-1 for -1), and the
    // count taken as Registros and Tamanho.
    std::int32_t recordsInSize(std::int64_t size) const;
    void setRecordCount(std::int32_t count);
    std::int32_t posbanco(bool useIndex, std::int32_t p);
    std::int32_t indbanco(bool useIndex, std::int32_t r);
    std::string retornainomes_pasta(const std::string& name) const { return name; }
    void INM_Abre();
    void INM_Fecha();
    void INM_Le() {}
    void INM_Grava() {}

    // ---- The current record ----
    void Le();
    void Grava();
    void LeSimples();
    void GravaSimples();
    void LeSimplesMem();
    void LeSemCache();
    void copiaregistro(TLbancox& other);
    std::uint8_t* RecordBuffer() const { return buffer_; }

    // ---- Other records ----
    void lecampostring(const std::string& field, std::int32_t record, std::string& text);
    void gravacampostring(const std::string& field, const std::string& text, std::int32_t record);

    // ---- Field values of the current record (field_values.cpp) ----
    // The field's value as text by field number (1-based); empty for a
    // number that is no field.
    void GetFieldByIndex(int number, std::string& text);
    // Stores the text into the field; marks the buffer changed.
    void SetFieldByIndex(int number, const std::string& text);
    std::int32_t GetFieldInt(const std::string& name);
    double GetFieldFloat(const std::string& name);
    bool GetFieldBool(const std::string& name);
    void SetFieldInt(const std::string& name, std::int32_t n);
    void SetFieldFloat(const std::string& name, double x);
    void SetFieldBool(const std::string& name, bool b);
    // Type code of a field, of its first array element, or by the "INT4_"
    // (LONGINT) and "DBL8_" (DOUBLE) prefixes; 0 otherwise.
    int FieldTypeOf(std::string_view name) const;
    void AskVirtualField(const std::string& name, std::string& text);
    bool IsVirtualByEvent(const std::string& name);
    bool IsListedVirtual(std::string_view name) const;
    // ---- Lookups over columns, maxima, numbering ----
    void lecampoachadootimizadoclientserver(const std::string& key, const std::string& result, std::string& text,
                                            const std::string& value);
    void lecampoachadootimizadoclientservertipo(const std::string& key, const std::string& result, std::string& text,
                                                std::int32_t mode, const std::string& value);
    std::int32_t LastLookupRow() const { return lastLookupRow_; }
    std::int32_t MaiorLongint(const std::string& field);
    std::int32_t MaiorInteger(const std::string& field);
    double MaiorDouble(const std::string& field);
    std::int32_t MaiorNumeroTexto(const std::string& field);
    std::int32_t TesteCampoInc1();
    const std::string& LastGeneratedValue() const { return autoIncrementLast_; }

    // ---- Form binding (form_binding.cpp) ----
    void AssociaForm(platform::Component* form);
    void leform(platform::Component* form);
    void gravaform(platform::Component* form);

    // ---- Column files of the code fields (column_files.cpp) ----
    // Copies the list with every entry folded to upper case.
    void SetCampocodigos(const TStringList& list);
    // Folder and base name of `tableName` (up to its first ".") with the
    // extension, all upper-cased: CLIENTES.LBX, "I2" -> CLIENTES.I2.
    static std::string ColumnFileName(std::string_view tableName, std::string_view extension);
    // Position of the field among the code fields; -1 when it is none.
    int CodeColumnOf(std::string_view field) const;
    void montaindiceporcodigo(int k);
    void montaindiceporcodigos();
    void montaindiceporcodigototal();
    void montaindiceporcodigosMap();
    void leindiceporcodigo(int k);
    void gravaindiceporcodigo(int) {}
    void gravaindiceporcodigos() {}
    void atualizaIPCpeloBanco();
    bool precisalercodigos();
    bool indiceporcodigosmodificado();
    bool EliminaIndices();
    std::uint8_t* ponteirodocodigo(int k, std::int32_t i);
    // The in-memory column k (nullptr when none), and record i's row in
    // such a column (nullptr when it has none): ponteirodocodigo in two
    // steps, for loops over many records of one column.
    foundation::TIArqMem* codeColumnSlot(int k);
    static std::uint8_t* rowOfColumn(const foundation::TIArqMem* slot, std::int32_t i) {
        if (!slot || !slot->data || i < 0 || i >= slot->count) return nullptr;
        return slot->data + static_cast<std::ptrdiff_t>(i) * slot->recordSize;
    }
    std::uint8_t* ponteirodocodigo2(std::string_view field, std::int32_t i);
    void leindicestring(int k, std::int32_t i, std::string& text);
    void leindicestringparacampo(int k, std::int32_t i);
    void leindicesparacampo(std::int32_t i);
    std::int32_t proximoindice(std::int32_t tipo, int k, std::int32_t a);
    bool Cancelled() const { return cancel_; }

    // ---- Queries (queries.cpp) ----
    void query_inicia(std::int32_t n);
    std::int32_t query_le(std::int32_t i);
    void query_insere(std::int32_t i, std::int32_t record);
    void query_apaga(std::int32_t i);
    void query_poe(std::int32_t i, std::int32_t record);
    void query_poesimples(std::int32_t i, std::int32_t record);
    void query_fim(std::int32_t n);
    void query_fim7(std::int32_t n);
    void fazquery();
    void FazQuerysobreQuery();
    void FazQuerysobreQuerymemoria(foundation::TIArqMem& list);
    void fazquery2();
    void fazquerySobreQuery2();
    // Position in `list` (from `start`) of the first record whose field text
    // equals the value (mode 0) or begins with it (mode 1); -1 when none.
    std::int32_t SearchListForValue(foundation::TIArqMem& list, std::int32_t start, const std::string& field,
                                    const std::string& value, int mode);

    // ---- Temporary columns (temporary_columns.cpp) ----
    // Columns appended to campocodigos for the length of a job (one row per
    // record, never saved), closed last in, first out. A name that finds
    // every column slot taken is not appended.
    void criacodigotemporario(const std::string& name, std::int32_t size);
    // A column of the field's bytes of every record (virtual fields: their
    // text, length-prefixed in 128 bytes). Nothing for a remote table.
    void abrecodigotemporarioGERAL(const std::string& field);
    // The same at the records found by the last query only; a remote table
    // fetches the column from its server.
    void abrecodigotemporario(const std::string& field);
    // Removes the last column and deletes a column file of its number.
    void fechacodigotemporario();
    // For every record, the other table's value field at the first record
    // whose key equals this record's key (a LONGINT key by value, others in
    // the key field's own bytes), length-prefixed; empty when none.
    void joincampotemporario(const std::string& column, const std::string& key, const std::string& otherKey,
                             const std::string& otherValue, TLbancox* other);
    // The found records (ordered by the key) as runs of equal keys: each
    // run's last record gets the run's count (int32, counting non-zero) or
    // the sum of its values (double), and the query index keeps one record
    // per run.
    void groupcampotemporario(const std::string& column, const std::string& key, const std::string& value,
                              std::int32_t counting);

    // ---- Sorting, distinct rows, aggregates (sorting.cpp) ----
    // Stable, by every key of Ordenacao, reading any field.
    void GeneralSort(foundation::TIArqMem& list);
    // By keys that are in-memory columns (others take the general sort).
    void FastSort(foundation::TIArqMem& list);
    // One record per run of equal keys, with the aggregate extra columns.
    void DistinctRows(foundation::TIArqMem& list, bool numeric, bool keepCase, bool fromEnd, bool allKeys);
    std::int32_t PreencheContagem(foundation::TIArqMem& counts);

    // ---- Index lists and ordering (index_lists.cpp) ----
    void montaindicegeral();
    void ordenaindicedoquery();
    void ordenatudo();
    void ordenarapido();
    void forcaordenarapido();
    void ordenatudorapido();
    void ordenaindicedamemoria3(foundation::TIArqMem& list);
    void inverteindice();
    void linhasdistintas(bool keepCase);
    void linhasdistintasdamemoria(foundation::TIArqMem& list, bool keepCase, bool numeric);
    void linhasdistintasespeciais(bool keepCase, bool fromEnd, bool allKeys, bool numeric);
    bool temquery() const;
    void LimpaQuery();
    void AcrescentaQuery();
    void AcrescentaIndice(const foundation::TIArqMem& list);
    void CopiaIndicePara(foundation::TIArqMem& list) const;
    void LeIndiceDe(const foundation::TIArqMem& list);
    foundation::TIArqMem& LeMemIndice() { return *queryIndex_; }
    std::unique_ptr<foundation::TIArqMem> CriaMemdoIndice() const;
    void bkupindice(bool flag);
    bool restauraindice();
    bool procuraindice(std::int32_t record) const;
    static bool procuraindicememoria(const foundation::TIArqMem& list, std::int32_t value);
    std::int32_t leposind(std::int32_t record) const;
    // Record-number list files: raw little-endian 32-bit entries, no header.
    static void criaindice(const std::string& fileName, foundation::TIArqMem& list, std::int32_t n);
    static void abreindice(const std::string& fileName, foundation::TIArqMem& list);
    static void fechaindice(foundation::TIArqMem& list) { list.Close(); }
    static void poevalorindice(foundation::TIArqMem& list, std::int32_t position, std::int32_t value);
    static std::int32_t levalorindice(const foundation::TIArqMem& list, std::int32_t position);
    // A field value out of a list of field values (list nullptr: a remote
    // table reads record `position`).
    void lestringindice(foundation::TIArqMem* list, const std::string& field, std::int32_t position, std::string& text);
    std::uint8_t* lestringindicew(int k, int field, std::int32_t row, std::string& text);
    // Replaces the file whole with the query index's entries; a failed write
    // keeps the old file and sets Erro (kErrWrite) with OnErro.
    void gravaindice(const std::string& fileName);
    void leindice(const std::string& fileName);
    bool leind(std::int32_t position);

    // ---- Searches (searches.cpp) ----
    // `value` is a field image (the field's own bytes; a STRING value is a
    // length-prefixed string) the caller owns; a STRING value may be folded
    // in place.
    std::int32_t achacampogenerico(std::int32_t start, const std::string& field, std::uint8_t* value, int mode);
    std::int32_t achaultcampogenerico(std::int32_t start, const std::string& field, std::uint8_t* value, int mode);
    std::int32_t achacampogenericoquery(std::int32_t start, const std::string& field, std::uint8_t* value, int mode);
    // The query position of the last hit of achacampogenericoquery; -1 none.
    std::int32_t LastQueryHitPosition() const { return lastQueryHit_; }
    std::int32_t achacampo(const std::string& field, const std::string& value, int mode);
    std::int32_t achaim(foundation::TIArqMem& list, std::int32_t start, const std::string& field,
                        const std::string& value, int mode);
    std::int32_t achaindice(const std::string& field, const std::string& value, int mode);
    // Several keys at once: key i (0..n) is code field i, `values[i]` its
    // field image. The "str" forms compare the values as given; the others
    // fold a STRING value before searching it.
    std::int32_t achacodigo(std::vector<std::string> values, int n);
    std::int32_t achacodigostr(std::vector<std::string> values, int n);
    std::int32_t achanomecodigo(const std::vector<std::string>& keys, std::vector<std::string> values);
    std::int32_t achanomecodigostr(const std::vector<std::string>& keys, std::vector<std::string> values);
    // Lookups: the result field's text of the first record whose key field
    // holds the value; empty when none does.
    void lecampoachado(const std::string& key, const std::string& result, std::string& text, const std::string& value);
    void lecampoachado2(const std::string& key, const std::string& result, std::string& text, const std::string& value);
    void lecampoachado3(const std::string& key, const std::string& result, std::string& text, const std::string& value);
    void LookupVirtualField(const std::string& name, std::int32_t record, std::string& text);

    // ---- Deletion, insertion, copies (deletion.cpp) ----
    void Apaga();
    void ApagaMonte2Novo(std::int32_t n, bool keepOld);
    void ApagaArquivo();
    void Insere();
    void Adiciona();
    void Copia(const std::string& fileName);
    void CopiaNREG(const std::string& fileName, std::int64_t offset, std::int64_t count, std::int32_t blockSize,
                   bool append);
    bool GeraArquivodoQuery(const std::string& fileName);

    // ---- Deletion marks, navigation, snapshots (marks_navigation.cpp) ----
    void m100_apaga(int k);
    std::int32_t m100_posicao(int k);
    std::int32_t m100_posicaodouble(int k);
    std::int32_t m100_posicaostring(int k);
    void m100_compacta(int k);
    void m100_compactastring(int k);
    bool Anterior();
    bool Ultimo();
    bool Pesquisa(void* pointer, std::int32_t tipo);
    bool PProximo(std::int32_t tipo);
    // The table reads and writes its records through the caller's buffer
    // (TamReg + 5 bytes, guest memory) until a layout of another record size
    // is parsed; the caller keeps owning it.
    void Associa(std::uint8_t* address);
    std::uint8_t* RegPonteiro();
    void sn_abre();
    void sn_fecha();
    void limpacampos();
    void memostore();
    void memorecall();
    void memoclear();
    bool memoigual();
    void memostore1();
    void memorecall1();
    void memoclear1();

    // ---- Refresh, memory copy, per-field files (memory_copy.cpp) ----
    void AutoRefreshTable();
    void AtualizaArquivo();
    void letudoecabecalhoparamemoria();
    void gravatudodamemoria();
    void INM_Variavel(std::int32_t index, std::string& text) const;
    std::int32_t INM_WdaVariavel(std::string_view name) const;
    std::int32_t INM_Tamanho(std::string_view name);
    void INM_montaindiceporcodigototal();

    // ---- Blocks ----
    std::int32_t Blocos(std::int32_t n) const;
    std::int32_t AbreBloco(std::int32_t first, std::int32_t last);
    std::int32_t AbreBlocoDX(std::int32_t n);
    void LeBloco(std::int32_t i);
    void FechaBloco();
    std::int32_t BlockCursor() const { return blockCursor_; }
    void SetBlockCursor(std::int32_t r) { blockCursor_ = r; }

    // ---- Scans ----
    bool Primeiro();
    bool Proximo();
    bool PrimeiroMemoria(bool useIndex);
    bool ProximoMemoria(bool useIndex);
    // Whether the record walk of a query may take the query's fields from
    // in-memory columns instead of reading records.
    bool checaqueryviaindice();
    void CheckQueryColumns();
    // Set by an evaluation that met a field the table does not have.
    bool UnusableQuery() const { return unusableQuery_; }

    // ---- Memory copy and progress (used here, owned by their own concerns) ----
    void letudoparamemoria();
    void voltadamemoria();
    foundation::TIArqMem& MemoryCopy() { return *memoryCopy_; }
    foundation::TIArqMem& QueryIndex() { return *queryIndex_; }
    bool FireProcesso(std::int32_t phase, std::int32_t tipo, std::int32_t mx, std::int32_t ps);
    std::int32_t BlockCacheSize() const { return blockCacheSize_; }
    const std::string& RemotePort() const { return port_; }
    const std::string& RemoteHost() const { return host_; }
    bool IsRemote() const;
    // Remote tables: takes host and port from an "IP=host:port;path" name,
    // fetches missing declarations and marks the table open; true when the
    // table is remote.
    bool AtualizeLBancoClientServerCasoSeja1();
    // Remote tables: reads `record` from the server into the buffer (kept
    // 3000 ms for the same record while the buffer still holds it); false for
    // a local table.
    bool LEESTEREGISTROVIACLIENTSERVER(std::int32_t record);
    bool LEESTEREGISTROCACHEVIACLIENTSERVER(std::int32_t record);

    // ---- Remote tables: block cache, fetched columns, sums (remote_table.cpp) ----
    // The block cache holds whole record images by record number, filled in
    // round robin; it is used by Le (local tables too) once it is in use.
    void SetBlockCacheSize(std::int32_t records) { blockCacheSize_ = records; }
    bool BlockCacheInUse() const { return blockCacheInUse_; }
    // Creates the image and key arrays when missing; true when it did.
    bool PrepareCaches();
    void ClearCaches();
    // Record Posicao into the buffer through the block cache (a miss reads
    // it and keeps it); without the cache in use a plain read. False when
    // the record could not be read.
    bool ReadCachedRecord();
    void StoreCachedRecord(std::int32_t record, const std::uint8_t* image);
    bool IsRecordCached(std::int32_t record) const;
    // The cached image of the record (TamReg bytes), nullptr when none.
    const std::uint8_t* CachedRecord(std::int32_t record) const;
    // Records posbanco(useIndex, first..last) into the block cache; true
    // when all of them were cached already. Remote tables only.
    bool LeCacheBlocoDe(std::int32_t first, std::int32_t last, bool useIndex);
    bool LEESTEBLOCOVIACLIENTSERVER(const std::vector<std::int32_t>& records);
    // Whole query (or table) into the cache, block by block.
    bool PreencheCacheComQuery(bool useIndex);
    void FechaCacheComQuery();
    // For sequential reading: a new block at each multiple of the cache size.
    bool LeSequenciaCacheQuery(bool useIndex);
    // Le of the current position, its block fetched first when missing.
    bool LePosAtualCacheQuery(bool useIndex);
    // A column of a code field from the server (first must be 0).
    bool LeIndiceBlocoDe(const std::string& field, std::int32_t first, bool useIndex, std::int32_t last);
    bool LEESTEBLOCOINDICEVIACLIENTSERVER(const std::string& field, const std::vector<std::int32_t>& records);
    bool ServidorMontaIndicePorCodigosTotal1();
    // Sum of a field over the query (useIndex) or the whole table, by the
    // server; 0 for a local table.
    double ClientServer_Soma(const std::string& field, bool useIndex);
    void ClientServer_Join(const std::string&, const std::string&, const std::string&, const std::string&) {}

    // ---- Seams for the services later parts of the engine provide ----
    // Field texts of the current record.
    virtual void GetFieldText(const std::string& name, std::string& text);
    virtual void SetFieldText(const std::string& name, const std::string& text);
    // Form binding: the record into the form's bound controls and back.
    virtual void banco2form(platform::Component* form);
    virtual void form2banco(platform::Component* form);
    // Column files of the code fields.
    virtual void leindiceporcodigos();
    virtual void atualizaindiceporcodigos();
    // The query conditions of a scan: true when the current record passes;
    // `stop` ends the scan.
    virtual bool EvaluateQueryConditions(bool& stop);
    // Record signing after a write, when a signing password is stored.
    virtual void SignWrittenRecord();

    // ---- Record signing (record_signing.cpp) ----
    // The text passed to the signing program after the record size.
    void SetSigningKeyText(const std::string& key);
    // Signing is on while the password is not empty. A password over 127
    // characters is refused (false; the one in force stays). Both are kept
    // in memory only, and never shown or logged.
    bool SetSigningPassword(const std::string& password);
    // Signs the record at Posicao: a local table (closed meanwhile) by the
    // signing program, true when its test answers above 9; a remote table by
    // the server's SIGN (false).
    bool SignCurrentRecord();
    void RunSigner(const std::string& path, std::int32_t record, std::int32_t size, const std::string& key,
                   const std::string& password);
    // The number the signing program's test answers ("Teste:" and the
    // scrambled reply "n|..."); 0 without a program or an answer.
    std::int32_t TestSignature(const std::string& path, const std::string& key, std::int32_t record,
                               std::int32_t size);
    // The declarations of a dBase (".DBF") table from the file's header
    // (creating the file first when it does not exist): the deletion flag
    // "A000x", then one field per descriptor at its length.
    virtual void ReadDbfDeclarations();
    // Column slot k (nullptr when there is none or k is outside the slots).
    // A remote table fetches the column from its server first; a local table
    // answers the slot as it stands.
    virtual foundation::TIArqMem* GetColumn(int k);
    // Remote tables: every column is fetched again when next used.
    virtual void ForgetColumnTimes();
    // One request of the remote-table protocol (operation name and its own
    // data: the empty places and the client identifier are added, see
    // WireArguments) answered with the reply's value; empty when no server
    // answered.
    virtual std::string RemoteTableRequest(const std::string& operation, const std::vector<std::string>& arguments);

protected:
    // The progress window of the long operations that show one (opened after
    // a delay, stepped, closed).
    virtual void OpenProgressWindow(const std::string& text);
    virtual void StepProgressWindow(std::int32_t mx, std::int32_t ps);
    virtual void CloseProgressWindow();
    // Remote tables ("IP=" names) are served by the remote-table client.
    virtual void RemoteOpen();
    virtual void RemoteRead();
    virtual void RemoteWrite();
    virtual std::int32_t RemoteRecordCount();
    // Le step: refresh the code columns from the record just read; Grava step:
    // store the written record's code fields in their columns.
    virtual void RefreshCodeColumnsAfterRead();
    virtual void StoreCodeColumnsAfterWrite();

private:
    void allocateRecordBuffer();
    void releaseRecordBuffer();
    // A declaration that cannot be laid out leaves no fields, no record size
    // and no record buffer, so nothing can be read or written with it.
    void dropLayout();
    void writeDeclarationHeader(const std::string& path);
    void loadCompanions();
    void setFileDate(std::int32_t age);
    // The memory copy holds records of this table's layout.
    bool memoryCopyFitsLayout() const;
    bool readRecordFromMemory();
    bool readRecordAt(std::int32_t record);
    // Record Posicao from the file or, for a remote table, the server.
    bool readRecordUncached();
    // The block cache's slot holding `record`; -1 when none.
    int cacheSlotOf(std::int32_t record) const;
    // Drops the block cache's slots past the cache size (slots are added as
    // records are stored, so a large cache size costs nothing by itself).
    void sizeCaches();
    // Records the cached readers walk: the query's (useIndex) or the table's.
    std::int32_t cachedReadingLength(bool useIndex) const;
    // One step of a scan after record `Posicao` was read (`step` of `last`):
    // 1 when it passes the conditions, -1 when the scan ends here (cancelled
    // or stopped; `Posicao` is then -1), 0 to go on.
    int scanVisit(std::int32_t step, std::int32_t last);
    // The progress report and cancel test of a scan step: true when the scan
    // is to end.
    bool scanStopped(std::int32_t step, std::int32_t last);
    // One line of query conditions (alternatives) against the current
    // record; an expression line.
    // One "field operator [value]" of a condition line, as written.
    struct QueryItem {
        std::string field;  // upper-cased
        std::string op;     // upper-cased
        std::string value;
        std::string upperValue;  // the value as text tests compare it
        int code = 0;
        bool dated = false;  // the field began with "*"
        std::int32_t wholeValue = 0;  // the value as a whole number
        bool recordNumber = false;    // the field is "@IND"
        // The field's number as last looked up, and the layout it was
        // looked up in (the record walk asks for it once per record).
        mutable int number = 0;
        mutable std::uint64_t numberLayout = ~std::uint64_t{0};
    };
    // The field number of a query item's field (IndicedoCampo, kept while
    // the layout stays the same).
    int queryItemField(const QueryItem& item);
    // The items of each line of SQL, split once and kept while SQL stays the
    // same (the record walk asks for them once per record).
    const std::vector<QueryItem>& queryItems(std::size_t line);
    bool evaluateConditionLine(const std::vector<QueryItem>& items, bool& modified);
    bool evaluateExpressionLine(std::string line);
    // The query's fields from their columns into the record buffer; false
    // when a column holds no row for Posicao.
    bool loadQueryColumns();
    // The query index with 4-byte entries.
    void prepareQueryIndex();
    // The query index prepared and holding the found records, ready to sort.
    void prepareQueryIndexToSort();
    // A remote reply "n," + 4n bytes of record numbers into the query index;
    // false (index unchanged) for any other reply, `shortRest` when the
    // count announced more entries than came.
    bool takeRemoteIndexReply(const std::string& reply, bool& shortRest);
    // Record numbers a server sent as found: each must name a record of the
    // table (0 .. Registros - 1, asked again once when one lies past it).
    // False after the warning "Erro de comunicação" otherwise.
    bool remoteRecordNumbersValid(const std::uint8_t* numbers, std::int32_t count);
    bool remoteRecordNumberValid(std::int32_t record);
    void remoteQuery(bool overResult);
    // The query over all records (list nullptr) or over the listed ones.
    void runQuery(foundation::TIArqMem* list);
    struct FilterCondition;
    bool parseFilterLine(const std::string& line, FilterCondition& condition);
    bool filterMatches(const FilterCondition& condition, const std::uint8_t* field) const;
    void fastFilter(bool overResult);
    // The fast filter's read of record Posicao (from the memory copy under
    // emmemoria); false when it is not whole.
    bool readRecordForFilter();
    struct SortKey;
    std::vector<SortKey> sortKeys(bool allKeys);
    std::string sortKeyText(const SortKey& key, std::int32_t record);
    static std::int32_t FieldInt32(const std::uint8_t* p);
    static std::int16_t FieldInt16(const std::uint8_t* p);
    // Appends a temporary column's name and gives its slot; nullptr (nothing
    // appended) when every slot is taken.
    foundation::TIArqMem* appendTemporaryColumn(const std::string& name);
    void fillTemporaryColumn(const std::string& field, bool foundOnly);
    // Column k's slot, created on first need (nullptr outside the slots).
    foundation::TIArqMem* columnSlot(int k);
    // The slot of column k named, sized for `Registros` rows and with the
    // field's size; false when the code field is not declared.
    bool prepareColumnSlot(int k, bool deleteOldFile);
    // Column k as a reader finds it: fetched for a remote table, loaded for
    // a local one whose slot is still empty.
    foundation::TIArqMem* readableColumn(int k);
    // The field's text for bytes that are not (yet) in the record buffer:
    // they stand in the buffer for the conversion only.
    std::string fieldTextOfBytes(int number, const std::uint8_t* bytes);
    // The record's text of a field from code column k (field number `number`,
    // 0 for a column of no declared field) when a local table has that row in
    // memory; false otherwise, text untouched.
    bool codeColumnText(int k, int number, std::int32_t record, std::string& text);
    // Whether the field's text from code column k can be read as a number
    // without making it (FieldTextNumber): a local LONGINT or DOUBLE field
    // that is no date, no "@IND" and not answered by a virtual-field handler.
    bool codeColumnNumberReady(int k, int number);
    // ParseTolerantFloat of codeColumnText's text, found without the text
    // where FieldTextNumber is sure of it; false to take the text.
    bool codeColumnNumber(int k, int number, std::int32_t record, double& value);
    // Extra column `column` (position in the registered names) at a row.
    double extraValue(int column, std::int32_t row) const;
    void putExtraValue(int column, std::int32_t row, double value);
    // Fills the prepared slots of the given columns from the table file's
    // records, reading them in runs; progress tipo 1 after each record. False
    // when cancelled or when the file ended early.
    bool fillColumns(const std::vector<int>& columns);
    // A build over the whole table: the record count refreshed, progress
    // tipo 1 opened (a cancel there builds nothing) and closed, the hourglass
    // meanwhile, the position and its record restored after.
    void wholeTableBuild(const std::function<void()>& build);
    // The bodies of montaindiceporcodigototal (every code column in one pass)
    // and INM_montaindiceporcodigototal (one file per named field).
    void buildAllCodeColumns();
    void buildFieldFiles();
    // The field file of `column` put in place with the table's rights;
    // false, error 2 raised saying why, when it was not.
    bool putFieldFile(const foundation::TIArqMem& column);
    // The code column k's field number (0 when it is not declared).
    int codeFieldNumber(int k);

    std::string nome_;
    TStringList variaveis_;
    std::string signingKey_;
    std::string signingPassword_;
    std::int32_t posind_ = 0;
    bool prepared_ = false;

    // Field layout.
    std::array<FieldInfo, kMaxFields> fields_{};
    int fieldCount_ = 0;
    std::uint64_t layoutVersion_ = 0;  // grows whenever the layout is made again
    std::uint8_t* buffer_ = nullptr;  // TamReg + 5 bytes, guest arena
    std::int32_t bufferRecordSize_ = 0;

    // File.
    platform::RecordFile file_;
    bool open_ = false;
    std::string openPath_;

    // Code columns (38 slots) and their fetch times.
    std::array<std::unique_ptr<foundation::TIArqMem>, kCodeColumnSlots> columns_{};
    std::array<std::int32_t, kCodeColumnSlots> columnTimes_{};  // tick count of the fetch, 0 none
    // A code column whose file this program could not put in place (another
    // user's file under its name in a sticky folder, a folder it may not
    // write): it lives in memory, built from the table, and stands while
    // the table file is as it was then (`columnTableMark_`, with parts of a
    // second) or as this program's own writes, which the column follows,
    // left it.
    std::array<bool, kCodeColumnSlots> columnInMemory_{};
    std::array<platform::FileMark, kCodeColumnSlots> columnTableMark_{};

    // Query index, its backup and the memory copy.
    std::unique_ptr<foundation::TIArqMem> queryIndex_;
    std::unique_ptr<foundation::TIArqMem> queryBackup_;
    std::unique_ptr<foundation::TIArqMem> memoryCopy_;
    // The table's records when the memory copy was loaded and when the
    // query index was last made by a query over the file (none: made
    // otherwise, as a list read back or entries set one by one): a
    // write-back or a replacement by the query goes on only while the file
    // still holds them (a digest for the copy, which reads the whole file
    // anyway; a mark of one fstat for the query, table_content.h).
    RecordsDigest memoryCopyLoaded_;
    std::optional<TableMark> queryRanOver_;
    // Before a query over the file reads any record: the mark of `file`
    // taken, and the count the query runs over is the mark's (a count from
    // another look could leave out a record the mark vouches for).
    void markRecordsQueried(const platform::RecordFile& file);
    // The first record a query making the index could not read, and why
    // (empty: it read every record it ran over). Such an index is not the
    // table's result: a replacement by it would drop that record. Kept by a
    // query over the result (its records come from the one that skipped).
    std::string queryUnread_;
    bool queryWalk_ = false;  // the record walk fills the query index
    void noteUnreadRecord(std::int32_t record, const std::string& why);
    std::string lastLookedUpField_;
    int lastLookedUpNumber_ = 0;

    // Blocks.
    std::vector<std::uint8_t> block_;
    std::int32_t blockRecords_ = 0;
    std::int32_t blockCursor_ = 0;

    // Extra numeric columns.
    TStringList extraNames_;
    std::unique_ptr<foundation::TIMem32> extraValues_;
    TStringList workList_;

    std::string autoIncrementLast_;
    std::int32_t lastLookupRow_ = -1;

    // Remote endpoint and caches.
    bool serverMode_ = false;
    std::string host_;
    std::string port_ = "1234";
    std::int32_t cachedRecord_ = -1;
    std::int32_t cachedRecordTime_ = 0;  // tick count of that fetch
    bool blockCacheInUse_ = false;
    std::int32_t blockCacheSize_ = kDefaultBlockCacheRecords;
    std::int32_t savedBlockCacheSize_ = kDefaultBlockCacheRecords;
    std::vector<std::uint8_t> cacheImages_;  // one image of cacheStride_ bytes per slot
    std::vector<std::int32_t> cacheKeys_;    // record + 1 per slot, 0 free
    std::int32_t cacheStride_ = 0;
    std::int32_t cacheNext_ = 0;
    bool cachesExist_ = false;
    // How the last LEBLOCO request ended: read, refused (empty or "ALB") or
    // damaged (the warning shown).
    enum BlockOutcome { kBlockRead, kBlockRefused, kBlockDamaged };
    BlockOutcome lastBlockFailure_ = kBlockRead;

    // Query evaluation.
    bool unusableQuery_ = false;
    std::vector<std::string> queryItemsOf_;
    std::vector<std::vector<QueryItem>> queryItems_;
    bool queryUsesColumns_ = false;
    std::vector<int> queryColumns_;
    // Working memory of the fast sort, kept while the table is open.
    platform::ScratchMemory sortBuffer_;
    // The rollback journal of this handle's last shift, kept empty under its
    // name for the next one (three syncs a shift instead of four); let go
    // at Fecha.
    mutable platform::KeptJournal keptJournal_;
    // The field number of each of queryColumns_, looked up when they are.
    std::vector<int> queryColumnFields_;
    std::unique_ptr<script::smpl> expressionEngine_;
    std::unique_ptr<foundation::TGAG> progressWindow_;
    // The record numbers a walk over a list visits (nullptr: the query index).
    foundation::TIArqMem* walkList_ = nullptr;

    // Searches and deletion.
    std::int32_t lastQueryHit_ = -1;
    bool backupFlag_ = false;
    // The several-keys search's last mismatch (record, key), so that it never
    // stops twice on the same record for the same key.
    std::int32_t lastSeveralKeysRecord_ = -1;
    std::size_t lastSeveralKeysKey_ = 0;
    // Associa: the record buffer is the caller's, not ours to free.
    bool bufferBorrowed_ = false;
    // Snapshots of the record buffer and what sn_abre remembered.
    std::vector<std::uint8_t> snapshot1_, snapshot2_;
    std::int32_t savedPosition_ = 0;
    bool savedOpen_ = false;
    // The column path of the generic searches: rows from `first` to `last`
    // of column k, upwards or downwards; -1 when none matches.
    std::int32_t searchColumn(int k, int type, std::int32_t size, const std::uint8_t* value, int mode,
                              std::int32_t first, std::int32_t last, bool forward);
    // The record path: records (or, with `list`, the records it names) from
    // `first` to `last`, progress tipo 0; the hit's position; -1 none.
    std::int32_t searchRecords(int number, const std::uint8_t* value, int mode, std::int32_t first, std::int32_t last,
                               bool forward, const foundation::TIArqMem* list);
    std::int32_t remoteGenericSearch(std::int32_t start, const std::string& field, const std::uint8_t* value, int mode,
                                     bool forward);
    // The generic searches' column path: `search` runs over the field's code
    // column (index, slot, field type) with the table open and the position
    // kept; nullopt when the field has no readable column.
    std::optional<std::int32_t> searchCodeColumn(
        const std::string& field, const std::function<std::int32_t(int, const foundation::TIArqMem&, int)>& search);
    // The record path's start: false when there is no field `number`; a
    // STRING value image is folded as the records are compared, unless the
    // mode (-1) compares exact bytes.
    bool foldForRecordSearch(int number, std::uint8_t* value, int mode);
    // The lookups by value: the key field searched from record 0 for the
    // value as a short string, or as the key field's type holds it; the
    // result field's text of the hit.
    void lookupValue(const std::string& key, const std::string& result, std::string& text, const std::string& value,
                     bool byKeyType);
    // A record read or write failed: its after-event still runs once (unless
    // it ran already; what it throws is dropped), then the error is raised.
    void transferFailed(const TOnBNC& after, bool afterFired, std::int32_t error, std::string text = {});
    std::int32_t searchSeveralKeys(const std::vector<std::string>& keys, std::vector<std::string>& values, bool fold);
    // The first n + 1 code fields (none for a negative n).
    std::vector<std::string> firstCodeFields(int n) const;
    void remoteOrdering(bool warn);
    // The first record whose code field k holds the deletion mark in that
    // form; Registros when none does.
    enum class MarkKind { Integer, Double, Text };
    std::int32_t firstMarked(int k, MarkKind kind);
    // Rewrites the table without the records whose column-k row is marked.
    void compactWithout(int k, bool textMark);
    // Replaces the table file by `newFile` (a whole file beside it): the
    // file is renamed over the table while its handle is closed. False (the
    // table as it was, `newFile` removed) on a failure.
    bool replaceTableFile(const std::string& newFile, const std::string& keepOldAs, std::string* why = nullptr);
    // Gives `newFile` (made beside the table by createUniqueFileBeside, not
    // yet renamed) the table's group, permission bits and access ACL, so
    // that the replacement changes nobody's right to open the table: every
    // whole-table replacement calls it before the new file takes the name.
    // Empty when given; else why not (the replacement must not go on).
    std::string giveTableRights(const std::string& newFile);
    // Writes column k's file whole, made with the table's rights and put in
    // place of whatever has the name (platform/files/side_file_make.h);
    // where the folder lets this program put nothing there, the column lives
    // in memory (`columnInMemory_`). False, the old file removed and error 2
    // raised, when it cannot be written, or when this program's own earlier
    // file stays under the name (it would describe the table as it was).
    // Temporary columns (no file) are left alone.
    bool saveColumn(int k);
    // Row `row` of column k written into its file in place, only into a
    // file the rule of side files believes beside the table; a failed write
    // removes the file and raises error 2.
    void writeColumnRow(int k, std::int32_t row);
    // The table's rights, which its side files are judged by and given:
    // through the open handle, else through a handle opened for it; false
    // when they cannot be read.
    bool tableRightsForSideFiles(platform::FileRights& rights);
    // Whether column k, kept in memory, still describes the table (its file
    // as the column's build or this program's last write left it).
    bool memoryColumnCurrent(int k);
    // Says in ErroTexto (Erro stays 0) that the side file `path` was passed
    // over, why, and who may remove it.
    void noteSideFilePassedOver(const std::string& path, const std::string& why, const std::string& removers);
    // A column's file that could not be written: removed (the next open
    // builds the column again) and error 2 raised.
    void columnFileFailed(foundation::TIArqMem& slot);
    // The columns and their files dropped (the table's records changed as a
    // whole); the next open with manterindiceporcodigo builds them again.
    void dropColumns();
    // Builds every loaded code column again from the table file and writes it.
    void rebuildLoadedColumns();
    // Apaga, Insere and ApagaArquivo on the memory copy (emmemoria): the copy
    // and its count change, the file when the copy is written back.
    void deleteFromMemoryCopy(std::int32_t p);
    void insertIntoMemoryCopy();
    // The record shift of Apaga and Insere: records [first, end) of the file
    // moved `by` places (-1 or 1) in large blocks, `moved` told each record's
    // new number once it is in place; false on a failed read or write.
    bool moveRecordsInFile(std::int32_t first, std::int32_t end, std::int32_t by,
                           const std::function<void(std::int32_t)>& moved);
    // The files of the loaded columns (a rollback of a shift removes them).
    std::vector<std::string> columnFilePaths() const;
    // A shift left unfinished beside the table file `path` (a killed
    // program's, or one that another program is still making) is settled
    // before this table reads or writes the file: rolled back when it belongs
    // to the table, after waiting up to kJournalWaitMs for a writer still at
    // work (OnProcesso with tipo 4, position the milliseconds waited, or the
    // hourglass). Empty when no journal stays, else why, naming the journal
    // and the table. Column files the journal names that are not this
    // table's are left alone and noted in ErroTexto.
    // `rolledBack` tells whether a journal was applied (the records then
    // stand where they stood before that shift began).
    // A journal to apply is put back under the table's lock (taken on
    // `table`, without waiting, unless this program holds it already), its
    // putting back one write to the stamp's readers.
    std::string settleLeftoverJournal(const std::string& path, bool* rolledBack = nullptr,
                                      platform::RecordFile* table = nullptr);
    // The marks a putting back gives the readers: the stamp's write counter
    // odd for all of it, said to be a write of several calls.
    platform::PutBackMarks putBackMarks();
    // The memory copy's `bytes` of records written over the table's, under
    // the lock and a journal; empty when done, else why not (rolled back).
    std::string writeBackUnderLock(std::int64_t bytes);
    // The table's records replaced by the `count` records at `records`, in
    // the table's own file (the header stays), under the lock the caller
    // holds and a rollback journal; empty when done, else why not (the
    // table put back as it was; `notWhole` when no journal's text says so).
    std::string rewriteRecordsInPlace(const std::uint8_t* records, std::int32_t count, const char* notWhole);
    // The `n` records from `p` deleted by moving the ones after them down in
    // the file, under the lock the caller holds (counted under it) and a
    // rollback journal; `moved` told each record's new number. Empty when
    // done, else why not (the table as it was).
    std::string shiftOut(std::int32_t p, std::int32_t n, const std::function<void(std::int32_t)>& moved);
    // True when a whole-table change of this program goes into the table's
    // own file instead of a new one renamed over it: its user is neither
    // the table file's owner nor root, and a file it made would be its own
    // (the owner would lose her table's ownership, her chmod and her entry).
    bool changesWholeTableInPlace() const;
    // A copy of the table file as it is now under the name `as` (renamed
    // over whatever has it), with the table's rights; empty when made, else why not.
    std::string keepCopyOfTable(const std::string& as);
    // A shift done in the file: every loaded column's rows changed by
    // `shiftRows` and its file written, then the journal removed. False when
    // the change could not be made to stay and was rolled back.
    bool finishShift(platform::RollbackJournal& journal, const std::function<void(foundation::TIArqMem&)>& shiftRows);
    // A shift that failed: the old records put back, or, when even that
    // fails, the table closed so that its next open puts them back.
    void abandonShift(platform::RollbackJournal& journal);
    // An in-place write of the record buffer at `offset`: the bytes there are
    // read first and put back when the write is cut short, so that no half
    // record stays; a record not whole in the file (at or past its end) is
    // not written.
    enum class InPlace { Written, Failed, NotInFile };
    // ErroTexto of a read of the current record that is not whole in the file.
    std::string notInFileText() const;
    InPlace writeRecordInPlace(std::int64_t offset);
    // True (the count taken again) when held appends were dropped because
    // their block could not be written; each loss is told once.
    bool heldAppendsLost();
    // EndExclusiveAppends: false when the held block could not be written
    // (reported as error 2).
    bool endHeldAppends();

    // ---- The table's lock (table_lock.cpp) ----
    // What a write guarded by the lock is: an append (whatever its place),
    // a write at a record number the program holds (in place), a change of
    // the records' places or of the file (a shift, a write-back, a
    // replacement, emptying), or only the settling of what a killed program
    // left (after an open rolled a journal back). AtNumberWithEvents: a write
    // at a number that reads and writes through Le and Grava (their events
    // run under the lock).
    enum class Guarded { Append, AtNumber, AtNumberWithEvents, Shape, ShapeAtNumber, Settle };
    // Takes the lock for `kind` (see table_lock.cpp): empty when taken and
    // the write may go on, else why not (nothing held then). Nested calls
    // share the outermost one's lock and only check.
    // `wait`: for another program's hold as an append waits (else at once).
    std::string lockTable(Guarded kind, bool rolledBackBefore = false, bool wait = true);
    void unlockTable();
    // The handle opened again on the file that has the table's name now.
    bool followTableName();
    // One look at the table's folder: true when `looked` and its names are
    // as they were at `mark` (the last rewrite that looked the table's and
    // the stamp's names up, namesMark_, or the last append that looked at
    // the table's name and for a journal, appendMark_); the look is kept in
    // namesPending_.
    bool namesAsLastLooked(bool looked, const platform::FolderMark& mark);
    // Whether a journal of a change cut short may lie beside the table, for
    // a write of `kind` under the lock (rule 3): the stamp's word
    // (`stampWatches`: attached and even) is taken only from the stamp named
    // now. `named`: whether the journal's name was found at all (true when
    // not looked at).
    bool journalMayHoldChange(Guarded kind, bool stampWatches, bool& named) const;
    std::string namesFolder_, namesFolderOf_;
    platform::FolderMark namesMark_, appendMark_, namesPending_;
    bool namesLooked_ = false, appendLooked_ = false;
    // Before a read: the file that has the table's name now followed when
    // another took its place (the stamp counted a change since the last
    // look; a file renamed over the table by another tool is found by the
    // next write).
    void followIfReplaced();
    std::uint64_t changesAtNameLook_ = 0;  // the stamp's count of changes when the path was last looked at
    // The handle replaced by `fresh`, the table opened again by name: when
    // it is another file, the record numbers this program read name records
    // of the one before (rule 2 of table_lock.cpp).
    void adoptTableFile(platform::RecordFile fresh);
    // The lock taken for the rest of a scope; `why` tells why it was not.
    class TableLock {
    public:
        TableLock(TLbancox& table, Guarded kind) : table_(table), why(table.lockTable(kind)) {}
        ~TableLock() {
            if (why.empty()) table_.unlockTable();
        }
        TableLock(const TableLock&) = delete;
        TableLock& operator=(const TableLock&) = delete;

    private:
        TLbancox& table_;

    public:
        const std::string why;
    };
    // The query's found records read in its order, each handed to `put`
    // (false: it could not take it), with the progress events of a copy of
    // the found records: Done, Stopped (cancelled) or Failed (a record not
    // read or not taken).
    enum class FoundRead { Done, Stopped, Failed };
    FoundRead readFound(const std::function<bool(const std::uint8_t*)>& put);
    // The query index and what it ran over forgotten: they named the records
    // of a table since replaced.
    void forgetQuery();
    // GeraArquivodoQuery("") for a program that changes the table in place
    // (changesWholeTableInPlace), under `lock`: the found records written
    // over the table's own, the table opened again when it was open.
    bool putFoundInPlace(std::optional<TableLock>& lock, bool wasOpen);
    // A change of the records' places, under the lock: the shape stamp set
    // odd before anything moves (false, with nothing changed, when it cannot
    // be: why), and even again when the change is done or undone; this
    // program then knows the new places.
    std::string beginShapeChange();
    void endShapeChange();
    // Before a journaled change, under the lock and before beginShapeChange:
    // the table synced when anything may have been written since its last
    // sync (by this handle or another program: the stamp's mark of that sync
    // no longer matches), so that its journal, which holds the table as this
    // program sees it, never reaches the medium ahead of those writes; not
    // when those are only this handle's own, all below `journaledFrom` (the
    // lowest byte the journal holds) with room beside them for the
    // unchanged stretch the journal names: it then names it there
    // (bindToShapeChange), and a power loss that loses them leaves a table
    // it still fits; nor, with `journaledToTheEnd` (the journal holds every
    // byte from `journaledFrom` to the table's end, and the change writes
    // nothing there but its moves), when they are only other programs'
    // appends, or only this handle's own rewrites, all at or past
    // `journaledFrom`: the journal then names them (unsettled_). Why it
    // could not be synced, or empty.
    std::string syncBeforeJournal(std::int64_t journaledFrom = 0, bool journaledToTheEnd = false);
    // Where the whole records end that the table's last sync (the stamp's
    // mark) put on the medium, when only appends, which move its size alone,
    // came after it; -1 otherwise.
    std::int64_t settledRecordsEnd(std::int64_t size) const;
    // After the change's commit, which synced the table: that sync marked in
    // the stamp for the next change to see.
    void noteChangeSynced();
    // Binds the journal of the shape change just begun (beginShapeChange) to
    // it: the stamp's odd value as the change's number, its value before as
    // what a journal found under the name is held to, and the table's lock,
    // which the caller holds.
    void bindToShapeChange(platform::JournalPlan& plan) const;
    // The stamp before a read or count (its count of changes, then its value),
    // and after it: what this program knows of the records' places from then
    // on (nothing, when a change began meanwhile or was under way).
    struct ShapeLook {
        std::uint64_t changes = 0, stamp = 0;
    };
    ShapeLook shapeBeforeRead() const { return {shapeStamp_.changes(), shapeStamp_.current()}; }
    void shapeAfterRead(ShapeLook before) {
        // The bytes read come before the second look at the stamp (a stamp
        // cut short under the mapping reads odd).
        std::atomic_thread_fence(std::memory_order_acquire);
        knownShape_ = before.changes == shapeStamp_.changes() && (before.stamp & 1) == 0 &&
                              before.stamp == shapeStamp_.current()
                          ? before.stamp
                          : kShapeUnknown;
    }
    // Bytes of the table file read whole (table_lock.cpp, rule 7): never a
    // mix of what another program's write in place left before and after.
    // False when not whole in the file, or (readFailure_ then set) when
    // another program was rewriting them at every try.
    bool readUntorn(std::int64_t offset, void* buffer, std::int64_t n) {
        // With the lock this program's, no other program writes meanwhile.
        if (lockDepth_ > 0 || file_.gathering() || file_.lockedForChange()) return file_.readMapped(offset, buffer, n);
        if (!shapeStamp_.attached()) return readUnstamped(offset, buffer, n);
        const std::uint64_t before = shapeStamp_.writes();
        if ((before & 1) == 0) {
            const bool read = file_.readMapped(offset, buffer, n);
            // The copy comes before the second look at the counter.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (shapeStamp_.writes() == before) {
                // The counter is the table's only while its stamp is the one
                // named now (one look, after the copy): a stamp that lost its
                // name sees no writer under the one made since.
                if (!shapeStamp_.stillNamedForRead()) return readAfterStampLost(offset, buffer, n);
                readFailure_.clear();
                return read;
            }
        }
        return readUntornSlowly(offset, buffer, n);
    }
    // readUntorn once the counter was odd or moved: tries again, past a
    // write under way elsewhere in the file, after one whose writer died
    // (done or not at all), for as long as an append waits for a live one.
    bool readUntornSlowly(std::int64_t offset, void* buffer, std::int64_t n);
    // Under the table's lock taken shared (or this process's): the write the
    // counter `odd` names is not under way. 1 read, 0 not whole in the file
    // or refused (readFailure_ says why: a putting back cut short), -1 when
    // the counter moved meanwhile.
    int readPastEndedWrite(std::uint64_t odd, const platform::SharedStamp::WriteUnderWay& w, std::int64_t offset,
                           void* buffer, std::int64_t n);
    // readUntorn with no stamp attached: under the lock taken shared, or
    // through the stamp once one can be believed.
    bool readUnstamped(std::int64_t offset, void* buffer, std::int64_t n);
    // readUntorn once the stamp attached was given up (markedLost) or lost
    // its name: by the stamp named now, or readUnstamped while none can be
    // believed.
    bool readAfterStampLost(std::int64_t offset, void* buffer, std::int64_t n);
    std::uint64_t deadWrite_ = 0;  // an odd counter whose writer was found dead (0: none)
    // An odd counter of a writer that cannot be asked, found with the lock
    // held: not waited for again (0: none).
    std::uint64_t unaskableWrite_ = 0;
    bool putBackCounted_ = false;  // a putting back made the write counter odd
    // Bytes written at `offset` under the lock, the stamp's write counter
    // odd meanwhile (rule 7); what writeAt returns.
    std::int64_t writeCounted(std::int64_t offset, const void* data, std::int64_t n);
    // The stamp and the table's size as this handle's last counted write
    // left them, when up to it nothing but this handle's own writes was
    // unsynced (valid); still the same, only those are (ownWritesAlone).
    struct OwnWritesOnly {
        bool valid = false;
        std::uint64_t writes = 0, changes = 0;
        std::int64_t size = 0;
    };
    OwnWritesOnly ownWritesOnly_;
    // Whether nothing but this handle's own writes since the table's last
    // sync may be unsynced, the table being of `size` bytes.
    bool ownWritesAlone(std::int64_t size) const;
    // Where this handle's unsynced writes lie, when syncBeforeJournal left
    // them unsynced below the journal (empty: none).
    platform::JournalRange unsyncedBelowJournal_{};
    // The bytes not yet synced that syncBeforeJournal left to the journal
    // (other programs' appends, this handle's rewrites; empty: none).
    platform::JournalRange unsettled_{};
    std::string readFailure_;  // why the last readUntorn failed; empty: not whole in the file
    // The stamp file beside the table file `path` (open as `table`)
    // attached; made, with `create`, when missing and the table is writable,
    // bearing the mark of a sync of the table made under its lock just
    // before (when the lock is this handle's or free).
    // `seen`: the table's stat just taken by name (its rights read from it).
    void attachShapeStamp(const std::string& path, platform::RecordFile& table, bool create,
                          const struct stat* seen = nullptr);
    // The table file opened as Abre opens it, for a declaration read, its
    // resolved path in `path`; unopened when missing.
    platform::RecordFile openTableForHeader(std::string& path) const;
    // The handle a declaration read opened, kept for this object's next
    // Abre (table_files.cpp says how long); taken back with where it was
    // opened and its header's start, or unopened when none is kept for
    // this object and its present name; dropped.
    void keepHeaderHandle(platform::RecordFile file, const std::string& path, bool magic, std::uint32_t length);
    platform::RecordFile takeHeaderHandle(std::string& path, bool& magic, std::uint32_t& length);
    void dropHeaderHandle() const;
    // Whether the record numbers this program holds still name the records
    // it read (the stamp has not moved since).
    bool numbersStillHold() const;
    // Whether this handle made the table and what it knew before any stamp
    // still holds, by the table's maker's note, read under the lock (one
    // call); once proven under a stamp, knownShape_ takes its value.
    bool makerKnowledgeHolds();
    // Whether no stamp is attached because the file named as one is one no
    // program believes nor counts by (platform::SharedStamp::refusedForAll):
    // this program's writes go on without a stamp (rule 5).
    bool stampless() const;
    // A record's bytes as this program last read, wrote or appended them
    // with no stamp attached (offset -1: none), and whether they still stand
    // at the number a write names, looked at under the lock: with no stamp,
    // nothing counted the moves since the read, and this is the proof a
    // write at that number goes on by (rule 5).
    struct RecordStanding {
        std::int64_t offset = -1;
        std::vector<std::uint8_t> bytes;
    };
    RecordStanding unstampedRecord_;
    void noteRecordStands(std::int64_t offset);
    bool recordStillStands();
    // The records counted from the file under the lock (no reopening).
    void countUnderLock();
    // Under the lock, before the stamp is believed for a write at a number
    // or a change of places: the stamp file attached must still be the one
    // named beside the table (else the one named now is attached, or none);
    // empty when the stamp may be believed, else why not. `looked`: whether
    // the stamp file was looked at anew (a journal is then looked for too).
    std::string checkStampUnderLock(bool& looked);
    // The next even stamp value after `value`, never 0 (a wrap also makes
    // the stamp's beginning unknown).
    std::uint64_t nextEvenStamp(std::uint64_t value);
    // The first steps of a deletion from the file: the table refreshed (as
    // set: shown to `call`) and opened; false, with error 5 raised, when it
    // does not open.
    class CallView;
    bool openForDeletion(CallView& call);
    // Why the table did not open: the opening's own text, or a plain one.
    std::string openFailureText() const;
    // Then, with `lock` taken: the records counted under it and `p` one of
    // them (or, `orEnd`, the count itself: an insertion's place) and of those
    // this program knew of when it asked for the lock; false, with error 5
    // raised, when the lock was refused or no such record has that number.
    bool recordHeldUnder(const TableLock& lock, std::int32_t p, bool orEnd = false);
    // The records this program counted or read (its count, or past it the
    // last record it read). Appends of other programs move no record, so
    // the stamp lets a change go on after them: a removal still takes no
    // record past this, which this program never saw.
    std::int32_t recordsKnownHere() const { return std::max(Registros, lastReadNumber_ + 1); }
    // What the program counted or read when a call that appends, deletes or
    // inserts was made (rule 8 of table_lock.cpp): taken at the call's
    // entry, before it opens, refreshes or refuses anything.
    struct ProgramView {
        std::int32_t counted = 0;    // Registros
        std::int32_t lastRead = -1;  // lastReadNumber_
        std::int32_t known() const { return std::max(counted, lastRead + 1); }
        // A write at `position` appends (Adiciona asks for one): the end of
        // what the program knows names no record (the file's end may lie
        // past it), and a number it read is never appended as a second copy.
        bool appends(std::int32_t position, bool asked) const { return asked || position == known(); }
    };
    // One such call, for as long as it runs: its view, and Registros put
    // back as the program last saw it unless the call changed the table
    // (done): a call refused, failed or that changed nothing leaves the
    // count as it was, whatever its own open or count found. A call made
    // inside another (from an event the outer one fires) shares its view.
    class CallView {
    public:
        explicit CallView(TLbancox& table);
        ~CallView();
        CallView(const CallView&) = delete;
        CallView& operator=(const CallView&) = delete;
        const ProgramView& view() const { return view_; }
        // The program was shown a new count (the auto-refresh's, or the
        // count after its own held appends were lost): kept.
        void shown() {
            shownCount_ = table_.Registros;
            if (outer_) outer_->shown();
        }
        void done() { done_ = true; }

    private:
        TLbancox& table_;
        CallView* outer_;
        ProgramView view_;
        std::int32_t shownCount_;
        bool done_ = false;
    };
    CallView* callView_ = nullptr;
    // The view a guarded write judges by: its call's, or the program's now.
    std::int32_t knownForCall() const { return callView_ ? callView_->view().known() : recordsKnownHere(); }
    // knownForCall() when lockTable was last asked, before anything it
    // counts under the lock.
    std::int32_t knownAtLock_ = 0;
    static constexpr std::uint64_t kShapeUnknown = 1;  // odd: never a value to write at
    platform::SharedStamp shapeStamp_;
    std::string shapeStampPath_;  // the table path the stamp was attached for
    std::uint64_t knownShape_ = 0;  // the stamp at this program's last read or count
    // Whether this handle's last open made the table file: only its reads
    // with no stamp (0) hold under a stamp made since and still unmoved (no
    // stamp stood before it made the table); any other handle read so while
    // a stamp was removed or refused, and one may have come and gone since.
    bool madeTable_ = false;
    // The token of the maker's note this handle left on the table it made
    // (0: none, or none could be left).
    std::uint64_t makerToken_ = 0;
    std::uint64_t stampBeforeShape_ = 0;  // the stamp before the shape change under way began
    // The number of the change whose journal the last settle applied (0:
    // none, or a journal of no change): the stamp is moved past it.
    std::uint64_t rolledBackChange_ = 0;
    // The number of the record this program last read from the file, kept
    // across a close of the same table (unlike ultimoregistrolido): a Grava
    // at that number is a rewrite, never an append, even when a count made
    // it the table's end since (another program deleted records): appending
    // it would leave the record read and a second copy of it. Forgotten when
    // this program itself moves records or opens another file. Adiciona,
    // which names no record, is an append whatever was read.
    std::int32_t lastReadNumber_ = -1;
    bool appendAsked_ = false;  // set by Adiciona for the Grava it makes
    int lockDepth_ = 0;             // lockTable calls not yet matched by unlockTable

    // Long operations.
    bool cancel_ = false;
    std::int32_t queryScanCounter_ = 0;
    std::int32_t progressPosition_ = 0;
    std::int32_t progressPhase_ = 0;
    std::int32_t memoryScan_ = -1;
    bool stop_ = false;
};

// The declaration text of a scrambled ".LC" companion in plain form; a text
// without the marker is returned unchanged.
std::string UnscrambleDeclarations(std::string_view text);
// Fills `list` with the file's text when the file exists (resolved path).
void LoadTextFile(TStringList& list, const std::string& fileName);
// Opens read/write without sharing restrictions, else read-only when the file
// exists; an unopened handle for a missing file.
platform::RecordFile OpenTableFile(const std::string& resolvedPath);
// True for a ".LBX"/".$$$" file that begins with the table-file magic but
// whose declaration length is cut off or points past the file's end; read
// through `table` when it is that file open, else by an open of its own.
bool TableHeaderDamaged(const std::string& resolvedPath, platform::RecordFile* table = nullptr);
// The same judged from a header's declaration length and the file's size.
bool TableHeaderLengthPastEnd(std::uint32_t length, std::int64_t size);
// The upper-cased extension with its dot ("" when none).
std::string UpperExtension(std::string_view name);
// records * recordSize as Tamanho holds it: a count from a server or a huge
// file may pass the 32-bit range, and the product then stops at its ends.
std::int32_t TableByteCount(std::int32_t records, std::int32_t recordSize);
// The bytes of records a table may hold: what Tamanho can count (2 GiB - 1).
// A local file holding more is not opened and never grows past it; a server
// claiming more is not believed.
inline constexpr std::int64_t kMaxTableRecordBytes = 0x7FFFFFFF;
// Whether `records` records of `recordSize` bytes stay within that limit.
bool TableRecordsFit(std::int64_t records, std::int32_t recordSize);
// ErroTexto of a table refused for passing the limit.
inline constexpr const char* kTableTooLargeText = "the table would hold more than 2 GiB of records";
// ErroTexto of a write at a record number refused because another program
// moved or removed records of the table (or replaced its file, or its
// unfinished change was undone) since this program last read or counted
// them: the number may name another record now.
inline constexpr const char* kRecordsMovedText =
    "another program moved or removed records of the table since this program read them: the record number may "
    "name another record now, and nothing was written; read the record again";
// ErroTexto of the memory copy's write-back refused because another program
// moved or removed records since the copy was loaded.
inline constexpr const char* kCopyOfMovedRecordsText =
    "another program moved or removed records of the table since the memory copy was loaded: its records would "
    "land on numbers that name others now, so nothing was written; load the copy again (letudoparamemoria) and "
    "make the changes in it once more";
// ErroTexto of a write at a record number refused because another file was
// put in the table's place (renamed over it) after this program's read.
inline constexpr const char* kTableReplacedText =
    "another file was put in the table's place (renamed over it by another program or tool) since this program "
    "read the record: the record number would name a record of the new file, so nothing was written; read the "
    "record again (it is read from the new file)";
// ErroTexto of a write refused because another program held the table (its
// appends or a change of its records) longer than a write waits. The lock is
// the table file's flock, which the kernel gives to any program that may
// open the file, for reading too: a user who may only read the table can
// hold it (the text says so).
inline constexpr const char* kTableHeldText =
    "another program holds the table file's lock (the flock every writer of the table takes, which any program "
    "that may read the file can take too) for its appends or a change, longer than a write waits: nothing was "
    "written";
// The shape stamp file's name: the table file's with this added.
inline constexpr const char* kShapeStampEnding = ".stamp";
// ErroTexto of a write refused because this program may only read the table file.
inline constexpr const char* kTableReadOnlyText =
    "this program may only read the table file (its user has no right to write it, or it was opened read-only): "
    "nothing was written";
// ErroTexto of a read of the memory copy while it holds no records.
inline constexpr const char* kEmptyMemoryCopyText =
    "the memory copy holds no records (it was not loaded, or it was emptied): nothing was read";
// ErroTexto of a read whose bytes other programs' writes changed at every
// try for as long as a read waits (a live writer stuck at the record's own
// bytes, or one that cannot be asked, is named by texts of its own).
inline constexpr const char* kRecordBeingWrittenText =
    "other programs' writes changed the record's bytes at every try to read it for as long as a read waits: "
    "nothing was read; read it again";
// ErroTexto of an in-place write at or past the file's end.
inline constexpr const char* kNotCountedWriteText =
    "the record number lies past the records this program counted or read: nothing was written; count the "
    "records or read that record first";
inline constexpr const char* kPastTheEndText =
    "the record number is past the end of the table file (another program removed records): nothing was "
    "written; read the record again";

}  // namespace database
