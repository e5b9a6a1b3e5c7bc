// TLVarObj: the document list, opening documents by name, the store of
// embedded documents. The block handler is in block_handler.cpp.
#include "drawing/lvarobj.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <QWidget>

#include "drawing/block_document.h"
#include "foundation/integer_text.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "script/driver_object.h"
#include "script/formula_component.h"

namespace drawing {

// ProgramFolder is fixed at construction, and the driver lives as long as the component.
TLVarObj::TLVarObj(platform::Component* owner)
    : platform::Component(owner), ProgramFolder(platform::programFolder()),
      driver_(std::make_unique<script::TLCustomDriver>()) {}

TLVarObj::~TLVarObj() {
    CloseAllDocuments();
    // Forms parked in closed_ are deleted here even if still running.
    for (platform::Component* form : closed_) delete form;
    closed_.clear();
    driver_.reset();
    // Only the own Formula is deleted; ExternalFormula belongs to the host.
    delete Formula;
    Formula = nullptr;
}

TLVarObj::FormFactory& TLVarObj::DocumentFormFactory() {
    // A function-local static, so one factory serves every TLVarObj.
    static FormFactory factory;
    return factory;
}

BlockDocument* TLVarObj::DocumentOf(platform::Component* form) {
    if (!form) return nullptr;
    if (auto* doc = dynamic_cast<BlockDocument*>(form)) return doc;
    for (platform::Component* part : form->components())
        if (auto* doc = dynamic_cast<BlockDocument*>(part)) return doc;
    return nullptr;
}

namespace {

// The document name a form answers to.
const std::string& nameOf(platform::Component* form) {
    const BlockDocument* doc = TLVarObj::DocumentOf(form);
    // A form without a document answers to its component name.
    return doc ? doc->Name : form->name();
}

bool running(platform::Component* form) {
    const BlockDocument* doc = TLVarObj::DocumentOf(form);
    return doc && doc->Running();
}

}  // namespace

std::string TLVarObj::DocumentName(const std::string& name) {
    std::string upper = platform::upperText(name);
    if (upper == kNewDocumentName) return upper;
    // Example: "prog[a;b]" becomes "PROG[A;B]", is cut to "PROG" and becomes "PROG.LVAROBJ";
    // "X.LVAROBJ" stays unchanged.
    if (const std::size_t bracket = upper.find('['); bracket != std::string::npos) upper.resize(bracket);
    const std::string_view ext = kBlockDocumentExtension;
    if (upper.size() < ext.size() || std::string_view(upper).substr(upper.size() - ext.size()) != ext) upper += ext;
    return upper;
}

platform::Component* TLVarObj::OpenDocument(const std::string& name) {
    platform::Component* form = nullptr;
    // A non-empty pinList tells LoadDocument not to fill one.
    std::string noPinList = "-";
    LoadDocument(name, form, noPinList);
    return form;
}

void TLVarObj::LoadDocument(std::string name, platform::Component*& form, std::string& pinList) {
    form = nullptr;
    // Every load first frees the closed documents whose runs have ended.
    freeClosedDocuments();
    // Read before anything else: the request depends only on pinList being empty on entry.
    const bool wantPinList = pinList.empty();
    name = DocumentName(name);
    if (name != kNewDocumentName) {
        // An open document with the same name is reused and reloaded by name; no new form is made.
        for (platform::Component* open : documents_) {
            if (nameOf(open) != name) continue;
            form = open;
            if (BlockDocument* doc = DocumentOf(open)) {
                doc->Owner = this;
                if (doc->LoadByName(name, false) && wantPinList) pinList = doc->GetPinList();
            }
            return;
        }
    } else {
        // New names number past the highest open one: with "<NOVO>1" and "<NOVO>3" open, the next
        // is "<NOVO>4". substr(6) skips the "<NOVO>" prefix, and a tail that is not a number
        // counts as 0.
        std::int32_t highest = 0;
        for (platform::Component* open : documents_) {
            const std::string& other = nameOf(open);
            if (other.rfind(kNewDocumentName, 0) != 0) continue;
            highest = std::max(highest, foundation::StrToIntDef(other.substr(6), 0));
        }
        name = kNewDocumentName + std::to_string(highest + 1);
    }
    FormFactory& factory = DocumentFormFactory();
    platform::Component* made = factory ? factory(*this, name) : new BlockDocument(this);
    // A factory that returns null leaves form null and adds nothing to the list.
    if (!made) return;
    documents_.push_back(made);
    form = made;
    BlockDocument* doc = DocumentOf(made);
    if (!doc) return;  // a form without a document of its own
    // The view's vector-object callback goes to BlockHandler with this document as Sender; the
    // lambda captures this and doc, so it must not run after either is gone.
    doc->View().OnDesenhaObjetoVetorial = [this, doc](TObjv*, std::int32_t acao, void* objeto1, void* entrada,
                                                      void* saida, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                                      std::int32_t y2, platform::TCanvas* canvas1,
                                                      std::int32_t& erro) {
        BlockHandler(doc, acao, objeto1, entrada, saida, x1, y1, x2, y2, canvas1, erro);
    };
    doc->Palette = &Lista;
    doc->Owner = this;
    // An emptied ProgramFolder falls back to the running program's folder.
    doc->Folder = platform::folderPart(ProgramFolder.empty() ? platform::programFolder() : ProgramFolder);
    if (doc->LoadByName(name, false) && wantPinList) pinList = doc->GetPinList();
}

platform::Component* TLVarObj::ShowDocument(const std::string& name) {
    platform::Component* form = OpenDocument(name);
    if (BlockDocument* doc = DocumentOf(form)) doc->Show();
    // A windowless document has no QWidget, so only its own Show runs.
    if (QWidget* widget = form ? form->as<QWidget>() : nullptr) widget->show();
    return form;
}

void TLVarObj::CloseAllDocuments() {
    // The list is emptied first: a form that closes another on its way out
    // finds nothing left to free twice.
    std::vector<platform::Component*> forms;
    forms.swap(documents_);
    for (platform::Component* form : forms) {
        // A running form leaves the list but is not deleted mid-run; freeClosedDocuments frees it
        // later.
        if (running(form)) closed_.push_back(form);
        else delete form;
    }
    freeClosedDocuments();
}

void TLVarObj::freeClosedDocuments() {
    // Keeps each form that is still running, and deletes and drops the rest.
    std::erase_if(closed_, [](platform::Component* form) {
        if (running(form)) return false;
        delete form;
        return true;
    });
}

void TLVarObj::FindStoredProgram(const std::string& name, std::int64_t& start, std::int64_t& size,
                                 std::int64_t& dataLength, std::int64_t& dataPosition) const {
    // size, dataLength and dataPosition stay -1 unless a matching name is found.
    start = size = dataLength = dataPosition = -1;
    const std::string& store = BlockProgramStore;
    const std::int64_t end = std::int64_t(store.size());
    // memcpy reads a 32-bit length in host byte order from a position that may be unaligned.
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
        // Written as subtractions so no sum can overflow. Example: a 20-byte store with n=4 at pos
        // 0 passes (4 <= 16 and 12 >= 4), and then d must be at most 8.
        if (n > end - pos - 4 || end - pos - 4 - n < 4) return;
        const std::int64_t d = u32(pos + 4 + n);
        if (d > end - pos - 8 - n) return;
        start = pos;
        if (std::size_t(n) == name.size() && store.compare(std::size_t(pos + 4), std::size_t(n), name) == 0) {
            // Example: n=10 and d=100 give size 118 and data at pos + 18, after both length words
            // and the name.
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
    // ExternalFormula wins whenever it is set; the own Formula is made only when it is not.
    if (ExternalFormula) return *ExternalFormula;
    if (!Formula) Formula = new script::TFormula(this);
    return *Formula;
}

}  // namespace drawing
