// The block document: its object view and driver context, loading by name
// and the pin list. The run engine is in block_run.cpp.
#include "drawing/block_document.h"

#include "database/string_list.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "foundation/general_utils.h"
#include "foundation/translation.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "script/driver_object.h"

namespace drawing {

namespace {

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

BlockDocument::BlockDocument(TLVarObj* owner, platform::Component* form)
    : platform::Component(form),
      Owner(owner),
      view_(std::make_unique<TObjv>(nullptr)),
      driver_(std::make_unique<script::TLCustomDriver>()),
      vectors_(&view_->ListaVetores) {
    // What the editor's view is set to: a 640 x 480 white page with a
    // 10 x 10 grid, vector editing on.
    view_->Largura = 640;
    view_->Altura = 480;
    view_->Color = platform::clWhite;
    view_->SetGradeX(10);
    view_->SetGradeY(10);
    view_->ModoVetorial = true;
}

BlockDocument::~BlockDocument() { freeContainers(); }

void BlockDocument::freeContainers() {
    delete Containers;
    Containers = nullptr;
}

bool BlockDocument::LoadByName(std::string name, bool force) {
    if (name.rfind(kNewDocumentName, 0) == 0) {
        Name = name;
        Caption = "Editor - " + Name;
        return true;
    }
    if (!force && name == Name) return false;
    name = platform::upperText(name);
    if (const std::size_t bracket = name.find('['); bracket != std::string::npos) name.resize(bracket);
    const bool stored = !name.empty() && name[0] == '@';
    if (!stored && platform::folderPart(name).empty()) name = Folder + name;
    if (!endsWith(name, kBlockDocumentExtension)) name += kBlockDocumentExtension;
    bool read = true;
    if (stored) {
        std::int64_t start = -1, size = -1, dataLength = -1, dataPosition = -1;
        if (Owner) Owner->FindStoredProgram(name, start, size, dataLength, dataPosition);
        if (Owner && dataLength >= 0)
            read = view_->LeVetores(-1, Owner->BlockProgramStore.data() + dataPosition, dataLength);
        else
            view_->LimpaVetores();
    } else if (platform::fileExists(platform::resolvePath(name))) {
        read = view_->LeArquivoVetores(name);
    } else {
        // A missing file opens an empty document under that name.
        view_->LimpaVetores();
    }
    if (!read) {
        // The emptied view is not that file's: a save asks for a name
        // rather than write nothing over the file.
        foundation::ShowWarning(name + ": " +
                                foundation::TranslatePair("AVISO: Arquivo corrompido", "WARNING: Corrupted file"));
        Name = kNewDocumentName;
        Caption = "Editor - " + Name;
        return true;
    }
    Name = platform::upperText(platform::fileNamePart(name));
    Caption = "Editor - " + Name;
    return true;
}

std::string BlockDocument::GetPinList() {
    database::TStringList names;
    for (std::int32_t i = 0; i < count(); ++i) {
        const TObjvVetorial& v = *object(i);
        if (v.tipo != kBlockKind || (v.subTipo != 1 && v.subTipo != 2) || v.texto2.str() != "GERAL") continue;
        const std::string text = ExtraDe(v);
        if (names.IndexOf(text) < 0) names.Add(text);
    }
    if (names.Empty()) return {};
    std::string list;
    for (int k = 0; k < names.Count(); ++k) list += (k ? "," : "") + names[k];
    return "[" + list + ";" + list + "]";
}

std::string BlockDocument::GetVarText(const std::string& name) const { return driver_->GetVarText(name); }

void BlockDocument::SetVarText(const std::string& name, const std::string& text) { driver_->SetVarText(name, text); }

std::int32_t BlockDocument::BlockRunIndex(const void* block) const {
    return block ? static_cast<const TObjvVetorial*>(block)->indiceProprio : -1;
}

}  // namespace drawing
