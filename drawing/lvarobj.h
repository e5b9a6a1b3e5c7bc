#pragma once
// TLVarObj: the non-visual host of block programs. It keeps the open
// block-program documents (editor forms, owned through the document list),
// one driver context, the folder block-program files are looked up in, the
// store of documents embedded in the host's file (`BlockProgramStore`), the
// command palette every editor shows (`Lista`) and the copy buffer shared by
// all editors. A host (the sheet's block-program binding) creates one and
// keeps it for its lifetime.
//
// The editor form that shows a document is made by one factory
// (`DocumentFormFactory`), which the block-program editor fills; until it
// does, opening a document gives no form.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/string_list.h"
#include "drawing/block_program_link.h"
#include "drawing/objv.h"
#include "platform/component.h"

namespace script {
class TLCustomDriver;
class TFormula;
}  // namespace script

namespace drawing {

class TLVarObj : public platform::Component {
public:
    explicit TLVarObj(platform::Component* owner);
    // Closes every document, then frees the lists, the driver and the own
    // formula component.
    ~TLVarObj() override;

    // Command palette: one entry per insertable block, "group,name,kind,\"caption\"".
    database::TStringList Lista;
    // Kept for hosts; nothing of the block programs calls them.
    TOnDesenhaObjetoVetorial OnDesenhaObjetoVetorial;
    TOnAtitudeDoObjetoVetorial OnAtitudeDoObjetoVetorial;
    // Called by command and host-routine blocks when they compute.
    TOnExecutaCalculoObjetoVetorial OnExecutaCalculoObjetoVetorial;
    // Called with Sender nil by an editor after it saved an embedded ("@") document.
    std::function<void(platform::Component* Sender)> AfterSave;
    // The folder part of the program's own path at creation.
    std::string ProgramFolder;
    // Embedded documents: entries of a 32-bit name length, the name, a 32-bit
    // data length and the document's object stream, back to back.
    std::string BlockProgramStore;
    // The object stream of the last Copy command of any editor.
    std::string CopyBuffer;
    // Made by the first formula block that runs; freed with the component.
    script::TFormula* Formula = nullptr;
    // When a host sets it, formula blocks use it instead of their own (not owned).
    script::TFormula* ExternalFormula = nullptr;
    script::TLCustomDriver& Driver() { return *driver_; }

    // The open document forms, in the order they were opened.
    const std::vector<platform::Component*>& Documents() const { return documents_; }
    // The form of the document `name`: an open one of that name, else a new
    // one from the factory that loads it; nullptr when no editor is there.
    platform::Component* OpenDocument(const std::string& name);
    // OpenDocument, then the form shown (non-modal).
    platform::Component* ShowDocument(const std::string& name);
    // Frees every document form, first to last, and empties the list.
    void CloseAllDocuments();
    // Handed an event program's name ("@" + the event) by the sheet; it has
    // no effect of its own and returns at once.
    void RunEventProgram(const std::string& name);

    // The document name as documents are kept: upper-cased (1252 table),
    // cut at the first "[" (a pin list), ".LVAROBJ" appended when missing.
    static std::string DocumentName(const std::string& name);

    // Makes the editor form of a document, owned by no component, named
    // with the document name, that has loaded the document; nullptr for none.
    using FormFactory = std::function<platform::Component*(TLVarObj& host, const std::string& documentName)>;
    static FormFactory& DocumentFormFactory();

private:
    std::unique_ptr<script::TLCustomDriver> driver_;
    std::vector<platform::Component*> documents_;
};

}  // namespace drawing
