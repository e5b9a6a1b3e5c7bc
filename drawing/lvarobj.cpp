// The block-program host: its documents, store, palette and driver.
#include "drawing/lvarobj.h"

#include <QWidget>

#include "platform/paths.h"
#include "platform/text1252.h"
#include "script/driver_object.h"
#include "script/formula_component.h"

namespace drawing {

namespace {
constexpr std::string_view kDocumentExtension = ".LVAROBJ";
}

TLVarObj::TLVarObj(platform::Component* owner)
    : platform::Component(owner), ProgramFolder(platform::programFolder()),
      driver_(std::make_unique<script::TLCustomDriver>()) {}

TLVarObj::~TLVarObj() {
    CloseAllDocuments();
    Lista.Clear();
    driver_.reset();
    delete Formula;
    Formula = nullptr;
}

TLVarObj::FormFactory& TLVarObj::DocumentFormFactory() {
    static FormFactory factory;
    return factory;
}

std::string TLVarObj::DocumentName(const std::string& name) {
    std::string upper = platform::upperText(name);
    if (upper == "<NOVO>") return upper;
    if (const std::size_t bracket = upper.find('['); bracket != std::string::npos) upper.resize(bracket);
    if (upper.size() < kDocumentExtension.size() ||
        std::string_view(upper).substr(upper.size() - kDocumentExtension.size()) != kDocumentExtension)
        upper += kDocumentExtension;
    return upper;
}

platform::Component* TLVarObj::OpenDocument(const std::string& name) {
    const std::string documentName = DocumentName(name);
    for (platform::Component* form : documents_)
        if (form->name() == documentName) return form;
    FormFactory& factory = DocumentFormFactory();
    if (!factory) return nullptr;
    platform::Component* form = factory(*this, documentName);
    if (form) documents_.push_back(form);
    return form;
}

platform::Component* TLVarObj::ShowDocument(const std::string& name) {
    platform::Component* form = OpenDocument(name);
    if (form)
        if (auto* widget = form->as<QWidget>()) widget->show();
    return form;
}

void TLVarObj::CloseAllDocuments() {
    // The list is emptied first: a form that closes another on its way out
    // finds nothing left to free twice.
    std::vector<platform::Component*> forms;
    forms.swap(documents_);
    for (platform::Component* form : forms) delete form;
}

void TLVarObj::RunEventProgram(const std::string&) {}

}  // namespace drawing
