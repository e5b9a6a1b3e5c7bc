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

// The text an output carries along its links. A number that is not a
// number goes as "NAN", the form the tolerant reading of the next input
// turns back into NaN (an SE fed a NaN runs its body, a LOOP stops).
std::string linkText(const script::TLCustomDriver& driver, const std::string& name) {
    const script::DriverVariable* v = driver.FindVar(name);
    if (!v) return {};
    if (v->isText) return driver.GetVarText(name);
    long double x;
    std::memcpy(&x, v->value, sizeof v->value);
    return std::isnan(x) ? "NAN" : foundation::FloatToStr(double(x));
}

}  // namespace

bool BlockDocument::isBlock(std::int32_t i) { return i >= 0 && i < count() && object(i)->tipo == kBlockKind; }

bool BlockDocument::isGoto(std::int32_t i) { return isBlock(i) && object(i)->subTipo == kBlockGoto; }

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
    return linkedPins(sourcesOf_, a);
}

std::int32_t BlockDocument::linkedPins(const std::vector<std::vector<PinLink>>& table, std::int32_t a) {
    if (a < 0 || std::size_t(a) >= table.size()) return 0;
    std::int32_t last = -1;
    for (const PinLink& e : table[std::size_t(a)]) last = std::max(last, e.pin);
    return last + 1;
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
    auto linksOf = [this](std::vector<std::vector<PinLink>>& table, std::int32_t b, std::size_t k) {
        return std::size_t(b) < table.size() && k < table[std::size_t(b)].size() ? &table[std::size_t(b)][k] : nullptr;
    };
    // Pins without links do nothing: the walks stop at the last linked pin
    // (a damaged file may claim any number of pins).
    const std::int32_t inputs = std::min(object(a)->entradas + 0, linkedPins(sourcesOf_, a));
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
    const std::int32_t outputs = std::min(object(a)->saidas + 0, linkedPins(targetsOf_, a));
    for (std::int32_t i = 0; i < outputs; ++i) {
        const std::string value = linkText(*driver_, BlockPinVariable(a, true, i));
        for (std::size_t k = 0; const PinLink* e = linksOf(targetsOf_, a, k); ++k)
            if (e->pin == i) driver_->SetVarText(BlockPinVariable(e->other.object, false, e->other.pin), value);
        for (std::size_t k = 0; const PinLink* e = linksOf(targetsOf_, a, k); ++k) {
            if (e->pin != i) continue;
            if (!computed(e->other.object)) ComputeBlock(e->other.object);
            if (Stop) return;
        }
    }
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
    for (std::int32_t i = 0; i < count(); ++i) {
        if (!isBlock(i) || !InsideContainer(i, c)) continue;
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
        if (!isBlock(i) || object(i)->indiceProprio != -1 || !InContainerScope(i, c)) continue;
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
