/*
 * Draws a report layout file scaled into a rectangle and shifted by a vertical scroll position,
 * and hands the widget's mouse, key and scroll-bar input to host callbacks. InitReportRendererUnit
 * creates the formula engine and resets the unit state; until it runs, GuardaVariavel stores
 * nothing. setArquivo names the layout and setAbre(true) enables drawing only if it is a regular
 * file. Paint goes through PintaVista to DesenhaLayout, which rereads the file on every draw.
 * DesenhaLayout first lets text objects publish variables, then raises OnObjeto and OnObjeto2 for
 * each object before DesenhaObjeto draws it. ParadaDesenho, CoresDePaleta and ListasAtuais are
 * unit-wide state shared by every view.
 */
#include "reports/report_renderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "foundation/hourglass.h"
#include "foundation/round_int32.h"
#include "foundation/tolerant_number.h"
#include "foundation/general_utils.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/ui/printer.h"
#include "platform/base/text1252.h"
#include "reports/report_unit.h"
#include "script/formula_engine.h"

namespace reports {

// ---- Unit state ------------------------------------------------------------------

std::string UltimoArquivoRelatorio;
// While true, views raise none of their drawing events (before, after, pre-pass or per-object) but
// still draw the layout itself.
bool ParadaDesenho = false;
bool TextoSemRecorte = false;
// Read by ReportColor: while set, a color whose top byte is zero gets the 0x02000000 bit.
bool CoresDePaleta = false;

namespace {
// Exists only between InitReportRendererUnit and FinalizeReportRendererUnit; outside that span
// FormulaRelatorio returns null.
std::unique_ptr<script::smpl> g_formula;

// The layout file a name stands for, or "" when the name is empty or names
// no plain file (an empty name would otherwise resolve to the program folder).
std::string layoutFile(const std::string& name) {
    if (name.empty()) return {};
    std::string path = platform::resolvePath(name);
    std::error_code error;
    // The error_code overload makes a missing or unreadable path yield "" instead of throwing.
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}
}  // namespace

// Overwritten with the drawing view's list callbacks and line flag before each object is drawn.
ReportListCopies ListasAtuais;

script::smpl* FormulaRelatorio() { return g_formula.get(); }

void InitReportRendererUnit() {
    g_formula = std::make_unique<script::smpl>();
    g_formula->Reset();
    UltimoArquivoRelatorio.clear();
    ParadaDesenho = false;
    TextoSemRecorte = false;
    CoresDePaleta = false;
    ListasAtuais = ReportListCopies();
}

void FinalizeReportRendererUnit() {
    g_formula.reset();
    UltimoArquivoRelatorio.clear();
    ListasAtuais = ReportListCopies();
}

double TextoParaNumero(const std::string& text) {
    double value = foundation::ParseTolerantFloat(foundation::TrimBlanks(text));
    // x == x is false only for NaN, so a NaN from the parser becomes 0.0.
    return value == value ? value : 0.0;  // NaN is not a number either
}

void GuardaVariavel(const std::string& titulo, const std::string& texto) {
    const std::string name = LayoutVariableName(titulo);
    // Titles that LayoutVariableName maps to an empty name are skipped, as is everything before
    // the engine exists.
    if (name.empty() || !g_formula) return;
    g_formula->SetVariable(name, TextoParaNumero(texto));
}

std::int32_t RoundToEven(double value) { return foundation::RoundHalfEven32(value); }

platform::TColor ReportColor(std::uint32_t color) {
    // For example, 0x00FF0000 becomes 0x02FF0000, while 0x01FF0000 is returned unchanged.
    if (CoresDePaleta && (color & 0xFF000000u) == 0) return color | 0x02000000u;
    return color;
}

// ---- The control -------------------------------------------------------------------

TDornnovo::TDornnovo(platform::Component* owner, QWidget* parent)
    : platform::CanvasWidget(parent), platform::Component(owner), scrollBar_(Qt::Vertical, this) {
    resize(200, 150);
    setFocusPolicy(Qt::StrongFocus);  // wants the arrow keys
    scrollBar_.setRange(kReportScrollMin, kReportScrollMax);
    scrollBar_.setSingleStep(100);
    scrollBar_.setPageStep(500);
    scrollBar_.setValue(PosicaoVertical);
    // The bar stays hidden until a host shows it; its range is the view's scroll range.
    scrollBar_.hide();
    // Only the four step actions and slider moves scroll the view; any other action returns
    // without touching the slider.
    QObject::connect(&scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub: Rolagem(SB_LINEUP); break;
            case QAbstractSlider::SliderSingleStepAdd: Rolagem(SB_LINEDOWN); break;
            case QAbstractSlider::SliderPageStepSub: Rolagem(SB_PAGEUP); break;
            case QAbstractSlider::SliderPageStepAdd: Rolagem(SB_PAGEDOWN); break;
            case QAbstractSlider::SliderMove: Rolagem(SB_THUMBTRACK, scrollBar_.sliderPosition()); break;
            default: return;
        }
        // The bar shows what the view took, not what the action would have.
        scrollBar_.setSliderPosition(PosicaoVertical);
    });
}

TDornnovo::~TDornnovo() = default;

void TDornnovo::setArquivo(const std::string& file) {
    arquivo_ = file;
    // Records the last name given to any view, whether or not it can be opened.
    UltimoArquivoRelatorio = file;
}

void TDornnovo::setAbre(bool open) {
    // Closing needs no file check or repaint; opening is refused silently when the name is not a
    // regular file.
    if (!open) {
        abre_ = false;
        return;
    }
    abre_ = !layoutFile(arquivo_).empty();
    if (abre_) Repaint();
}

void TDornnovo::raiseObjectEvent(const TOnObjeto& event, const ObjectBox& box, std::int32_t objeto,
                                 std::int32_t tipo, std::string& texto, std::string& titulo, std::int32_t left,
                                 std::int32_t top, std::int32_t right, std::int32_t bottom,
                                 platform::TCanvas& canvas) {
    if (!event) return;
    event(this, box.x1, box.y1, box.x2, box.y2, objeto, tipo, texto, titulo, left, top, right, bottom, canvas);
    // Hosts may edit texto and titulo; titulo is cut to 50 characters after each handler, so
    // OnObjeto2 sees the cut title.
    if (titulo.size() > 50) titulo.resize(50);
}

void TDornnovo::DesenhaLayout(platform::TCanvas& canvas, std::int32_t left, std::int32_t top, std::int32_t right,
                              std::int32_t bottom, bool impressora) {
    const std::string path = layoutFile(arquivo_);
    if (path.empty()) return;
    const LayoutDocument doc = ReadLayout(path);
    // A page without height has no usable scale: it draws as an empty page.
    if (doc.pageHeight <= 0) return;
    // Horizontal scale is fixed by kLayoutPageWidth and vertical scale by the layout's own page
    // height, so the two can differ.
    const double sx = (right - left) / static_cast<double>(kLayoutPageWidth);
    const double sy = (bottom - top) / static_cast<double>(doc.pageHeight);
    wfnt_ = sy;
    // reach_ is the target rectangle grown on every side by its width plus height plus 16. For
    // left 5, right 795, top 5 and bottom 595, the margin is 1396 and reach_ is (-1391, -1391,
    // 2191, 1991); the clamp keeps the int32 casts in range.
    const std::int64_t margin = std::abs(static_cast<std::int64_t>(right) - left) +
                                std::abs(static_cast<std::int64_t>(bottom) - top) + 16;
    auto within = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -1000000000, 1000000000));
    };
    reach_ = {within(std::min(left, right) - margin), within(std::min(top, bottom) - margin),
              within(std::max(left, right) + margin), within(std::max(top, bottom) + margin)};

    // Variable pre-pass: text objects publish their values before anything is drawn.
    if (!ParadaDesenho && OnObjeto) {
        const ObjectBox none{0, 0, 0, 0};
        for (std::size_t i = 0; i < doc.objects.size(); ++i) {
            const LayoutRecord& r = doc.objects[i];
            std::string titulo = LayoutTitle(r);
            if (r.type != kLayoutText || !LayoutPublishesVariable(titulo)) continue;
            std::string texto = LayoutText(r);
            OnObjeto(this, none.x1, none.y1, none.x2, none.y2, static_cast<std::int32_t>(i + 1), kLayoutText, texto,
                     titulo, left, top, right, bottom, canvas);
            GuardaVariavel(titulo, texto);
        }
    }

    for (std::size_t i = 0; i < doc.objects.size(); ++i) {
        const LayoutRecord& r = doc.objects[i];
        ObjectBox box;
        box.x1 = left + RoundToEven(r.x1 * sx);
        // PosicaoVertical is in layout units and is subtracted before scaling. With
        // PosicaoVertical 500, y1 700 and sy 0.5, the box top is top + 100.
        box.y1 = top + RoundToEven((static_cast<double>(r.y1) - PosicaoVertical) * sy);
        box.x2 = left + RoundToEven(r.x2 * sx);
        box.y2 = top + RoundToEven((static_cast<double>(r.y2) - PosicaoVertical) * sy);
        std::string texto = LayoutText(r);
        std::string titulo = LayoutTitle(r);
        // With ParadaDesenho set, the object is still drawn from its unedited text and title.
        if (!ParadaDesenho) {
            const std::int32_t objeto = static_cast<std::int32_t>(i + 1);
            raiseObjectEvent(OnObjeto, box, objeto, r.type, texto, titulo, left, top, right, bottom, canvas);
            raiseObjectEvent(OnObjeto2, box, objeto, r.type, texto, titulo, left, top, right, bottom, canvas);
        }
        ListasAtuais.lista = OnLista;
        ListasAtuais.inicio = OnListaInicio;
        ListasAtuais.fim = OnListaFim;
        ListasAtuais.naoDesenhaLinhas = NaoDesenhaLinhas;
        try {
            // The last argument is true for screen drawing; texto and titulo are moved in and not
            // used afterwards.
            DesenhaObjeto(canvas, box, r, std::move(texto), std::move(titulo), sy, !impressora);
        } catch (...) {
            // One bad object (a damaged picture, a formula the engine refuses)
            // stays incomplete; the page goes on.
        }
        // Resets the pen width after each object, including one that threw, so its width does not
        // carry into the next object.
        canvas.Pen.Width = 1;
    }
}

void TDornnovo::PintaVista(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    platform::TCanvas& canvas = Canvas();
    canvas.Brush.Style = platform::bsSolid;
    canvas.Brush.Color = platform::clWhite;
    canvas.Pen.Style = platform::psSolid;
    canvas.Pen.Color = platform::clBlack;
    canvas.Pen.Width = 1;
    canvas.Rectangle(x1, y1, x2 + 1, y2 + 1);
    // The hourglass scope lasts for the rest of the draw, events included.
    foundation::HourglassScope hourglass(CursorEspera);
    if (!ParadaDesenho) {
        if (OnAntesDesenhaAuxiliar) OnAntesDesenhaAuxiliar(this);
        if (OnAntesDesenha) OnAntesDesenha(this);
    }
    // The layout is inset 5 px on the left and top and 4 px on the right and bottom, so a 0..799
    // view draws into 5..795.
    if (abre_ && !arquivo_.empty()) DesenhaLayout(canvas, x1 + 5, y1 + 5, x2 - 4, y2 - 4, false);
    if (!ParadaDesenho && OnDepoisDesenha) OnDepoisDesenha(this);
    // A host painting the view itself, outside a paint event: the view shows
    // the drawing (its events may have drawn anywhere on it) once control
    // returns to the event loop.
    if (!painting_) update();
}

void TDornnovo::Paint() {
    // painting_ tells PintaVista that a paint event is already showing the result, so no extra
    // update() is queued.
    painting_ = true;
    platform::runGuarded("report view painting", [this] { PintaVista(0, 0, width() - 1, height() - 1); });
    painting_ = false;
}

void TDornnovo::AjustaOrientacao() {
    const std::string path = layoutFile(arquivo_);
    if (!abre_ || path.empty()) return;
    const std::int32_t height = ReadLayoutPageHeight(path);
    // A page shorter than kLayoutPageWidth prints landscape; an equal or taller one prints
    // portrait.
    platform::Printer().setOrientation(height < kLayoutPageWidth ? platform::poLandscape : platform::poPortrait);
}

std::string TDornnovo::ErroAbertura() const {
    const std::string path = layoutFile(arquivo_);
    bool readable = !path.empty();
    if (readable) {
        try {
            // Only a LayoutIoError counts as unreadable here; other exceptions reach the caller.
            ReadLayoutPageHeight(path);
        } catch (const LayoutIoError&) {
            readable = false;
        }
    }
    if (readable) return {};
    return foundation::TranslatePair("N\xE3o foi poss\xEDvel abrir o formato de relat\xF3rio",
                                     "Could not open the report layout") +
           " \"" + arquivo_ + "\".";
}

// Line steps are 100 layout units and page steps 500. Page moves clamp to the range, so PAGEDOWN
// from kReportScrollMax - 200 stops at kReportScrollMax. Thumb positions are taken as given.
void TDornnovo::Rolagem(int code, std::int32_t thumb) {
    switch (code) {
        case SB_LINEUP:
            if (PosicaoVertical > kReportScrollMin) PosicaoVertical -= 100;
            break;
        case SB_LINEDOWN:
            if (PosicaoVertical < kReportScrollMax) PosicaoVertical += 100;
            break;
        case SB_PAGEUP:
            if (PosicaoVertical > kReportScrollMin) PosicaoVertical -= 500;
            if (PosicaoVertical <= 0) PosicaoVertical = kReportScrollMin;
            break;
        case SB_PAGEDOWN:
            if (PosicaoVertical < kReportScrollMax) PosicaoVertical += 500;
            if (PosicaoVertical > kReportScrollMax) PosicaoVertical = kReportScrollMax;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: PosicaoVertical = thumb; break;
        default: return;
    }
    {
        // Blocks the bar's signals while the view moves it itself.
        const QSignalBlocker quiet(&scrollBar_);
        scrollBar_.setValue(PosicaoVertical);
    }
    Repaint();
}

void TDornnovo::resizeEvent(QResizeEvent* event) {
    CanvasWidget::resizeEvent(event);
    const int w = scrollBar_.sizeHint().width();
    // The bar is pinned to the right edge at full height, at its preferred width.
    scrollBar_.setGeometry(width() - w, 0, w, height());
}

void TDornnovo::mousePressEvent(QMouseEvent* event) {
    // Remembers the press so that OnClick fires only for a release that follows a press on this
    // view.
    pressed_ = true;
    if (OnMouseDown) {
        const QPoint p = event->position().toPoint();
        platform::runGuarded("OnMouseDown", [&] { OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y()); });
    }
}

void TDornnovo::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) {
        const QPoint p = event->position().toPoint();
        platform::runGuarded("OnMouseMove", [&] { OnMouseMove(this, event->modifiers(), p.x(), p.y()); });
    }
}

void TDornnovo::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (OnMouseUp)
        platform::runGuarded("OnMouseUp", [&] { OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y()); });
    // Raises OnClick only when the release lies inside the view, after OnMouseUp.
    if (pressed_ && rect().contains(p) && OnClick) platform::runGuarded("OnClick", [&] { OnClick(this); });
    pressed_ = false;
}

void TDornnovo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick) platform::runGuarded("OnDblClick", [&] { OnDblClick(this); });
    // OnDblClick comes first; the double click then counts as a press, so its release also raises
    // OnClick.
    mousePressEvent(event);
}

void TDornnovo::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyDown) platform::runGuarded("OnKeyDown", [&] { OnKeyDown(this, key, event->modifiers()); });
    const std::string text = platform::fromQString(event->text());
    // Keys without text, such as arrows, give only OnKeyDown; OnKeyPress receives just the first
    // byte of the converted text.
    if (OnKeyPress && !text.empty()) {
        char c = text[0];
        platform::runGuarded("OnKeyPress", [&] { OnKeyPress(this, c); });
    }
}

void TDornnovo::keyReleaseEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyUp) platform::runGuarded("OnKeyUp", [&] { OnKeyUp(this, key, event->modifiers()); });
}

}  // namespace reports
