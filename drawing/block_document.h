#pragma once
// BlockDocument: one open block-program document without a window. It holds
// what the block-program editor gives the run engine: an object view that is
// never shown (its vector objects are the blocks, kind 7, and the links,
// kind 5), its own driver context, the document's name and folder, the jump
// target and stop flag of a run, the container list, the Debug switch and
// its owner TLVarObj. The editor form holds one and overrides the few
// window hooks below; everything else runs headless.
//
// The run engine (block_run.cpp) decides the order in which blocks compute,
// copies every output along its links as text, runs the bodies of the SE and
// LOOP containers and follows goto blocks; each block's own work is the
// owner's block handler (block_handler.cpp), reached through the view's
// OnDesenhaObjetoVetorial event.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawing/block_program_link.h"
#include "drawing/objv_records.h"
#include "foundation/memory_list.h"
#include "platform/ui/component.h"
#include "platform/canvas/geometry.h"
#include "script/driver_object.h"

namespace database {
class TStringList;
}

namespace platform {
class TBitmap;
}
namespace controls {
class CommandBrowserSeam;
}

namespace drawing {

class TObjv;
class TLVarObj;

// Vector-object kinds and the block kinds the engine itself looks at.
inline constexpr std::int32_t kLinkKind = 5;
inline constexpr std::int32_t kBlockKind = 7;
inline constexpr std::int32_t kBlockSE = 7;
inline constexpr std::int32_t kBlockLoop = 8;
inline constexpr std::int32_t kBlockGoto = 177;
// The file extension of block-program documents and the name of new ones.
inline constexpr const char* kBlockDocumentExtension = ".LVAROBJ";
inline constexpr const char* kNewDocumentName = "<NOVO>";

// One end of a link as the engine's look-ups give it.
struct BlockPin {
    std::int32_t object = -1;
    std::int32_t pin = 0;
    friend bool operator==(const BlockPin&, const BlockPin&) = default;
};

// An entry of the container list (20 bytes, as the list stores it).
struct BlockContainer {
    std::int32_t left, top, right, bottom;
    std::int32_t object;
};
static_assert(sizeof(BlockContainer) == 20);

class BlockDocument : public platform::Component, public BlockProgramLink {
public:
    // `form`: the editor form that holds the document (its component owner).
    explicit BlockDocument(TLVarObj* owner = nullptr, platform::Component* form = nullptr);
    ~BlockDocument() override;
    BlockDocument(const BlockDocument&) = delete;
    BlockDocument& operator=(const BlockDocument&) = delete;

    TObjv& View() { return *view_; }
    script::TLCustomDriver& Driver() { return *driver_; }

    // ---- what the editor form keeps ----
    std::int32_t JumpTarget = -1;   // -1: none
    bool Stop = false;              // set by an exit block
    TLVarObj* Owner = nullptr;
    // Upper-case file part with ".LVAROBJ", "<NOVO>" and a number, or "@" and
    // a name for a document kept in the owner's store.
    std::string Name;
    std::string Folder;             // with its trailing separator
    const database::TStringList* Palette = nullptr;  // the owner's Lista, not owned
    bool Debug = true;              // the editor's Debug item starts checked
    std::string Caption = "Editor";
    foundation::TIMem32* Containers = nullptr;  // "lvarobj", rebuilt by every run
    // What the editor form lends the block drawing: its command browser
    // (command group icons) and the picture of tag commands; not owned.
    controls::CommandBrowserSeam* Browser = nullptr;
    const platform::TBitmap* TagPicture = nullptr;
    // While the document is printed: the print zoom as a factor. Text sizes
    // are pixels at 96 dpi whatever the device, so the captions follow the
    // printed blocks by this factor instead of the device's resolution.
    double PrintFontScale = 1.0;

    // Loads a document by name (see block_document.cpp); false when the name
    // is the current one and force is off, or when nothing was loaded.
    bool LoadByName(std::string name, bool force);
    // "[" + variables + ";" + variables + "]" of the number and text variable
    // blocks (every variable is an input and an output of a sub-program
    // block); "" without variable blocks.
    std::string GetPinList();

    // ---- the run engine (block_run.cpp) ----
    // The ends linked to input (LinkSources) or output (LinkTargets) pin p of
    // object a, in the order of the links; ends naming no object are left out.
    void LinkSources(std::int32_t a, std::int32_t p, std::vector<BlockPin>& list);
    void LinkTargets(std::int32_t a, std::int32_t p, std::vector<BlockPin>& list);
    // One past the highest input pin of object a anything is linked to (0:
    // none): a damaged file's pin count may be far larger.
    std::int32_t LinkedInputPins(std::int32_t a);
    void ComputeBlock(std::int32_t a);
    // The rectangle the engine gives an object: points 0 and 1 with ordered
    // corners (a goto: point 0 twice).
    platform::TRect ObjectRect(std::int32_t i);
    bool InsideContainer(std::int32_t object, std::int32_t c);
    // Whether the object belongs to container c's own body (c = -1: the top
    // level), not to a container nested in it.
    bool InContainerScope(std::int32_t object, std::int32_t c);
    void ResetContainerBody(std::int32_t c);
    void RunContainerBody(std::int32_t c);
    std::int32_t GotoTarget(std::int32_t g);
    void RunDocument();
    // What a run does first: jump target and stop flag cleared, the objects
    // sorted, the container list rebuilt, the fed flags set and the marks
    // and run indices reset.
    void PrepareRun();
    // A run of this document is in progress (a sub-program block naming a
    // running document is refused).
    bool Running() const { return running_; }
    // The driver entry (TLCustomDriver::VarAt) of the pin variable of
    // `block` (its input or output `pin`, named as BlockPinVariable names
    // it); -1 when the variable is absent. A name is looked up once and its
    // entry kept until the driver's variables are cleared, so that the steps
    // of a run look up no names.
    std::int32_t PinVar(std::int32_t block, bool output, std::int32_t pin) {
        const std::size_t at = pinSlotIndex(block, output, pin);
        if (block >= 0 && std::uint32_t(pin) < kKeptPins && at < pinSlots_.size() &&
            pinGeneration_ == driver_->Generation())
            if (const std::int32_t entry = pinSlots_[at]; entry >= 0) return entry;
        return lookUpPinVar(block, output, pin);
    }
    // The same, adding the variable (empty) when absent.
    std::int32_t PinVarForWrite(std::int32_t block, bool output, std::int32_t pin) {
        if (const std::int32_t entry = PinVar(block, output, pin); entry >= 0) return entry;
        return addPinVar(block, output, pin);
    }

    // ---- BlockProgramLink ----
    std::string GetVarText(const std::string& name) const override;
    void SetVarText(const std::string& name, const std::string& text) override;
    std::int32_t BlockRunIndex(const void* block) const override;

    // ---- window hooks, overridden by the editor form ----
    virtual void Show() {}
    virtual bool Showing() const { return false; }
    // After a run with Debug on and the form showing: one repaint that shows
    // the values on the links.
    virtual void DebugRepaint() {}

private:
    // Object i of the view (nullptr outside 0..count-1) and the count.
    TObjvVetorial* object(std::int32_t i) {
        foundation::TIMem32* list = *vectors_;
        return list && i >= 0 && i < list->count ? list->Item<TObjvVetorial>(i) : nullptr;
    }
    std::int32_t count() const { return *vectors_ ? (*vectors_)->count : 0; }
    bool isBlock(std::int32_t i) {
        const TObjvVetorial* v = object(i);
        return v && v->tipo == kBlockKind;
    }
    bool isGoto(std::int32_t i) {
        const TObjvVetorial* v = object(i);
        return v && v->tipo == kBlockKind && v->subTipo == kBlockGoto;
    }
    void indexLinks();
    void callHandler(std::int32_t acao, std::int32_t a);
    // One scan of a level (c = -1 the top level): see block_run.cpp.
    void scanLevel(std::int32_t c);
    void freeContainers();

    std::unique_ptr<TObjv> view_;
    std::unique_ptr<script::TLCustomDriver> driver_;
    foundation::TIMem32* const* vectors_;  // the view's vector list field
    bool running_ = false;
    // Link look-ups, built per run from the link list in its order.
    struct PinLink {
        std::int32_t pin;
        BlockPin other;
    };
    std::vector<std::vector<PinLink>> sourcesOf_, targetsOf_;
    // Per object, one past the highest pin the table links (0: none), kept
    // with the tables.
    std::vector<std::int32_t> linkedSources_, linkedTargets_;
    static std::int32_t linkedPins(const std::vector<std::int32_t>& counts, std::int32_t a) {
        return std::size_t(a) < counts.size() ? counts[std::size_t(a)] : 0;
    }
    std::int32_t indexedCount_ = -1;
    // Taken with the link look-ups, for the scans of a run (which then read
    // no object that is not a block): per object 1 for a block, else 0, and
    // the blocks' rectangles (ObjectRect).
    std::vector<std::uint8_t> blockAt_;
    std::vector<platform::TRect> rectAt_;
    bool runIndexed() { return running_ && indexedCount_ == count(); }
    std::int32_t depth_ = 0;  // ComputeBlock calls in progress
    // Blocks whose ComputeBlock has started and not returned: a feedback
    // loop finds them satisfied instead of recursing without end.
    std::vector<std::uint8_t> inProgress_;
    // The kept pin entries, the inputs and then the outputs of a block on
    // one cache line (pinSlotIndex): the entry; -1 not looked up yet; -2 - c
    // absent when the driver held c variables. Valid for one driver
    // generation. Pins past kKeptPins (a damaged file's claims, a command
    // with many arguments) are looked up by name each time.
    static constexpr std::int32_t kKeptPins = 8;
    static std::size_t pinSlotIndex(std::int32_t block, bool output, std::int32_t pin) {
        return std::size_t(block) * (2 * kKeptPins) + (output ? kKeptPins : 0) + std::size_t(pin);
    }
    std::vector<std::int32_t> pinSlots_;
    std::uint32_t pinGeneration_ = 0;
    std::int32_t* pinSlot(std::int32_t block, bool output, std::int32_t pin);
    std::int32_t lookUpPinVar(std::int32_t block, bool output, std::int32_t pin);
    std::int32_t addPinVar(std::int32_t block, bool output, std::int32_t pin);
};

}  // namespace drawing
