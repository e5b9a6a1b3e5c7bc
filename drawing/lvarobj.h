#pragma once
// TLVarObj: the non-visual component behind block programs. A host (the
// sheet's block-program binding) creates one and keeps it: it keeps the open
// block-program documents (forms holding a BlockDocument, or windowless
// BlockDocuments, in the order they were opened), a driver context and the program folder for the host, the store
// of documents embedded in the host's file ("@" names), the command palette
// every editor shows, a copy buffer shared by the editors, the formula
// component of formula blocks, and the block handler that computes blocks
// (block_handler.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/string_list.h"
#include "drawing/block_program_link.h"
#include "drawing/objv.h"
#include "platform/ui/component.h"

namespace script {
class TLCustomDriver;
class TFormula;
}  // namespace script

namespace drawing {

class BlockDocument;

class TLVarObj : public platform::Component {
public:
    explicit TLVarObj(platform::Component* owner = nullptr);
    // Closes every document, then frees the driver and the own formula.
    ~TLVarObj() override;

    // The command palette: per insertable block group + "," + name + "," +
    // kind number + "," + the caption in double quotes.
    database::TStringList Lista;
    void SetLista(const database::TStringList& lines) { Lista = lines; }
    // Stored for hosts; nothing here calls them.
    TOnDesenhaObjetoVetorial OnDesenhaObjetoVetorial;
    TOnAtitudeDoObjetoVetorial OnAtitudeDoObjetoVetorial;
    // Called by command and host-routine blocks when they compute.
    TOnExecutaCalculoObjetoVetorial OnExecutaCalculoObjetoVetorial;
    // Called with Sender nil by an editor after it saved an "@" document.
    std::function<void(platform::Component* Sender)> AfterSave;
    // Where block-program files without a folder are looked up (with its
    // trailing separator): the program's folder at creation.
    std::string ProgramFolder;
    // Embedded documents, back to back: u32 name length n, the name (upper
    // case, ".LVAROBJ", beginning with "@"), u32 data length d, d bytes of
    // the document's vector stream.
    std::string BlockProgramStore;
    // The object stream of the last Copy command of any editor.
    std::string CopyBuffer;
    // Formula blocks use ExternalFormula when a host sets it (not owned),
    // else Formula, made on first use with this component as owner.
    script::TFormula* Formula = nullptr;
    script::TFormula* ExternalFormula = nullptr;
    script::TLCustomDriver& Driver() { return *driver_; }

    // The open document forms, owned, in the order they were opened.
    const std::vector<platform::Component*>& Documents() const { return documents_; }
    // The block document of a form: the form itself when it is one, else
    // one the form owns; nullptr for a form without a document.
    static BlockDocument* DocumentOf(platform::Component* form);

    // LoadDocument without asking for a pin list.
    platform::Component* OpenDocument(const std::string& name);
    // Opens (or finds open) the document `name` into `form`. When pinList is
    // empty on entry and the document is freshly loaded, it receives the
    // document's pin list; a non-empty pinList asks for none.
    void LoadDocument(std::string name, platform::Component*& form, std::string& pinList);
    // OpenDocument, then the form shows.
    platform::Component* ShowDocument(const std::string& name);
    // Frees every document, first to last. A document that is running (a
    // block of it asked the host to load a sheet, say) leaves the list at
    // once but is freed only after its run, by a later call here.
    void CloseAllDocuments();
    // The entry of `name` (compared byte for byte) in BlockProgramStore: all
    // four results -1 when absent; dataLength >= 0 means found. The walk
    // stops at an entry whose lengths reach past the store's end.
    void FindStoredProgram(const std::string& name, std::int64_t& start, std::int64_t& size,
                           std::int64_t& dataLength, std::int64_t& dataPosition) const;
    // Takes the name of a sheet event's program ("@" + event) and returns at
    // once: event programs are opened and run through the editor.
    void RunEventProgram(const std::string& name);

    // The document name as documents are kept: upper-cased (1252 table), cut
    // at the first "[" (a pin list), ".LVAROBJ" appended when missing;
    // "<NOVO>" stays as it is.
    static std::string DocumentName(const std::string& name);

    // Where document forms come from: the block-program editor installs the
    // maker of its form (named with the document name; the host loads the
    // document into the form's BlockDocument). Unset, documents are
    // windowless BlockDocuments.
    using FormFactory = std::function<platform::Component*(TLVarObj& host, const std::string& documentName)>;
    static FormFactory& DocumentFormFactory();

    // The block handler: action 0 prepares a block (pin counts, text), 3
    // computes it; Sender is the document the block belongs to.
    void BlockHandler(BlockDocument* Sender, std::int32_t acao, void* objeto1, void* entrada, void* saida,
                      std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      platform::TCanvas* canvas1, std::int32_t& erro);

private:
    // The formula component formula blocks use.
    script::TFormula& blockFormula();
    // Frees the closed documents whose runs have ended.
    void freeClosedDocuments();

    std::unique_ptr<script::TLCustomDriver> driver_;
    std::vector<platform::Component*> documents_;
    std::vector<platform::Component*> closed_;
};

// The block font's size: 7 points, or 7 x Zoom / 100 (halves to even, at
// least 1) when the document's view shows below 100 %.
void SetBlockFontSize(platform::TCanvas& canvas, BlockDocument* document);

}  // namespace drawing
