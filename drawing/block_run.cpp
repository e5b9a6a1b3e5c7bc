// The run engine of a block document: the order in which blocks compute,
// the values along the links, the container bodies and goto jumps.
//
// A block computes once per data-flow pass (its mark, marcaBloco, says so)
// after the blocks that feed its inputs; its outputs then go, as text, into
// the inputs they feed, and the fed blocks compute in turn. The scans take
// the blocks in the order of their positions on the page (the objects are
// sorted at the start of a run) and leave to the containers the blocks that
// lie inside them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "drawing/block_document.h"
#include "drawing/block_text.h"
#include "drawing/objv.h"
#include "foundation/pascal_format.h"
#include "script/driver_object.h"

namespace drawing {

namespace {

bool within(const platform::TRect& inner, const platform::TRect& outer) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

bool sameRect(const platform::TRect& a, const platform::TRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// The text an output carries along its links (the driver entry of the
// output, -1 when absent). A number that is not a number goes as "NAN", the
// form the tolerant reading of the next input turns back into NaN (an SE fed
// a NaN runs its body, a LOOP stops).
std::string linkText(const script::TLCustomDriver& driver, std::int32_t entry) {
    if (entry < 0) return {};
    const script::DriverVariable& v = driver.VarAt(entry);
    if (v.isText) return driver.VarTextAt(entry);
    const long double x = driver.VarNumberAt(entry);
    return std::isnan(x) ? "NAN" : foundation::FloatToStr(double(x));
}

}  // namespace

void BlockDocument::callHandler(std::int32_t acao, std::int32_t a) {
    if (!view_->OnDesenhaObjetoVetorial) return;
    std::int32_t erro = 0;
    view_->OnDesenhaObjetoVetorial(view_.get(), acao, object(a), nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
}

// ---------------------------------------------------------------- links

void BlockDocument::indexLinks() {
    const std::int32_t n = count();
    sourcesOf_.assign(std::size_t(n), {});
    targetsOf_.assign(std::size_t(n), {});
    auto valid = [n](std::int32_t i) { return i >= 0 && i < n; };
    for (std::int32_t k = 0; k < n; ++k) {
        const TObjvVetorial& l = *object(k);
        if (l.tipo != kLinkKind) continue;
        const BlockPin a{l.ligaObjetoA, l.ligaPinoA}, b{l.ligaObjetoB, l.ligaPinoB};
        // A link end naming no object feeds nothing and is fed by nothing.
        if (!valid(a.object) || !valid(b.object)) continue;
        // The order is that of a scan of the links for each pin: per link,
        // end B's side is looked at before end A's for the sources and after
        // it for the targets.
        if (l.ligaLadoB == 0) sourcesOf_[std::size_t(b.object)].push_back({b.pin, a});
        if (l.ligaLadoA == 0) sourcesOf_[std::size_t(a.object)].push_back({a.pin, b});
        if (l.ligaLadoA == 1) targetsOf_[std::size_t(a.object)].push_back({a.pin, b});
        if (l.ligaLadoB == 1) targetsOf_[std::size_t(b.object)].push_back({b.pin, a});
    }
    auto highest = [](const std::vector<std::vector<PinLink>>& table, std::vector<std::int32_t>& counts) {
        counts.assign(table.size(), 0);
        for (std::size_t k = 0; k < table.size(); ++k) {
            std::int32_t last = -1;
            for (const PinLink& e : table[k]) last = std::max(last, e.pin);
            counts[k] = last + 1;
        }
    };
    highest(sourcesOf_, linkedSources_);
    highest(targetsOf_, linkedTargets_);
    blockAt_.assign(std::size_t(n), 0);
    rectAt_.assign(std::size_t(n), {});
    for (std::int32_t k = 0; k < n; ++k) {
        if (!isBlock(k)) continue;
        blockAt_[std::size_t(k)] = 1;
        rectAt_[std::size_t(k)] = ObjectRect(k);
    }
    indexedCount_ = n;
}

void BlockDocument::LinkSources(std::int32_t a, std::int32_t p, std::vector<BlockPin>& list) {
    list.clear();
    // Outside a run the objects may have changed since the last look-up.
    if (!running_ || indexedCount_ != count()) indexLinks();
    if (a < 0 || a >= indexedCount_) return;
    for (const PinLink& e : sourcesOf_[std::size_t(a)])
        if (e.pin == p) list.push_back(e.other);
}

std::int32_t BlockDocument::LinkedInputPins(std::int32_t a) {
    if (!running_ || indexedCount_ != count()) indexLinks();
    return linkedPins(linkedSources_, a);
}

void BlockDocument::LinkTargets(std::int32_t a, std::int32_t p, std::vector<BlockPin>& list) {
    list.clear();
    if (!running_ || indexedCount_ != count()) indexLinks();
    if (a < 0 || a >= indexedCount_) return;
    for (const PinLink& e : targetsOf_[std::size_t(a)])
        if (e.pin == p) list.push_back(e.other);
}

// ---------------------------------------------------------------- one block

void BlockDocument::ComputeBlock(std::int32_t a) {
    const std::int32_t n = count();
    if (a < 0 || a >= n) return;
    // Outside a run the objects may have changed since the last look-up.
    if (indexedCount_ != n || (!running_ && depth_ == 0)) indexLinks();
    if (inProgress_.size() < std::size_t(n)) inProgress_.resize(std::size_t(n), 0);
    object(a)->indiceProprio = a;
    struct InProgress {
        BlockDocument& doc;
        std::size_t i;
        ~InProgress() {
            if (i < doc.inProgress_.size()) doc.inProgress_[i] = 0;
            --doc.depth_;
        }
    } guard{*this, std::size_t(a)};
    ++depth_;
    inProgress_[std::size_t(a)] = 1;
    auto computed = [this](std::int32_t b) {
        const TObjvVetorial* v = object(b);
        return !v || v->marcaBloco != 0;
    };
    // A source whose computation has started (further up this call chain) is
    // taken as satisfied: a feedback link does not recurse without end.
    auto waiting = [&](std::int32_t s) { return !computed(s) && !inProgress_[std::size_t(s)]; };
    // The look-ups are walked by position: a nested computation leaves them
    // in place unless the objects changed under it.
    auto linksOf = [](std::vector<std::vector<PinLink>>& table, std::int32_t b, std::size_t k) {
        return std::size_t(b) < table.size() && k < table[std::size_t(b)].size() ? &table[std::size_t(b)][k] : nullptr;
    };
    // Pins without links do nothing: the walks stop at the last linked pin
    // (a damaged file may claim any number of pins).
    const std::int32_t inputs = std::min(object(a)->entradas + 0, linkedPins(linkedSources_, a));
    for (std::int32_t i = 0; i < inputs; ++i) {
        for (std::size_t k = 0; const PinLink* e = linksOf(sourcesOf_, a, k); ++k) {
            if (e->pin != i) continue;
            if (waiting(e->other.object)) ComputeBlock(e->other.object);
            if (Stop) return;
        }
    }
    if (object(a)->marcaBloco == 0) {
        object(a)->marcaBloco = 1;
        callHandler(3, a);
    } else if (Stop) {
        return;
    }
    if (Stop || !object(a)) return;
    const std::int32_t outputs = std::min(object(a)->saidas + 0, linkedPins(linkedTargets_, a));
    for (std::int32_t i = 0; i < outputs; ++i) {
        const std::string text = linkText(*driver_, PinVar(a, true, i));
        const script::DriverTextValue value(text);  // read once for all the targets
        for (std::size_t k = 0; const PinLink* e = linksOf(targetsOf_, a, k); ++k)
            if (e->pin == i) driver_->SetVarTextAt(PinVarForWrite(e->other.object, false, e->other.pin), value);
        for (std::size_t k = 0; const PinLink* e = linksOf(targetsOf_, a, k); ++k) {
            if (e->pin != i) continue;
            if (!computed(e->other.object)) ComputeBlock(e->other.object);
            if (Stop) return;
        }
    }
}

// ---------------------------------------------------------------- pin variables

std::int32_t* BlockDocument::pinSlot(std::int32_t block, bool output, std::int32_t pin) {
    if (block < 0 || block >= count() || pin < 0 || pin >= kKeptPins) return nullptr;
    if (pinGeneration_ != driver_->Generation()) {
        // The variables were cleared: every entry kept is gone.
        pinSlots_.clear();
        pinGeneration_ = driver_->Generation();
    }
    const std::size_t at = pinSlotIndex(block, output, pin);
    if (pinSlots_.size() <= at) pinSlots_.resize(pinSlotIndex(block + 1, false, 0), -1);
    return &pinSlots_[at];
}

std::int32_t BlockDocument::lookUpPinVar(std::int32_t block, bool output, std::int32_t pin) {
    std::int32_t* slot = pinSlot(block, output, pin);
    if (!slot) return driver_->VarIndex(BlockPinVariable(block, output, pin));
    if (*slot >= 0) return *slot;
    // Entries are only appended: a name absent at this count is still absent.
    const std::int32_t variables = driver_->VarCount();
    if (*slot == -2 - variables) return -1;
    const std::int32_t entry = driver_->VarIndex(BlockPinVariable(block, output, pin));
    *slot = entry >= 0 ? entry : -2 - variables;
    return entry;
}

std::int32_t BlockDocument::addPinVar(std::int32_t block, bool output, std::int32_t pin) {
    const std::int32_t added = driver_->VarIndexForWrite(BlockPinVariable(block, output, pin));
    if (std::int32_t* slot = pinSlot(block, output, pin)) *slot = added;
    return added;
}

// ---------------------------------------------------------------- containers

platform::TRect BlockDocument::ObjectRect(std::int32_t i) {
    if (i < 0 || i >= count()) return {};
    const TObjvVetorial& v = *object(i);
    const TObjvPonto* p = PontosDe(v);
    if (!p || v.numPontos < 1) return {};
    const bool single = v.numPontos < 2 || (v.tipo == kBlockKind && v.subTipo == kBlockGoto);
    std::int32_t left = p[0].x, top = p[0].y;
    std::int32_t right = single ? p[0].x : p[1].x, bottom = single ? p[0].y : p[1].y;
    OrderRectCorners(left, top, right, bottom);
    return {left, top, right, bottom};
}

bool BlockDocument::InsideContainer(std::int32_t object, std::int32_t c) {
    if (c < 0) return false;
    const platform::TRect r = ObjectRect(object), container = ObjectRect(c);
    return !sameRect(r, container) && within(r, container);
}

bool BlockDocument::InContainerScope(std::int32_t object, std::int32_t c) {
    if (!Containers || Containers->count == 0) return true;
    const bool result = c >= 0 ? InsideContainer(object, c) : true;
    const platform::TRect r = ObjectRect(object);
    const platform::TRect own = c >= 0 ? ObjectRect(c) : platform::TRect{};
    for (std::int32_t k = 0; k < Containers->count; ++k) {
        const BlockContainer& e = *Containers->Item<BlockContainer>(k);
        const platform::TRect entry{e.left, e.top, e.right, e.bottom};
        if (sameRect(entry, r)) continue;  // the object itself
        if (c >= 0 && (e.object == c || sameRect(entry, own) || !within(entry, own))) continue;
        if (within(r, entry)) return false;  // it belongs to a nested container
    }
    return result;
}

void BlockDocument::ResetContainerBody(std::int32_t c) {
    if (c < 0) return;  // no block lies inside "no container"
    // InsideContainer for every block, the container's rectangle taken once
    // (during a run from the run's look-ups).
    const bool kept = runIndexed();
    const platform::TRect container =
        kept && c < indexedCount_ && blockAt_[std::size_t(c)] ? rectAt_[std::size_t(c)] : ObjectRect(c);
    for (std::int32_t i = 0; i < count(); ++i) {
        if (kept ? !blockAt_[std::size_t(i)] : !isBlock(i)) continue;
        const platform::TRect r = kept ? rectAt_[std::size_t(i)] : ObjectRect(i);
        if (sameRect(r, container) || !within(r, container)) continue;
        object(i)->marcaBloco = 0;
        object(i)->indiceProprio = -1;
    }
}

std::int32_t BlockDocument::GotoTarget(std::int32_t g) {
    const TObjvVetorial& v = *object(g);
    const TObjvPonto* p = PontosDe(v);
    const std::int32_t n = count();
    for (std::int32_t i = 0; i < n; ++i) object(i)->marcaBloco = 0;
    // A goto without points leads nowhere: the run (or the body) finishes.
    if (!p || v.numPontos < 1) return n;
    const TObjvPonto end = p[v.numPontos - 1];
    std::int32_t target = n;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!isBlock(i) || isGoto(i)) continue;
        const platform::TRect r = view_->RetanguloDoVetor(i);
        if (r.Right >= end.x && r.Bottom >= end.y) {
            target = i;
            break;
        }
    }
    return target == -1 || target == g ? g + 1 : target;
}

// The scan of one level: c = -1 the top level, else container c's body.
// Blocks not yet reached (run index -1) that belong to the level compute in
// list order. A goto moves the scan to its target, which computes first; a
// jump that leads out of a body (or to the end) is handed to the enclosing
// level in JumpTarget, which goes on from there. The top level ends after an
// exit block; bodies finish their scan.
void BlockDocument::scanLevel(std::int32_t c) {
    const bool top = c < 0;
    auto inScope = [&](std::int32_t i) { return i >= 0 && i < count() && (top || InContainerScope(i, c)); };
    for (std::int32_t i = 0; i < count(); ++i) {
        const bool block = runIndexed() ? blockAt_[std::size_t(i)] != 0 : isBlock(i);
        if (!block || object(i)->indiceProprio != -1 || !InContainerScope(i, c)) continue;
        std::int32_t position = i;
        for (;;) {
            if (isGoto(position)) {
                position = GotoTarget(position);
                if (!inScope(position)) {
                    JumpTarget = position;
                    return;
                }
            }
            ComputeBlock(position);
            if (JumpTarget == -1) break;
            // A jump out of a nested body lands here.
            position = JumpTarget;
            JumpTarget = -1;
            if (!inScope(position)) {
                if (top) return;  // to the end
                JumpTarget = position;
                return;
            }
        }
        if (top && Stop) return;
        i = position;
    }
}

void BlockDocument::RunContainerBody(std::int32_t c) { scanLevel(c); }

void BlockDocument::RunDocument() {
    struct Running {
        bool& flag;
        bool before;
        ~Running() { flag = before; }
    } running{running_, running_};
    running_ = true;
    PrepareRun();
    inProgress_.assign(std::size_t(count()), 0);
    indexLinks();
    scanLevel(-1);
    JumpTarget = -1;
    if (Debug && Showing()) DebugRepaint();
}

void BlockDocument::PrepareRun() {
    JumpTarget = -1;
    Stop = false;
    view_->OrdenaVetores();
    freeContainers();
    const std::int32_t n = count();
    for (std::int32_t i = 0; i < n; ++i) {
        TObjvVetorial& v = *object(i);
        v.alimenta = 0;
        v.marcaBloco = 0;
        v.indiceProprio = -1;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t fed = object(i)->ligaObjetoA;
        if (fed >= 0 && fed < n) object(fed)->alimenta = 1;
        if (!isBlock(i)) continue;
        const std::int32_t kind = object(i)->subTipo;
        if (kind != kBlockSE && kind != kBlockLoop) continue;
        if (!Containers) {
            Containers = new foundation::TIMem32("lvarobj");
            Containers->elementSize = sizeof(BlockContainer);
            Containers->growthStep = 5;
        }
        const platform::TRect r = ObjectRect(i);
        Containers->SetCount(Containers->count + 1);
        *Containers->Item<BlockContainer>(Containers->count - 1) = {r.Left, r.Top, r.Right, r.Bottom, i};
    }
}

}  // namespace drawing
