// The object view's mouse and keys: selecting, moving, resizing and adding
// page objects; drawing vector objects point by point, wiring block pins with
// links, dragging and resizing vector selections, inserting and deleting
// space; the double-click with the attribute dialog; Delete and the arrows.
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "drawing/objv.h"
#include "drawing/objv_attributes.h"
#include "drawing/objv_cursors.h"
#include "drawing/objv_geometry.h"
#include "drawing/objv_vector_draw.h"
#include "foundation/round_int32.h"
#include "foundation/tolerant_number.h"
#include "platform/ui/screen_cursors.h"
#include "platform/ui/ui_service.h"

namespace drawing {

using platform::TRect;

namespace {

// The platform's standard cursors.
constexpr std::int32_t crDefault = 0, crCross = -3, crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8,
                       crSizeWE = -9;
// The hand over an object: the report preview fills its slot.
constexpr std::int32_t crMao = 5;

// The page object under (x, y), -1 for none; a damaged object list that makes
// the hit test throw counts as none, so a gesture never ends in an exception.
std::int32_t objetoSobAoMenos(TObjv& view, std::int32_t x, std::int32_t y) {
    // Callers read AchouBordaX and AchouBordaY right after this call, so nothing may run between
    // the hit test and those reads.
    try {
        return view.AchaObjeto(x, y);
    } catch (...) {
        return -1;
    }
}

// ModoArraste of the page-object hit test's edge codes; 0 for none.
std::int32_t modoDasBordas(std::int32_t h, std::int32_t v) {
    // Maps the edge pair (h, v) to a drag mode: for example (1, 0) gives 1, (0, 1) gives 2 and (2,
    // 2) gives 7. The pair (0, 0) means no edge and gives 0, and so does any pair outside 0..2.
    static const std::int32_t tabela[3][3] = {{0, 2, 4}, {1, 5, 8}, {3, 6, 7}};
    if (h < 0 || h > 2 || v < 0 || v > 2) return 0;
    return tabela[h][v];
}

// Maps page drag modes (from modoDasBordas), not vector handle codes, to cursors: modes 1 and 3
// share the horizontal arrow, 2 and 4 the vertical one, and mode 0 or an unknown mode gives the
// default cursor.
std::int32_t cursorDoModo(std::int32_t m) {
    switch (m) {
        case 1: case 3: return crSizeWE;
        case 2: case 4: return crSizeNS;
        case 5: case 7: return crSizeNWSE;
        case 6: case 8: return crSizeNESW;
        default: return crDefault;
    }
}

// These kinds are finished by the second press (MouseDownVetor sends them to TerminaObjeto). Kind
// 7 with subtype 177 is excluded because it is built point by point, as polilinha shows.
bool doisPontos(const TObjvVetorial& v) {
    switch (v.tipo) {
        case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 17: case 18: case 27: case 102: case 105:
            return !(v.tipo == 7 && v.subTipo == 177);
        default: return false;
    }
}

// These kinds take a new vertex on a press with a button other than left or right when the object
// is current.
bool polilinha(const TObjvVetorial& v) {
    return v.tipo == 100 || v.tipo == 101 || v.tipo == 117 ||
           (v.tipo == 1 && (v.subTipo == 1 || v.subTipo == 5 || v.subTipo == 171)) ||
           (v.tipo == 5 && v.subTipo == 5) || (v.tipo == 7 && v.subTipo == 177);
}

// The points of an object that a resize maps and a band selection counts.
std::int32_t pontosDeForma(const TObjvVetorial& v) {
    // Kinds 3 and 4 leave their last point out of the count, and kind 27 counts at most its first
    // two points. An object with no points gives 0, never a negative count.
    if (v.tipo == 3 || v.tipo == 4) return std::max(0, v.numPontos - 1);
    if (v.tipo == 27) return std::min(std::int32_t{v.numPontos}, 2);
    return v.numPontos;
}

// Maps v linearly from [velhoMin, velhoMax] to [novoMin, novoMax]. For example, v = 15 with an old
// range of 10..20 and a new range of 0..40 gives a step of 5 * 40 / 10 = 20, so the result is 20.
// An empty old range gives novoMin.
std::int32_t mapeia(std::int32_t v, std::int32_t velhoMin, std::int32_t velhoMax, std::int32_t novoMin,
                    std::int32_t novoMax) {
    if (velhoMax == velhoMin) return novoMin;
    // Differences of far-apart coordinates do not fit 32 bits, nor may the
    // result: it stops at the range's end.
    const double passo = (double(v) - velhoMin) * (double(novoMax) - novoMin) / (double(velhoMax) - velhoMin);
    // The step is bounded to ±1e15 before rounding, so the 64-bit sum cannot overflow; the result
    // is then clamped to the 32-bit range.
    return std::int32_t(std::clamp<std::int64_t>(
        novoMin + foundation::RoundHalfEven(std::clamp(passo, -1e15, 1e15)), INT32_MIN, INT32_MAX));
}

// Turns Qt keys into the numeric codes that KeyDown tests: 46 for Delete and 37 to 40 for left,
// up, right and down. Every other key gives 0.
int teclaVirtual(int qt) {
    switch (qt) {
        case Qt::Key_Delete: return 46;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- Qt events

void TObjv::mousePressEvent(QMouseEvent* e) {
    // The position is in viewport pixels, rounded to whole numbers; MouseDown converts it to page
    // units.
    const QPoint p = e->position().toPoint();
    MouseDown(e->button(), e->modifiers(), p.x(), p.y());
}

void TObjv::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    MouseMove(e->modifiers(), p.x(), p.y());
}

void TObjv::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    MouseUp(e->button(), e->modifiers(), p.x(), p.y());
}

// The window system sends a double-click instead of the second press: the
// double-click runs, then that press.
void TObjv::mouseDoubleClickEvent(QMouseEvent* e) {
    DblClick();
    const QPoint p = e->position().toPoint();
    // When DblClick has set IgnoraProximoClique (in vector mode), MouseDownVetor swallows this
    // press.
    MouseDown(e->button(), e->modifiers(), p.x(), p.y());
}

void TObjv::keyPressEvent(QKeyEvent* e) {
    int key = teclaVirtual(e->key());
    // Unmapped keys keep the scroll area's own handling.
    if (key == 0) return QAbstractScrollArea::keyPressEvent(e);
    // KeyDown takes the key by reference, but it receives a local copy here, so a change the
    // OnKeyDown handler makes to it is not read back.
    KeyDown(key, e->modifiers());
}

void TObjv::SetCursor(std::int32_t c) {
    // The last code is cached so that the many calls made during mouse moves do not set the same
    // cursor again and again.
    if (c == cursor_) return;
    cursor_ = c;
    switch (c) {
        case crDefault: viewport()->unsetCursor(); return;
        case crCross: viewport()->setCursor(Qt::CrossCursor); return;
        case crSizeNESW: viewport()->setCursor(Qt::SizeBDiagCursor); return;
        case crSizeNS: viewport()->setCursor(Qt::SizeVerCursor); return;
        case crSizeNWSE: viewport()->setCursor(Qt::SizeFDiagCursor); return;
        case crSizeWE: viewport()->setCursor(Qt::SizeHorCursor); return;
        default: break;
    }
    // The hand falls back to Qt's pointing hand when no screen cursor is registered under its
    // code; any other code goes to platform::ScreenCursor.
    if (c == crMao && !platform::HasScreenCursor(crMao)) viewport()->setCursor(Qt::PointingHandCursor);
    else viewport()->setCursor(platform::ScreenCursor(c));
}

// ---------------------------------------------------------------- common

void TObjv::MouseDown(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t X, std::int32_t Y) {
    // Each coordinate is converted on its own. OnMouseDown hears every press in page units, even
    // presses that the Shift+Ctrl check below then ignores.
    const std::int32_t x = TelaParaPagina(X), y = TelaParaPagina(Y);
    if (OnMouseDown) OnMouseDown(this, botao, shift, x, y);
    // A press with both Shift and Ctrl held does nothing in the view.
    if ((shift & Qt::ShiftModifier) && (shift & Qt::ControlModifier)) return;
    if (ModoVetorial) MouseDownVetor(botao, shift, x, y);
    else MouseDownPagina(botao, shift, x, y);
}

void TObjv::MouseMove(Qt::KeyboardModifiers shift, std::int32_t X, std::int32_t Y) {
    const std::int32_t x = TelaParaPagina(X), y = TelaParaPagina(Y);
    if (ModoVetorial) MouseMoveVetor(shift, x, y);
    else MouseMovePagina(shift, x, y);
}

void TObjv::MouseUp(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t X, std::int32_t Y) {
    const std::int32_t x = TelaParaPagina(X), y = TelaParaPagina(Y);
    // The owner hears of the release also when handling it failed.
    struct Depois {
        TObjv* v;
        Qt::MouseButton b;
        Qt::KeyboardModifiers s;
        std::int32_t x, y;
        ~Depois() {
            if (v->OnMouseUp) v->OnMouseUp(v, b, s, x, y);
        }
    } depois{this, botao, shift, x, y};
    // The destructor of depois runs after either handler returns or throws, so OnMouseUp comes
    // after the view has finished its own release handling.
    if (ModoVetorial) MouseUpVetor(shift, x, y);
    else MouseUpPagina(x, y);
}

bool TObjv::CancelaGesto(std::int32_t x, std::int32_t y) {
    // cancelamouse is a one-shot request: it is cleared here, and then every gesture flag is
    // dropped.
    if (!cancelamouse) return false;
    cancelamouse = false;
    Faixa = adicionando_ = redimensionando_ = movendo_ = false;
    EditandoObjeto = false;
    // The frame stays on the screen until the next repaint.
    arrasteVisivel_ = linhaVisivel_ = false;
    // The return value of the hit test is not kept.
    if (ModoVetorial) AchaVetor(x, y);
    else {
        objetoSobAoMenos(*this, x, y);
    }
    // true tells the move handlers to skip any dragging and only report the move to OnMouseMove.
    return true;
}

void TObjv::MostraMoldura() {
    ContornoInvertido(RetArraste);
    // These flags tell the code that runs later that the frame is on the screen and that the drag
    // resizes it.
    arrasteVisivel_ = true;
    arrasteRedimensiona_ = true;
}

void TObjv::RepintaModo(std::int32_t modo) {
    // The guard puts ModoRedesenho back to 0 even when Renderiza throws, so a later repaint does
    // not inherit the special mode.
    struct Neutro {
        TObjv* v;
        ~Neutro() { v->ModoRedesenho = 0; }
    } neutro{this};
    ModoRedesenho = modo;
    ObjetoRedesenho = -1;
    Renderiza();
}

// ---------------------------------------------------------------- page objects

bool TObjv::DentroDeOutro(std::int32_t i) {
    // Page objects are numbered from 1 to numObjs_. The test needs strict containment on the same
    // page: o = (10, 10, 20, 20) lies inside f = (0, 0, 30, 30), but not inside f = (10, 0, 30,
    // 30), because the two share a left edge.
    if (i < 1 || i > numObjs_) return false;
    const TObjvObjeto o = *ObjetoPorIndice(i);
    for (std::int32_t k = 1; k <= numObjs_; ++k) {
        if (k == i) continue;
        const TObjvObjeto& f = *ObjetoPorIndice(k);
        if (f.pagina != o.pagina) continue;
        if (f.x1 < o.x1 && o.x2 < f.x2 && f.y1 < o.y1 && o.y2 < f.y2) return true;
    }
    return false;
}

// Copies the object's fields into locals that the handler may change by reference, then writes
// them back. The numeric fields are narrowed to 16 bits, and a null data pointer is stored as
// guest address 0.
void TObjv::ChamaOnAdiciona(std::int32_t i) {
    if (!OnAdiciona) return;
    TObjvObjeto* o = ObjetoPorIndice(i);
    std::int32_t t = o->tipo, borda = o->borda;
    TColor cf = o->corFrente, cb = o->corFundo;
    std::string texto = o->texto.str(), titulo = o->titulo.str();
    char* dados = static_cast<char*>(platform::hostPointer(o->dados));
    std::int32_t a = o->x1, b = o->y1, c = o->x2, d = o->y2;
    OnAdiciona(this, i, t, cf, cb, borda, texto, titulo, dados, a, b, c, d);
    o = ObjetoPorIndice(i);  // the handler may have grown the list
    o->tipo = std::int16_t(t);
    o->borda = std::int16_t(borda);
    o->corFrente = cf, o->corFundo = cb;
    o->texto.set(texto);
    o->titulo.set(titulo);
    o->dados = dados ? platform::guestAddress(dados) : 0;
    o->x1 = a, o->y1 = b, o->x2 = c, o->y2 = d;
}

void TObjv::MouseDownPagina(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y) {
    // OnAntesFocou hears the hit, -1 included, before anything changes.
    std::int32_t hit = objetoSobAoMenos(*this, x, y);
    if (OnAntesFocou) OnAntesFocou(this, hit);
    // Ctrl held at the press keeps the proportions for the whole gesture.
    MantemProporcao = (shift & Qt::ControlModifier) != 0;
    if (hit < 0) {
        // On an empty place, the press clears the mark and the block, then opens a grid-snapped
        // frame for a new object or for a band. Mode 7 is modoDasBordas(2, 2), so the frame is
        // dragged by one corner.
        Marca(0);
        SetBloco(0);
        EditandoObjeto = Adiciona;
        if (Adiciona) adicionando_ = true;
        else Faixa = true;
        const std::int32_t sx = AjustaGradeX(x), sy = AjustaGradeY(y);
        IniciaArraste({sx, sy, sx, sy}, 0, 0);
        ModoArraste = 7;
        MostraMoldura();
        return;
    }
    const bool borda = AchouBordaX != 0 || AchouBordaY != 0;
    // A press on an edge resizes only the marked object when there is no block. When there is a
    // block, it resizes the block's whole rectangle, and only when the press lies within 7 units
    // of that rectangle's border.
    if (borda && ((hit == marcado_ && Bloco() == 0) || Bloco() > 0)) {
        if (botao == Qt::RightButton) return;
        TRect r;
        if (Bloco() == 0) {
            const TObjvObjeto& o = *ObjetoPorIndice(hit);
            r = NaVista(o);
        } else {
            r = RetanguloBloco();
            if (!PontoNaBorda(r, {x, y})) return;
        }
        redimensionando_ = true;
        EditandoObjeto = true;
        // The rectangle at the start is kept so that the release can repaint the union of the old
        // and the new place.
        retGuardado_ = r;
        ModoArraste = modoDasBordas(AchouBordaX, AchouBordaY);
        IniciaArraste(r, 0, 0);
        MostraMoldura();
        return;
    }
    // Shift or Ctrl adds the object to the selection; a plain press marks it alone.
    if (shift & (Qt::ShiftModifier | Qt::ControlModifier)) SelecionaMaisEsteObjeto(hit);
    else Marca(hit);
    if (OnFocou) OnFocou(this, hit);
    const TObjvObjeto& o = *ObjetoPorIndice(marcado_);
    RetArraste = NaVista(o);
    retGuardado_ = RetArraste;
    movendo_ = true;
    EditandoObjeto = true;
    // The offset of the press from the rectangle's top left lets the outline follow the grab
    // point: a left edge at 100 and a press at 130 give 30. It is computed in 64 bits and clamped.
    IniciaArraste(RetArraste, foundation::Clamp32(std::int64_t{x} - RetArraste.Left),
                  foundation::Clamp32(std::int64_t{y} - RetArraste.Top));
}

void TObjv::MouseMovePagina(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y) {
    if (CancelaGesto(x, y)) {
        if (OnMouseMove) OnMouseMove(this, shift, x, y);
        return;
    }
    // Band, add and resize reshape the outline by ModoArraste; a move shifts the outlines instead.
    if (Faixa || adicionando_ || redimensionando_) RedimensionaContorno(ModoArraste, x, y);
    else if (movendo_) MoveContornos(x, y);
    std::int32_t hit = objetoSobAoMenos(*this, x, y);
    if (OnAntesFocou) OnAntesFocou(this, hit);
    if (Bloco() > 0) {
        // With a block, an edge of any object under the pointer shows a resize cursor and
        // everything else shows the cross. Without a block, only the marked object's edges do, and
        // its body gives mode 0, which is the default cursor.
        const std::int32_t m = hit >= 1 ? modoDasBordas(AchouBordaX, AchouBordaY) : 0;
        SetCursor(m == 0 ? crCross : cursorDoModo(m));
    } else if (hit >= 1 && hit == marcado_) {
        SetCursor(cursorDoModo(modoDasBordas(AchouBordaX, AchouBordaY)));
    } else {
        SetCursor(crDefault);
    }
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TObjv::MouseUpPagina(std::int32_t x, std::int32_t y) {
    // Whatever branch returns or throws, the gesture flags and the repaint mode end cleared.
    struct Fim {
        TObjv* v;
        ~Fim() {
            v->Faixa = v->adicionando_ = v->redimensionando_ = v->movendo_ = false;
            v->EditandoObjeto = false;
            v->ModoRedesenho = 0;
        }
    } fim{this};
    if (Faixa) {
        TerminaArraste();
        // Normalizing lets a band dragged up and left still have Left <= Right.
        RetArraste = RetArraste.normalized();
        SelecionaPorFaixa();
        if (Bloco() > 0) {
            for (std::int32_t k = 0; k < ListaBloco.count; ++k) mm(*ListaBloco.Item<std::int32_t>(k));
            if (OnFocou) OnFocou(this, 0);
        }
        return;
    }
    if (adicionando_) {
        TerminaArraste();
        TRect f = RetArraste.normalized();
        // A click with no drag makes a 110 by 40 object: a press at (50, 60) gives (50, 60, 160,
        // 100).
        if (f.Left == f.Right && f.Top == f.Bottom) f = {f.Left, f.Top, f.Left + 110, f.Top + 40};
        oAdiciona(f.Left, f.Top, f.Right, f.Bottom);
        const std::int32_t n = numObjs_;
        // oAdiciona appends, so the new object is the last one, number numObjs_; a negative
        // current page stores page 0.
        ObjetoPorIndice(n)->pagina = std::int16_t(PaginaAtual < 0 ? 0 : PaginaAtual);
        // The rectangle is grown by 3 so that the handles drawn around the object are repainted as
        // well.
        retGuardado_ = CresceRetangulo(f, 3);
        Marca(n);
        ChamaOnAdiciona(n);
        // A handler that moved or grew the object has its new place painted
        // too (with the handles around it).
        const TRect agora = CresceRetangulo(AreaDoObjeto(n), 3);
        const TRect area{std::min(retGuardado_.Left, agora.Left), std::min(retGuardado_.Top, agora.Top),
                         std::max(retGuardado_.Right, agora.Right), std::max(retGuardado_.Bottom, agora.Bottom)};
        if (OnFocou) OnFocou(this, marcado_);
        AreaRedesenho1 = area;
        const std::int32_t modo = DentroDeOutro(n) ? 0 : 1;
        RepintaModo(modo);
        AreaRedesenho1 = area;
        RepintaModo(modo);
        return;
    }
    if (redimensionando_) {
        TerminaArraste();
        const TRect f = RetArraste.normalized();
        if (Bloco() > 0) {
            // The block is resized by mapping each object's edges from the old absolute rectangle
            // into the new one, which is f moved to page units by (XEsquerda, YTopo). For example,
            // an old span of 100..200 and a new span of 100..300 send x = 150 to 200.
            const TRect velho = RetBloco;  // RetanguloBloco's union, absolute
            const TRect novo = DeslocaRetangulo(f, XEsquerda, YTopo);
            for (std::int32_t k = 0; k < ListaBloco.count; ++k) {
                TObjvObjeto& o = *ObjetoPorIndice(*ListaBloco.Item<std::int32_t>(k));
                o.x1 = mapeia(o.x1, velho.Left, velho.Right, novo.Left, novo.Right);
                o.x2 = mapeia(o.x2, velho.Left, velho.Right, novo.Left, novo.Right);
                o.y1 = mapeia(o.y1, velho.Top, velho.Bottom, novo.Top, novo.Bottom);
                o.y2 = mapeia(o.y2, velho.Top, velho.Bottom, novo.Top, novo.Bottom);
            }
        } else if (marcado_ >= 1 && marcado_ <= numObjs_) {
            PoeRetanguloObjeto(marcado_, f.Left, f.Top, f.Right, f.Bottom);
        }
        // The repaint area is the union of the start rectangle and the final one.
        const TRect g = retGuardado_.normalized();
        AreaRedesenho1 = {std::min(g.Left, f.Left), std::min(g.Top, f.Top), std::max(g.Right, f.Right),
                          std::max(g.Bottom, f.Bottom)};
        RepintaModo(DentroDeOutro(marcado_) ? 0 : 1);
        return;
    }
    if (movendo_) {
        // The last move is applied at the release point, so the final position counts even without
        // a move event before it.
        MoveContornos(x, y);
        const TRect f = RetArraste;
        TerminaArraste();
        if (marcado_ < 1 || marcado_ > numObjs_) return;
        AreaRedesenho1 = retGuardado_;
        AreaRedesenho2 = f;
        if (Bloco() > 0) {
            const TObjvObjeto& m = *ObjetoPorIndice(marcado_);
            // The shift is the marked object's new page position (its view position plus
            // XEsquerda) minus its stored x1. For example, f.Left = 40, XEsquerda = 100 and x1 =
            // 120 give dx = 20; each block member moves by that much.
            const std::int64_t dx = std::int64_t{f.Left} + XEsquerda - m.x1, dy = std::int64_t{f.Top} + YTopo - m.y1;
            for (std::int32_t k = 0; k < ListaBloco.count; ++k) {
                TObjvObjeto& o = *ObjetoPorIndice(*ListaBloco.Item<std::int32_t>(k));
                const TRect velho = NaVista(o);
                const TRect novo = DeslocaRetangulo(velho, dx, dy);
                auto uniao = [](TRect& a, const TRect& b) {
                    a = {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                         std::max(a.Bottom, b.Bottom)};
                };
                // Each member's old and new view rectangles widen the two repaint areas.
                uniao(AreaRedesenho1, velho);
                uniao(AreaRedesenho2, novo);
                const TRect movido = DeslocaRetangulo({o.x1, o.y1, o.x2, o.y2}, dx, dy);
                o.x1 = movido.Left, o.y1 = movido.Top, o.x2 = movido.Right, o.y2 = movido.Bottom;
            }
        }
        // The marked object is finally set to f exactly, whether or not it also moved as a block
        // member.
        PoeRetanguloObjeto(marcado_, f.Left, f.Top, f.Right, f.Bottom);
        // A plain move repaints in mode 2, and an object nested in another repaints in mode 0.
        RepintaModo(DentroDeOutro(marcado_) ? 0 : 2);
    }
}

// ---------------------------------------------------------------- links

bool TObjv::LigaPino(TObjvVetorial& l, std::int32_t n, std::int32_t x, std::int32_t y) {
    // n must be a valid vector index, and the point must hit a pin of that object, found with the
    // view offset.
    const TObjvVetorial* alvo = n >= 0 ? VetorPorIndice(n) : nullptr;
    if (!alvo || n >= ContaVetores()) return false;
    std::int32_t lado = -1, pino = -1;
    if (!AchaPino(*alvo, lado, pino, x, y, DeslocVetorX, DeslocVetorY) || pino < 0) return false;
    // The first pin of a link that has no points becomes end A, whatever its side.
    const bool semPontos = l.numPontos <= 0;
    if (semPontos) {
        l.ligaObjetoA = n, l.ligaPinoA = pino, l.ligaLadoA = lado;
    } else if (lado == 1) {
        if ((l.ligaObjetoA >= 0 && l.ligaLadoA == 1) || l.ligaObjetoA == n) return false;
        // A link runs from an output to an input.
        l.ligaObjetoB = l.ligaObjetoA, l.ligaPinoB = l.ligaPinoA, l.ligaLadoB = l.ligaLadoA;
        l.ligaObjetoA = n, l.ligaPinoA = pino, l.ligaLadoA = 1;
    } else {
        // An input pin is refused when end A is already an input or is on the same object;
        // otherwise it becomes end B.
        if ((l.ligaObjetoA >= 0 && l.ligaLadoA == 0) || l.ligaObjetoA == n) return false;
        l.ligaObjetoB = n, l.ligaPinoB = pino, l.ligaLadoB = 0;
    }
    // Outside construction (the drag of a link end on release) the ends are recorded, but the
    // function returns false and builds nothing.
    if (!Construindo) return false;
    // Two outputs cannot be joined, so end B is dropped again.
    if (l.ligaObjetoA >= 0 && l.ligaObjetoB >= 0 && l.ligaLadoA == 1 && l.ligaLadoB == 1) {
        l.ligaObjetoB = l.ligaPinoB = l.ligaLadoB = -1;
        return false;
    }
    if (semPontos) {
        // The first pin starts the preview with two equal grid-snapped points: the fixed end and
        // the end that follows the pointer.
        const std::int32_t sx = AjustaGradeX(x), sy = AjustaGradeY(y);
        AcrescentaPontoModelo(sx, sy);
        AcrescentaPontoModelo(sx, sy);
        DesenhaModelo();
    }
    // The link is created only once both ends are known.
    if (l.ligaObjetoA < 0 || l.ligaObjetoB < 0) return false;
    DesenhaModelo();  // the preview goes with the construction
    CriaVetorDoModelo();
    Surface().Invalidate();
    Construindo = false;
    if (OnAtitudeDoObjetoVetorial) {
        std::int32_t erro = 0;
        OnAtitudeDoObjetoVetorial(this, &ObjetoEmConstrucao, nullptr, nullptr, erro);
    }
    return true;
}

void TObjv::IniciaLigacao(std::int32_t n, std::int32_t x, std::int32_t y) {
    // The model becomes a kind 5, subtype 5 link with every end unset, and LigaPino then records
    // the pin under the press as its first end.
    LiberaModelo();
    auto& m = ObjetoEmConstrucao;
    m.tipo = 5;
    m.subTipo = 5;
    m.ligaObjetoA = m.ligaObjetoB = m.ligaPinoA = m.ligaPinoB = m.ligaLadoA = m.ligaLadoB = -1;
    m.larguraLinha = 1;
    m.corLinha = 0;
    Construindo = true;
    LigaPino(m, n, x, y);
}

// ---------------------------------------------------------------- vector objects

void TObjv::InverteAlcasVetor(std::int32_t i) {
    TObjvVetorial* v = VetorPorIndice(i);
    // Only objects on the shown page are drawn, or objects on any page when PaginaAtual is -1.
    // AplicaArraste calls this once before and once after each change.
    if (i < 0 || i >= ContaVetores() || (PaginaAtual != -1 && v->pagina != PaginaAtual)) return;
    // Without a fractional zoom, the real zoom follows the whole-number one.
    if (!ZoomFracionario) ZoomReal = Zoom();
    DesenhaVetor(Canvas(), v, DeslocVetorX, DeslocVetorY, Largura, Altura, false, true, ZoomReal, 0, AntiAlias);
    Surface().update();
}

void TObjv::TerminaObjeto(std::int32_t x, std::int32_t y) {
    auto& m = ObjetoEmConstrucao;
    DesenhaModelo();  // erased
    // The last model point goes to the snapped release point; with no points, index 0 is used
    // rather than -1.
    PoePontoModelo(AjustaGradeX(x), AjustaGradeY(y), std::max(0, m.numPontos - 1));
    CriaVetorDoModelo();
    Surface().Invalidate();
    Construindo = false;
    if (OnAtitudeDoObjetoVetorial) {
        std::int32_t erro = 0;
        // The handler is given the object at VetorAtual.
        OnAtitudeDoObjetoVetorial(this, VetorPorIndice(VetorAtual), nullptr, nullptr, erro);
    }
}

void TObjv::MouseDownVetor(Qt::MouseButton botao, Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y) {
    // A one-shot skip, set after a double-click or the attribute dialog, swallows the press that
    // follows.
    if (IgnoraProximoClique) {
        IgnoraProximoClique = false;
        return;
    }
    if (botao == Qt::RightButton) return;
    auto& m = ObjetoEmConstrucao;
    // With points already placed, a left press finishes a two-point kind. For any other kind, it
    // fixes the moving point, tries to end a link there, and otherwise appends a new moving point:
    // points A, B with a press at P become A, P, P.
    if (botao == Qt::LeftButton && Construindo && m.numPontos > 0) {
        if (doisPontos(m)) return TerminaObjeto(x, y);
        // The moving point goes where the press is, also when the press
        // completes a link without a move before it.
        const std::int32_t sx = AjustaGradeX(x), sy = AjustaGradeY(y);
        // Each change sits between two DesenhaModelo calls: the first takes the old preview off,
        // and the second draws the new one.
        DesenhaModelo();
        PoePontoModelo(sx, sy, m.numPontos - 1);
        DesenhaModelo();
        if (LigaPino(m, AchaVetor(x, y), x, y)) return;
        DesenhaModelo();
        AcrescentaPontoModelo(sx, sy);
        DesenhaModelo();
        return;
    }
    if (botao == Qt::LeftButton && Construindo) {
        // The first press of a new object: nothing left of an earlier one.
        LiberaModelo();
    }
    // Only buttons other than left and right reach this branch. During construction, it fixes the
    // last point and finishes the object unless a link ends there. Otherwise, a pin of a kind 7
    // object starts a link, and the current polyline takes a vertex.
    if (botao != Qt::LeftButton) {
        if (Construindo) {
            const bool tinhaPontos = m.numPontos > 0;
            if (!tinhaPontos) {
                m.ligaObjetoA = m.ligaObjetoB = m.ligaLadoA = m.ligaLadoB = -1;
                m.larguraLinha = 1;
                m.corLinha = 0;
            } else {
                DesenhaModelo();
                PoePontoModelo(AjustaGradeX(x), AjustaGradeY(y), m.numPontos - 1);
                DesenhaModelo();
            }
            if (LigaPino(m, AchaVetor(x, y), x, y)) return;
            if (tinhaPontos) TerminaObjeto(x, y);
            return;
        }
        const std::int32_t n = AchaVetor(x, y);
        const TObjvVetorial* alvo = n >= 0 ? VetorPorIndice(n) : nullptr;
        std::int32_t lado = -1, pino = -1;
        if (alvo && alvo->tipo == 7 && AchaPino(*alvo, lado, pino, x, y, DeslocVetorX, DeslocVetorY) && pino >= 0) {
            IniciaLigacao(n, x, y);
            // A link whose first pin is an input is thrown away.
            if (m.ligaLadoA != 1) {
                // Links start at outputs.
                LiberaModelo();
                Construindo = false;
                Surface().Invalidate();
            }
            return;
        }
        if (VetorAtual >= 0 && VetorAtual < ContaVetores()) {
            TObjvVetorial& v = *VetorPorIndice(VetorAtual);
            if (polilinha(v)) {
                InsereVerticeVetor(v, x, y, Zoom(), DeslocVetorX, DeslocVetorY);
                Surface().Invalidate();
            }
        }
        return;
    }
    // a.
    if (VetorAtual >= 0) InverteAlcasVetor(VetorAtual);
    // b.
    if (Construindo) {
        VetorAtual = -1;
    } else {
        VetorAtual = AchaVetor(x, y);
        // Ctrl clears the hit code, so the press moves the whole object, even from a handle or a
        // pin.
        if (shift & Qt::ControlModifier) CodigoToque = 0;
        // c.
        if (VetorAtual >= 0 && CodigoToque > 1000) {
            const std::int32_t n = VetorAtual;
            IniciaLigacao(n, x, y);
            return;
        }
    }
    // d.
    temRetAntes_ = false;
    if (VetorAtual >= 0 && VetorPorIndice(VetorAtual)->grupo > 0) MarcaGrupo(VetorPorIndice(VetorAtual)->grupo);
    // e.
    if (VetorAtual >= 0) {
        // Without Shift, a press on an unselected object drops the selection before the object is
        // added to it.
        if (!(shift & Qt::ShiftModifier) && !VetorSelecionado(VetorAtual)) {
            delete SelecaoVetores;
            SelecaoVetores = nullptr;
        }
        const std::int32_t atual = VetorAtual;
        AdicionaSelecaoVetor(atual);
        RetAntes = RetanguloDaSelecao();
        temRetAntes_ = true;
    }
    // f.
    if (OnFocou) OnFocou(this, VetorAtual);
    // g.
    if (VetorAtual < 0 && !Construindo) {
        MantemProporcao = (shift & Qt::ControlModifier) != 0;
        Faixa = true;
        ModoArraste = 7;
        IniciaArraste({x, y, x, y}, 0, 0);
        MostraMoldura();
        return;
    }
    // h.
    if (Construindo && m.numPontos <= 0) {
        m.ligaObjetoA = m.ligaObjetoB = m.ligaLadoA = m.ligaLadoB = -1;
        m.larguraLinha = 1;
        m.corLinha = 0;
        const std::int32_t sx = AjustaGradeX(x), sy = AjustaGradeY(y);
        // Placed kinds get their second point at once, 50 to the right and 200 down for kind 8 and
        // 30 down for the rest, and are created in a single press; kinds 102 and 105 then open
        // their attributes.
        const bool colocado = m.tipo == 8 || m.tipo == 9 || m.tipo == 102 || m.tipo == 105;
        // A block is placed 50 by 30, created at once, and selected.
        const bool bloco = m.tipo == 7 && m.subTipo != 7 && m.subTipo != 8 && m.subTipo != 177;
        if (colocado) {
            PoePontoModelo(sx, sy, 0);
            PoePontoModelo(AjustaGradeX(foundation::Clamp32(std::int64_t{x} + 50)),
                           AjustaGradeY(foundation::Clamp32(std::int64_t{y} + (m.tipo == 8 ? 200 : 30))), 1);
            const std::int32_t tipo = m.tipo;
            CriaVetorDoModelo();
            Construindo = false;
            if (tipo == 102 || tipo == 105) AbreAtributos();
            ReDesenha();
            ReDesenha();
            IgnoraProximoClique = false;
            if (OnAtitudeDoObjetoVetorial) {
                std::int32_t erro = 0;
                OnAtitudeDoObjetoVetorial(this, nullptr, nullptr, nullptr, erro);
            }
            return;
        }
        if (bloco) {
            PoePontoModelo(sx, sy, 0);
            PoePontoModelo(AjustaGradeX(foundation::Clamp32(std::int64_t{x} + 50)),
                           AjustaGradeY(foundation::Clamp32(std::int64_t{y} + 30)), 1);
            CriaVetorDoModelo();
            const std::int32_t novo = VetorAtual;
            if (OnAtitudeDoObjetoVetorial) {
                std::int32_t erro = 0;
                OnAtitudeDoObjetoVetorial(this, VetorPorIndice(novo), nullptr, nullptr, erro);
            }
            if (!(shift & Qt::ShiftModifier)) {
                delete SelecaoVetores;
                SelecaoVetores = nullptr;
            }
            AdicionaSelecaoVetor(novo);
            if (OnFocou) OnFocou(this, VetorAtual);
            Surface().Invalidate();
            Construindo = false;
            return;
        }
    }
    // i.
    const std::int32_t sx = AjustaGradeX(x), sy = AjustaGradeY(y);
    if (VetorAtual >= 0) {
        // Dragging is off during construction. The anchor is kept in vector coordinates (the view
        // offset added) in 64 bits.
        ArrasteVetor = !Construindo;
        ancoraX_ = std::int64_t{sx} + DeslocVetorX;
        ancoraY_ = std::int64_t{sy} + DeslocVetorY;
        if (ArrasteVetor && !temRetAntes_) {
            // RetAntes is filled here only when the selection step did not already set it.
            RetAntes = SelecaoVetores ? RetanguloDaSelecao() : RetanguloDoVetor(VetorAtual);
            temRetAntes_ = true;
        }
    }
    // j.
    if (VetorAtual < 0 && Construindo) {
        // The first point of a point-by-point object: a fixed point and a moving one.
        AcrescentaPontoModelo(sx, sy);
        AcrescentaPontoModelo(sx, sy);
        DesenhaModelo();
    }
}

void TObjv::AplicaArraste(std::int32_t x, std::int32_t y) {
    // The drag step is the distance from the last anchor. An anchor of 110 (sx = 100, DeslocVetorX
    // = 10) and a new sx of 105 give dx = 5.
    const std::int32_t dx = foundation::Clamp32(std::int64_t{x} + DeslocVetorX - ancoraX_);
    const std::int32_t dy = foundation::Clamp32(std::int64_t{y} + DeslocVetorY - ancoraY_);
    auto& c = Canvas();
    // Without a selection, only the current object moves or reshapes by CodigoToque.
    if (!SelecaoVetores || SelecaoVetores->count == 0) {
        if (VetorAtual < 0 || VetorAtual >= ContaVetores()) return;
        InverteAlcasVetor(VetorAtual);
        MoveRedimensionaVetor(*VetorPorIndice(VetorAtual), dx, dy, CodigoToque);
        AjustaVetorNaGrade(VetorAtual);
        InverteAlcasVetor(VetorAtual);
        return;
    }
    const std::int32_t n = SelecaoVetores->count;
    auto membro = [this](std::int32_t k) { return *SelecaoVetores->Item<std::int32_t>(k); };
    // A handle drag on a selection moves one handle of the selection's box and maps every point
    // into the new box. A box narrower or lower than 3 is refused, and the drag step is then
    // dropped.
    if (CodigoToque >= 1 && CodigoToque <= 8) {
        if (dx == 0 && dy == 0) return;
        const TRect velho = RetanguloDaSelecao();
        const TRect novo = MoveAlca(velho, CodigoToque, dx, dy);
        if (std::int64_t{novo.Right} - novo.Left < 3 || std::int64_t{novo.Bottom} - novo.Top < 3) return;
        DesenhaMarcasGrupo(c);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t i = membro(k);
            TObjvVetorial* v = VetorPorIndice(i);
            if (i < 0 || i >= ContaVetores()) continue;
            InverteAlcasVetor(i);
            TObjvPonto* p = PontosDe(*v);
            const std::int32_t np = p ? pontosDeForma(*v) : 0;
            for (std::int32_t j = 0; j < np; ++j) {
                p[j].x = mapeia(p[j].x, velho.Left, velho.Right, novo.Left, novo.Right);
                p[j].y = mapeia(p[j].y, velho.Top, velho.Bottom, novo.Top, novo.Bottom);
            }
            InverteAlcasVetor(i);
        }
        DesenhaMarcasGrupo(c);
        return;
    }
    // Any other code moves or reshapes each selected object by itself, one after another.
    DesenhaMarcasGrupo(c);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t i = membro(k);
        if (i < 0 || i >= ContaVetores()) continue;
        InverteAlcasVetor(i);
        MoveRedimensionaVetor(*VetorPorIndice(i), dx, dy, CodigoToque);
        AjustaVetorNaGrade(i);
        InverteAlcasVetor(i);
    }
    DesenhaMarcasGrupo(c);
}

void TObjv::MouseMoveVetor(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y) {
    if (CancelaGesto(x, y)) {
        if (OnMouseMove) OnMouseMove(this, shift, x, y);
        return;
    }
    if (Faixa) {
        // The vector band always drags its corner in mode 7.
        RedimensionaContorno(7, x, y);
        return;
    }
    if (!ArrasteVetor) {
        if (Construindo) {
            SetCursor(crLapis3);
        } else {
            const std::int32_t n = AchaVetor(x, y);
            // Vector handle codes use their own cursors: 1 and 3 take the NWSE arrow here, while
            // page mode 1 takes the horizontal one. Codes 9 to 1000 are the depth handle and
            // points, and 1001 to 3000 are pins.
            const std::int32_t c = n < 0 ? 0 : CodigoToque;
            if (c == 1 || c == 3) SetCursor(crSizeNWSE);
            else if (c == 2 || c == 4) SetCursor(crSizeNESW);
            else if (c == 5 || c == 8) SetCursor(crSizeWE);
            else if (c == 6 || c == 7) SetCursor(crSizeNS);
            else if (c >= 9 && c <= 1000) SetCursor(crCross);
            else if (c >= 1001 && c <= 3000) SetCursor(crLink5);
            else SetCursor(n < 0 ? crLapis1 : crMao);
        }
    }
    const std::int32_t sx = AjustaGradeX(x), sy = AjustaGradeY(y);
    auto& m = ObjetoEmConstrucao;
    // The moving point of the preview follows the snapped pointer.
    if (Construindo && m.numPontos > 0) {
        DesenhaModelo();
        PoePontoModelo(sx, sy, m.numPontos - 1);
        DesenhaModelo();
    }
    if (ArrasteVetor) {
        AplicaArraste(sx, sy);
        // The anchor moves after each step, so the next dx is counted from here.
        ancoraX_ = std::int64_t{sx} + DeslocVetorX;
        ancoraY_ = std::int64_t{sy} + DeslocVetorY;
    }
    // Unlike page mode, OnMouseMove is told only while an object is current.
    if (VetorAtual >= 0 && OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TObjv::MoveEspaco(const TRect& f, std::int32_t sinal) {
    // The band's width and height, set to 0 when under one grid step, shift every point that lies
    // right of or below the band's corner. For example, a band 100..160 wide with a grid of 10
    // moves a point at 200 to 260, or to 140 when deleting.
    std::int64_t dx = std::int64_t{f.Right} - f.Left, dy = std::int64_t{f.Bottom} - f.Top;
    if (dx < GradeXr) dx = 0;
    if (dy < GradeYr) dy = 0;
    // The corner is taken in vector coordinates; points exactly on it stay put.
    const std::int64_t limiteX = std::int64_t{f.Left} + DeslocVetorX, limiteY = std::int64_t{f.Top} + DeslocVetorY;
    for (std::int32_t i = 0; i < ContaVetores(); ++i) {
        TObjvVetorial& v = *VetorPorIndice(i);
        TObjvPonto* p = PontosDe(v);
        if (!p) continue;
        for (std::int32_t k = 0; k < v.numPontos; ++k) {
            if (p[k].x > limiteX) p[k].x = foundation::Clamp32(p[k].x + sinal * dx);
            if (p[k].y > limiteY) p[k].y = foundation::Clamp32(p[k].y + sinal * dy);
        }
    }
}

void TObjv::SelecionaVetoresPorFaixa(const TRect& f) {
    // An object joins the selection once, as soon as one of its points lies in the band (edges
    // included). Kinds 3, 4 and 27 test only their first two points.
    const TRect faixa = DeslocaRetangulo(f, DeslocVetorX, DeslocVetorY);
    delete SelecaoVetores;
    SelecaoVetores = CriaLista("list mark 5", 4, 5, false);
    VetorAtual = -1;
    for (std::int32_t i = 0; i < ContaVetores(); ++i) {
        const TObjvVetorial& v = *VetorPorIndice(i);
        if (PaginaAtual != -1 && v.pagina != PaginaAtual) continue;
        const TObjvPonto* p = PontosDe(v);
        if (!p) continue;
        const bool soDois = v.tipo == 3 || v.tipo == 4 || v.tipo == 27;
        const std::int32_t pontos = v.numPontos;
        const std::int32_t np = soDois ? std::min(pontos, 2) : pontos;
        for (std::int32_t k = 0; k < np; ++k)
            if (PontoNoRetangulo(p[k], faixa)) {
                SelecaoVetores->SetCount(SelecaoVetores->count + 1);
                *SelecaoVetores->Item<std::int32_t>(SelecaoVetores->count - 1) = i;
                break;
            }
    }
    // A single hit becomes the current object, without a selection list.
    if (SelecaoVetores->count == 1) {
        VetorAtual = *SelecaoVetores->Item<std::int32_t>(0);
        delete SelecaoVetores;
        SelecaoVetores = nullptr;
    }
}

void TObjv::MouseUpVetor(Qt::KeyboardModifiers shift, std::int32_t x, std::int32_t y) {
    if (Faixa) {
        Faixa = false;
        TerminaArraste();
        TRect f = RetArraste.normalized();
        // Ctrl inserts the band's space, Shift deletes it after a confirmation, and a plain band
        // selects; both space edits snap the band to the grid first.
        if (shift & Qt::ControlModifier) {
            f = TRect{AjustaGradeX(f.Left), AjustaGradeY(f.Top), AjustaGradeX(f.Right), AjustaGradeY(f.Bottom)}.normalized();
            MoveEspaco(f, 1);
        } else if (shift & Qt::ShiftModifier) {
            f = TRect{AjustaGradeX(f.Left), AjustaGradeY(f.Top), AjustaGradeX(f.Right), AjustaGradeY(f.Bottom)}.normalized();
            if (platform::ui().messageBox("CONFIRMA\xC7\xC3O", "Deseja mesmo eliminar espa\xE7o?",
                                          platform::kMbYesNo | platform::kMbIconQuestion) == platform::kIdYes)
                MoveEspaco(f, -1);
        } else {
            SelecionaVetoresPorFaixa(f);
        }
        Surface().Invalidate();
        return;
    }
    if (!ArrasteVetor) return;
    struct Fim {
        TObjv* v;
        ~Fim() {
            v->ArrasteVetor = false;
            v->ModoRedesenho = 0;
        }
    } fim{this};
    const std::int32_t sx = AjustaGradeX(x), sy = AjustaGradeY(y);
    // The last step is applied at the release point before the final rectangle is read.
    AplicaArraste(sx, sy);
    ancoraX_ = std::int64_t{sx} + DeslocVetorX;
    ancoraY_ = std::int64_t{sy} + DeslocVetorY;
    RetDepois = SelecaoVetores && SelecaoVetores->count > 0 ? RetanguloDaSelecao() : RetanguloDoVetor(VetorAtual);
    // A selection that does not hold the current object is dropped.
    if (SelecaoVetores && !VetorSelecionado(VetorAtual)) {
        delete SelecaoVetores;
        SelecaoVetores = nullptr;
    }
    // A press always selects the object it hits: a selection of that object
    // alone still lets a dragged link end find its pin.
    const bool varios = SelecaoVetores && SelecaoVetores->count > 1;
    if (!varios && VetorAtual >= 0 && VetorAtual < ContaVetores()) {
        TObjvVetorial& l = *VetorPorIndice(VetorAtual);
        // Point i has code 10 + i, so numPontos + 9 is the last point: with 3 points, the codes
        // are 10, 11 and 12.
        if (l.tipo == 5 && CodigoToque == l.numPontos + 9) {
            // The dragged end is dropped on a pin of what lies under it.
            const std::int32_t codigo = CodigoToque;
            std::int32_t n = AchaVetor(x, y);
            // When the link itself is on top, the search goes on from the object below it.
            if (n == VetorAtual) n = AchaVetorAbaixo(VetorAtual - 1, x, y);
            if (n != VetorAtual) LigaPino(l, n, x, y);
            // CodigoToque is put back to the dragged end's code after the hit tests have run.
            CodigoToque = codigo;
            RetDepois = RetanguloDoVetor(VetorAtual);
        }
    }
    // Zoom 100 gives 3; zoom 150 gives 4.5, which rounds to 4. The areas grow by this much and
    // move by 1 - XEsquerda and 1 - YTopo.
    const std::int32_t g = std::int32_t(foundation::RoundHalfEven(Zoom() * 3 / 100.0));
    const auto area = [&](const TRect& r) {
        return DeslocaRetangulo(CresceRetangulo(r.normalized(), g), 1 - std::int64_t{XEsquerda},
                                1 - std::int64_t{YTopo});
    };
    AreaRedesenho1 = area(temRetAntes_ ? RetAntes : RetDepois);
    AreaRedesenho2 = area(RetDepois);
    RepintaModo(2);
}

// ---------------------------------------------------------------- double-click

void TObjv::AbreAtributos() {
    if (VetorAtual < 0 || VetorAtual >= ContaVetores()) return;
    // The handler may change the list, so the index is checked again after it.
    if (OnDbClique) {
        OnDbClique(this, VetorAtual);
        ArrasteVetor = false;
        IgnoraProximoClique = true;
    }
    if (VetorAtual < 0 || VetorAtual >= ContaVetores()) return;
    const std::int32_t i = VetorAtual;
    TObjvVetorial& v = *VetorPorIndice(i);
    // Kinds 5 and 7 get no dialog. After an edit, the object is fetched again, and its extra text
    // is copied to the other members of its group.
    if (v.tipo != 5 && v.tipo != 7 && EditaAtributosVetor(this, i, v)) {
        TObjvVetorial& editado = *VetorPorIndice(i);
        if (editado.grupo > 0) {
            const std::string extra = ExtraDe(editado);
            const std::int32_t grupo = editado.grupo;
            for (std::int32_t k = 0; k < ContaVetores(); ++k)
                if (k != i && VetorPorIndice(k)->grupo == grupo) PoeExtra(*VetorPorIndice(k), extra);
        }
        Surface().Invalidate();
    }
    ArrasteVetor = false;
    // The press that follows the dialog is swallowed.
    IgnoraProximoClique = true;
}

void TObjv::DblClick() {
    // Page mode only tells the owner.
    if (!ModoVetorial) {
        if (OnDblClick) OnDblClick(this);
        return;
    }
    auto& m = ObjetoEmConstrucao;
    if (Construindo) {
        // A kind 7, subtype 177 outline with at least 3 points drops its last, moving point and
        // takes a new line colour.
        if (m.tipo == 7 && m.subTipo == 177 && m.numPontos >= 3) {
            RemoveUltimoPonto(m);
            m.corLinha = 0x800000;
            Surface().Invalidate();
        }
        // Any other construction is finished with all its points.
        CriaVetorDoModelo();
        Construindo = false;
        if (OnAtitudeDoObjetoVetorial) {
            std::int32_t erro = 0;
            OnAtitudeDoObjetoVetorial(this, VetorPorIndice(VetorAtual), nullptr, nullptr, erro);
        }
        ReDesenha();
        // The press that comes with the double-click is swallowed.
        IgnoraProximoClique = true;
        return;
    }
    if (VetorAtual >= 0) return AbreAtributos();
    // With nothing current and nothing selected, the owner hears -1.
    if (!SelecaoVetores || SelecaoVetores->count == 0) {
        if (OnDbClique) OnDbClique(this, -1);
    }
}

// ---------------------------------------------------------------- keys

void TObjv::ApagaVetoresSelecionados() {
    if (!ListaVetores) return;
    const bool temSelecao = SelecaoVetores && SelecaoVetores->count > 0;
    if (VetorAtual < 0 && !temSelecao) return;
    if (temSelecao) {
        for (std::int32_t k = 0; k < SelecaoVetores->count; ++k) {
            // Members are flagged first, because each deletion shifts the indices that follow it.
            const std::int32_t i = *SelecaoVetores->Item<std::int32_t>(k);
            if (i >= 0 && i < ContaVetores()) VetorPorIndice(i)->indiceProprio = -3;
        }
        const std::int32_t codigo = CodigoToque;
        // The index moves on only past objects that are not flagged. A flagged object stays at i
        // until it is gone, or until one of its points is removed and a later pass handles it.
        for (std::int32_t i = 0; i < ContaVetores();) {
            if (VetorPorIndice(i)->indiceProprio != -3) {
                ++i;
                continue;
            }
            const std::int32_t antes = ContaVetores(), pontos = VetorPorIndice(i)->numPontos;
            ApagaVetorOuPonto(i);
            // A point code beyond the object's points removes nothing: the
            // object then goes whole.
            if (ContaVetores() == antes && VetorPorIndice(i)->numPontos == pontos) {
                CodigoToque = 0;
                ApagaVetorOuPonto(i);
                CodigoToque = codigo;
            }
        }
        CodigoToque = codigo;
        delete SelecaoVetores;
        SelecaoVetores = nullptr;
    } else if (VetorAtual < ContaVetores()) {
        // A single current object loses the point or the whole object that CodigoToque names.
        ApagaVetorOuPonto(VetorAtual);
    }
    if (OnAtitudeDoObjetoVetorial) {
        std::int32_t erro = 0;
        OnAtitudeDoObjetoVetorial(this, nullptr, nullptr, nullptr, erro);
    }
    VetorAtual = -1;
    if (OnFocou) OnFocou(this, -1);
    Surface().Invalidate();
}

void TObjv::KeyDown(int& key, Qt::KeyboardModifiers shift) {
    // 46 is Delete; 37 to 40 are left, up, right and down.
    const bool seta = key >= 37 && key <= 40;
    if (key == 46 && ModoVetorial) {
        ApagaVetoresSelecionados();
    } else if (seta && !ModoVetorial && (marcado_ > 0 || Bloco() > 0)) {
        // The grid steps are cut to whole numbers.
        const std::int64_t passoX = foundation::Trunc32(GradeXr), passoY = foundation::Trunc32(GradeYr);
        auto move = [&](TObjvObjeto& o) {
            const bool horizontal = key == 37 || key == 39;
            const std::int32_t sinal = key == 37 || key == 38 ? -1 : 1;
            EditandoObjeto = true;
            // The grid lies on the view's coordinates.
            using foundation::Clamp32;
            if (horizontal) {
                const std::int64_t w = std::int64_t{o.x2} - o.x1;
                // The object moves by one grid step in view coordinates, is snapped, and goes back
                // to page units with its width kept. For example, XEsquerda = 100, x1 = 125 and a
                // step of 10 to the right give a view value of 35 before snapping.
                const std::int32_t naVista = Clamp32(o.x1 - std::int64_t{XEsquerda} + sinal * passoX);
                o.x1 = Clamp32(std::int64_t{AjustaGradeX(naVista)} + XEsquerda);
                o.x2 = Clamp32(o.x1 + w);
            } else {
                const std::int64_t h = std::int64_t{o.y2} - o.y1;
                const std::int32_t naVista = Clamp32(o.y1 - std::int64_t{YTopo} + sinal * passoY);
                o.y1 = Clamp32(std::int64_t{AjustaGradeY(naVista)} + YTopo);
                o.y2 = Clamp32(o.y1 + h);
            }
            EditandoObjeto = false;
        };
        if (Bloco() > 0)
            for (std::int32_t k = 0; k < ListaBloco.count; ++k) move(*ObjetoPorIndice(*ListaBloco.Item<std::int32_t>(k)));
        else if (marcado_ <= numObjs_)
            move(*ObjetoPorIndice(marcado_));
        ReDesenhaMarcado();
    } else if (seta && ModoVetorial && SelecaoVetores && SelecaoVetores->count > 0) {
        const std::int64_t passoX = foundation::Trunc32(GradeXr), passoY = foundation::Trunc32(GradeYr);
        // Vector objects move by whole grid steps without snapping; code 0 moves whole objects.
        const std::int32_t dx = foundation::Clamp32(key == 37 ? -passoX : key == 39 ? passoX : 0);
        const std::int32_t dy = foundation::Clamp32(key == 38 ? -passoY : key == 40 ? passoY : 0);
        for (std::int32_t k = 0; k < SelecaoVetores->count; ++k) {
            const std::int32_t i = *SelecaoVetores->Item<std::int32_t>(k);
            if (i >= 0 && i < ContaVetores()) MoveRedimensionaVetor(*VetorPorIndice(i), dx, dy, 0);
        }
        Surface().Invalidate();
    }
    // The owner hears Delete and the arrows whether or not the view acted on them.
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

}  // namespace drawing
