// TLVarObj: the document list, opening documents by name, the store of
// embedded documents. The block handler is in block_handler.cpp.
#include "drawing/block_host.h"

#include <algorithm>
#include <cstring>

#include "drawing/block_document.h"
#include "foundation/integer_text.h"
#include "platform/paths.h"
#include "platform/text1252.h"
#include "script/driver_object.h"
#include "script/formula_component.h"

namespace drawing {

// Documents holds raw BlockDocument pointers in a byte buffer, so its element size is one pointer.
// LoadDocument falls back to programFolder() only when ProgramFolder is empty.
TLVarObj::TLVarObj(platform::Component* owner)
    : platform::Component(owner), Driver(std::make_unique<script::TLCustomDriver>()) {
    Documents.elementSize = sizeof(BlockDocument*);
    Documents.growthStep = 5;
    ProgramFolder = platform::programFolder();
}

// CloseAllDocuments parks still-running documents in closed_; here every parked one is deleted,
// running or not. Only Formula is owned and deleted here; ExternalFormula is left alone.
TLVarObj::~TLVarObj() {
    CloseAllDocuments();
    for (BlockDocument* d : closed_) delete d;
    closed_.clear();
    Documents.Clear();
    Driver.reset();
    delete Formula;
    Formula = nullptr;
}

BlockDocument* TLVarObj::Document(std::int32_t i) const {
    if (i < 0 || i >= Documents.count) return nullptr;
    BlockDocument* d;
    // The pointer is copied back out of the byte buffer; an index outside 0..count-1 has already
    // returned nullptr.
    std::memcpy(&d, Documents.data + std::size_t(i) * sizeof d, sizeof d);
    return d;
}

BlockDocument* TLVarObj::OpenDocument(const std::string& name) {
    BlockDocument* form = nullptr;
    // A non-empty pin list makes LoadDocument skip GetPinList, which it calls only for a list that
    // arrives empty.
    std::string noPinList = "-";
    LoadDocument(name, form, noPinList);
    return form;
}

void TLVarObj::LoadDocument(std::string name, BlockDocument*& form, std::string& pinList) {
    form = nullptr;
    // Each load first deletes any parked document that has stopped running.
    freeClosedDocuments();
    const bool wantPinList = pinList.empty();
    // Names compare upper-cased. A "[...]" suffix is cut off and the block document extension is
    // added when missing, so "prog[2]" and "PROG" look up the same open document.
    name = platform::upperText(name);
    if (name != kNewDocumentName) {
        if (const std::size_t bracket = name.find('['); bracket != std::string::npos) name.resize(bracket);
        const std::string ext = kBlockDocumentExtension;
        if (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) name += ext;
        for (std::int32_t i = 0; i < Documents.count; ++i) {
            BlockDocument* open = Document(i);
            if (open->Name != name) continue;
            // An open document of that name is reused and loaded again by name rather than opened
            // a second time.
            form = open;
            open->Owner = this;
            if (open->LoadByName(name, false) && wantPinList) pinList = open->GetPinList();
            return;
        }
    } else {
        // A new document takes the new-document name plus one more than the highest number already
        // used by an open one: with numbers 1 and 3 open, the next is 4.
        std::int32_t highest = 0;
        for (std::int32_t i = 0; i < Documents.count; ++i) {
            const std::string& open = Document(i)->Name;
            if (open.rfind(kNewDocumentName, 0) != 0) continue;
            highest = std::max(highest, foundation::StrToIntDef(open.substr(6), 0));
        }
        name = kNewDocumentName + std::to_string(highest + 1);
    }
    // DocumentFactory, when set, makes the document; if it returns null, form stays null and
    // nothing is added.
    BlockDocument* made = DocumentFactory ? DocumentFactory(*this) : new BlockDocument(this);
    if (!made) return;
    // The view's drawing callback is routed to BlockHandler together with the document it belongs
    // to.
    made->View().OnDesenhaObjetoVetorial = [this, made](TObjv*, std::int32_t acao, void* objeto1, void* entrada,
                                                        void* saida, std::int32_t x1, std::int32_t y1,
                                                        std::int32_t x2, std::int32_t y2,
                                                        platform::TCanvas* canvas1, std::int32_t& erro) {
        BlockHandler(made, acao, objeto1, entrada, saida, x1, y1, x2, y2, canvas1, erro);
    };
    made->Palette = &Lista;
    // The pointer buffer grows by one, and the new pointer is copied into its last slot.
    Documents.SetCount(Documents.count + 1);
    std::memcpy(Documents.data + std::size_t(Documents.count - 1) * sizeof made, &made, sizeof made);
    made->Owner = this;
    made->Folder = platform::folderPart(ProgramFolder.empty() ? platform::programFolder() : ProgramFolder);
    // The pin list is filled only when the load succeeds and the caller asked for it; the document
    // stays in the list even if the load fails.
    if (made->LoadByName(name, false) && wantPinList) pinList = made->GetPinList();
    form = made;
}

BlockDocument* TLVarObj::ShowDocument(const std::string& name) {
    BlockDocument* form = OpenDocument(name);
    if (form) form->Show();
    return form;
}

void TLVarObj::CloseAllDocuments() {
    for (std::int32_t i = 0; i < Documents.count; ++i) {
        BlockDocument* d = Document(i);
        // A running document is not deleted yet: it waits in closed_ until freeClosedDocuments
        // finds it stopped.
        if (d->Running()) closed_.push_back(d);
        else delete d;
    }
    Documents.SetCount(0);
    freeClosedDocuments();
}

void TLVarObj::freeClosedDocuments() {
    std::erase_if(closed_, [](BlockDocument* d) {
        if (d->Running()) return false;
        delete d;
        return true;
    });
}

// The store is a run of entries, each made of a 4-byte name length n, the name, a 4-byte data
// length d and d data bytes, read in host byte order. For the name "AB" with d = 10 at offset 0:
// size = 20, dataLength = 10, dataPosition = 10. With no match, start keeps the last whole entry
// walked.
void TLVarObj::FindStoredProgram(const std::string& name, std::int64_t& start, std::int64_t& size,
                                 std::int64_t& dataLength, std::int64_t& dataPosition) const {
    start = size = dataLength = dataPosition = -1;
    const std::string& store = BlockProgramStore;
    const std::int64_t end = std::int64_t(store.size());
    auto u32 = [&store](std::int64_t at) {
        std::uint32_t v;
        std::memcpy(&v, store.data() + at, 4);
        return std::int64_t(v);
    };
    std::int64_t pos = 0;
    while (pos < end) {
        // Lengths come from a file: an entry reaching past the end ends the walk.
        if (end - pos < 4) return;
        const std::int64_t n = u32(pos);
        // Past the name there must still be room for the 4-byte data length.
        if (n > end - pos - 4 || end - pos - 4 - n < 4) return;
        const std::int64_t d = u32(pos + 4 + n);
        if (d > end - pos - 8 - n) return;
        start = pos;
        if (std::size_t(n) == name.size() && store.compare(std::size_t(pos + 4), std::size_t(n), name) == 0) {
            size = 8 + n + d;
            dataLength = d;
            dataPosition = pos + 8 + n;
            return;
        }
        pos += 8 + n + d;
    }
}

void TLVarObj::RunEventProgram(const std::string&) {}

script::TFormula& TLVarObj::blockFormula() {
    // An external formula takes precedence; otherwise one is made on first use and owned here.
    if (ExternalFormula) return *ExternalFormula;
    if (!Formula) Formula = new script::TFormula(this);
    return *Formula;
}

}  // namespace drawing
