// TLREdit: construction, the model, the scroll bars and the painting walk.
#include "controls/text_editor.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "foundation/drawing_routines.h"
#include "platform/base/guard.h"

namespace controls {

using platform::TCanvas;
using platform::TColor;

// The viewport: its image is the editor's client area; the caret is drawn
// over the image when it is shown.
class TLREdit::Surface_ : public platform::CanvasWidget {
public:
    explicit Surface_(TLREdit* editor) : editor_(editor) {}
    // Runs the editor's walk with the image at the viewport's size, then shows it.
    void paintWalk(std::int32_t line) {
        line_ = line;
        // The flag lets Paint run the walk only for this synchronous repaint; every other paint
        // request leaves the image as the last walk drew it.
        walking_ = true;
        Repaint();
        walking_ = false;
    }

protected:
    // The platform's own paint requests draw nothing: the image keeps what
    // the last walk drew.
    void Paint() override {
        if (walking_) editor_->PaintText(line_);
    }
    void paintEvent(QPaintEvent* e) override {
        // The base class shows the image first; the caret is then drawn with XOR, which inverts
        // the pixels under CaretRect so it shows against any colour the walk painted.
        CanvasWidget::paintEvent(e);
        // All three must hold: the last caret pass left the caret visible, the blink timer's phase
        // is on, and the editor has the focus.
        if (editor_->CaretShown() && editor_->blinkOn_ && editor_->hasFocus()) {
            QPainter p(this);
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(editor_->CaretRect(), Qt::white);
        }
    }

private:
    TLREdit* editor_;
    std::int32_t line_ = -1;
    bool walking_ = false;
};

TLREdit::TLREdit(platform::Component* owner, QWidget* parent) : platform::Control<QAbstractScrollArea>(owner, parent) {
    // The surface becomes the scroll area's viewport, so the walk's image is the editor's client
    // area and the scroll bars sit around it.
    surface_ = new Surface_(this);
    setViewport(surface_);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    resize(200, 150);
    leftMargin_ = foundation::ScaleValue(43);
    minTallLine_ = foundation::ScaleValue(21);
    // The caret and hit-test passes draw on this 1×1 image, so they can measure text without
    // touching the viewport's image.
    scratchImage_ = QImage(1, 1, QImage::Format_RGB32);
    scratch_.setTarget(&scratchImage_);
    Canvas().Font = Font;
    // One blink phase is half the platform's flash cycle, at least 100 ms; a 1000 ms cycle gives
    // 500 ms on and 500 ms off.
    blink_.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    QObject::connect(&blink_, &QTimer::timeout, this, [this] {
        // Only the caret's rectangle is repainted on each tick, not the whole viewport.
        blinkOn_ = !blinkOn_;
        if (caretExists_) surface_->update(CaretRect());
    });
    auto connectBar = [this](QScrollBar* sb, Qt::Orientation bar) {
        // User actions on either bar become the platform's scroll codes; a thumb drag sends track
        // codes while moving and a position code on release.
        QObject::connect(sb, &QScrollBar::actionTriggered, this, [this, sb, bar](int action) {
            switch (action) {
                case QAbstractSlider::SliderSingleStepAdd: HandleScroll(bar, sbLineDown, 0); break;
                case QAbstractSlider::SliderSingleStepSub: HandleScroll(bar, sbLineUp, 0); break;
                case QAbstractSlider::SliderPageStepAdd: HandleScroll(bar, sbPageDown, 0); break;
                case QAbstractSlider::SliderPageStepSub: HandleScroll(bar, sbPageUp, 0); break;
                case QAbstractSlider::SliderMove: HandleScroll(bar, sbThumbTrack, sb->sliderPosition()); break;
                default: break;
            }
        });
        QObject::connect(sb, &QScrollBar::sliderReleased, this,
                         [this, sb, bar] { HandleScroll(bar, sbThumbPosition, sb->sliderPosition()); });
    };
    connectBar(horizontalScrollBar(), Qt::Horizontal);
    connectBar(verticalScrollBar(), Qt::Vertical);
    // Both ranges start at 1 ... 100.
    horizontalScrollBar()->setRange(1, horzMax_);
    verticalScrollBar()->setRange(1, vertMax_);
    horizontalScrollBar()->setValue(1);
    verticalScrollBar()->setValue(1);
}

TLREdit::~TLREdit() = default;

platform::CanvasWidget& TLREdit::Surface() { return *surface_; }
TCanvas& TLREdit::Canvas() { return surface_->Canvas(); }
const QImage& TLREdit::Image() const { return surface_->image(); }

void TLREdit::Loaded() {
    // OnChangeLines fires from linesChanged only after this is set, so text given while the form
    // is being built raises no change event.
    loaded_ = true;
    Canvas().Font = Font;
    // The adapted look applies only to the default button-face colour; a colour set by the form
    // stays as it is, and adapted_ stays false, which keeps line heights at the font's height.
    if (Color == platform::clBtnFace) {
        Color = foundation::ShiftColor(Color, 21, 21, 21);
        adapted_ = true;
    }
}

void TLREdit::linesChanged() {
    // A selection kept across the change (a key with Shift) stays in the text.
    anchor_ = clampPlace(anchor_);
    selEnd_ = clampPlace(selEnd_);
    if (loaded_ && OnChangeLines) platform::runGuarded("TLREdit.OnChangeLines", [&] { OnChangeLines(this); });
}

void TLREdit::SetLines(const database::TStringList& lines) {
    lines_ = lines;
    caret_ = clampPlace(caret_);
    anchor_ = clampPlace(anchor_);
    selEnd_ = clampPlace(selEnd_);
    linesChanged();
    Redraw();
}

void TLREdit::SetGrande(bool value) {
    grande_ = value;
    leftMargin_ = value ? 48 : 8;
    Redraw();
}

TColor TLREdit::CharColor(std::int32_t index) const {
    // A line longer than the array uses the last colour for every further character; index 1500
    // reads entry 1000, and -3 reads entry 0.
    return CharColors[size_t(std::clamp(index, 0, kCharColorCount - 1))];
}

void TLREdit::SetCharColors(std::int32_t from, std::int32_t to, TColor colour) {
    // After the clamping, a range that lies wholly outside 0 ... 1000 gives from > to, and nothing
    // is written.
    from = std::max(from, 0);
    to = std::min(to, kCharColorCount - 1);
    for (std::int32_t i = from; i <= to; ++i) CharColors[size_t(i)] = colour;
}

// ---------------------------------------------------------------- caret

TextPlace TLREdit::clampPlace(TextPlace p) const {
    // An empty text has only the place {0, 0}.
    if (lines_.Empty()) return {0, 0};
    p.line = std::clamp(p.line, 0, lines_.Count() - 1);
    // The column may equal the line's length, which puts the caret after the last character.
    p.column = std::clamp(p.column, 0, std::int32_t(lines_[p.line].size()));
    return p;
}

void TLREdit::hideCaret() {
    // Hiding only requests a repaint of the caret's rectangle; the next paint shows the image
    // without the XOR caret.
    if (caretExists_ && caretShown_) {
        caretShown_ = false;
        surface_->update(CaretRect());
    }
}

void TLREdit::destroyCaret() {
    hideCaret();
    caretExists_ = false;
    blink_.stop();
}

// Acts only in a caret pass: the old caret goes; with the focus a new one of
// `height` (16 when not positive) is made and shown at (x, y) unless either
// is negative.
void TLREdit::PlaceCaret(std::int32_t x, std::int32_t y, std::int32_t height) {
    // The drawing and hit-test walks also reach PlaceCaret, but this early return makes them leave
    // the caret alone.
    if (!caretPass_) return;
    destroyCaret();
    // Without the focus, the old caret is gone and no new one is made.
    if (!hasFocus()) return;
    caretExists_ = true;
    caretHeight_ = height <= 0 ? 16 : height;
    caretX_ = x;
    caretY_ = y;
    // A negative x (the caret's line scrolled past its end, see the walk) makes a caret that
    // exists but is not shown.
    if (x >= 0 && y >= 0) {
        caretShown_ = true;
        blinkOn_ = true;
        // The blink restarts in its on phase, so the caret is visible right after each move.
        blink_.start();
        surface_->update(CaretRect());
    }
}

void TLREdit::SetCaret(std::int32_t column, std::int32_t line) {
    // Negative coordinates become 0 before clamping into the text.
    const TextPlace p = clampPlace({std::max(column, 0), std::max(line, 0)});
    caret_ = p;
    // While extending, the anchor stays put and the selection's end follows the caret.
    if (selecting_) {
        hasSelection_ = true;
        selEnd_ = p;
        // Only the second and later consecutive moves on the anchor's line repaint just that line;
        // the first move back onto it repaints everything, so that lines which left the selection
        // are cleared.
        if (p.line == anchor_.line) {
            const bool onlyLine = lastMoveOnAnchorLine_;
            lastMoveOnAnchorLine_ = true;
            if (onlyLine)
                RedrawCaretLine();
            else
                Redraw();
        } else {
            lastMoveOnAnchorLine_ = false;
            Redraw();
        }
        return;
    }
    // Without Shift the selection collapses to the caret; a full repaint happens only if a
    // selection was showing.
    anchor_ = selEnd_ = p;
    if (hasSelection_) {
        hasSelection_ = false;
        Redraw();
    }
}

void TLREdit::moveCaret(std::int32_t column, std::int32_t line) {
    // Unlike SetCaret, this neither repaints nor drops an existing selection.
    caret_ = clampPlace({column, line});
    if (!hasSelection_) anchor_ = selEnd_ = caret_;
}

void TLREdit::SetSelection(TextPlace anchor, TextPlace end) {
    anchor_ = clampPlace(anchor);
    selEnd_ = clampPlace(end);
    hasSelection_ = true;
}

void TLREdit::NormalizeSelection() {
    selFrom_ = anchor_;
    selTo_ = selEnd_;
    // The order is by line, then by column; selFrom_ ends up before selTo_.
    if (selEnd_.line < anchor_.line || (selEnd_.line == anchor_.line && selEnd_.column < anchor_.column))
        std::swap(selFrom_, selTo_);
}

bool TLREdit::IsSelected(std::int32_t index, std::int32_t line) {
    NormalizeSelection();
    // With both ends on one line, the characters after the first column up to the second are
    // selected; anchor {2,4} and end {5,4} select characters 3, 4 and 5.
    if (selFrom_.line == line && selTo_.line == line) return selFrom_.column < index && index <= selTo_.column;
    // A line that is neither end's line is wholly selected when it lies between them, and not at
    // all otherwise.
    if (line != anchor_.line && line != selEnd_.line) return selFrom_.line < line && line < selTo_.line;
    if (anchor_.line < selEnd_.line)
        return (line == anchor_.line && anchor_.column < index) || (line == selEnd_.line && selEnd_.column >= index);
    return (line == selEnd_.line && selEnd_.column < index) || (line == anchor_.line && anchor_.column >= index);
}

// ---------------------------------------------------------------- repainting

void TLREdit::Redraw() {
    // A handler calling Redraw during a walk would start a nested walk; the call is dropped
    // instead.
    if (inWalk_) return;
    // The drawing walk paints every line, and then a caret pass places the caret over the new
    // image.
    surface_->paintWalk(-1);
    RefreshCaret();
}

void TLREdit::RedrawCaretLine() {
    if (inWalk_) return;
    // Only the caret's line is drawn again; the rest of the image keeps what the last walk drew.
    surface_->paintWalk(caret_.line);
    RefreshCaret();
}

void TLREdit::RefreshCaret() {
    if (inWalk_) return;
    caretPass_ = true;
    PaintText(-1);
    caretPass_ = false;
}

TextPlace TLREdit::TextPlaceAt(int x, int y) {
    // A hit test asked from inside a walk answers with the last result.
    if (inWalk_) return hit_;
    hitX_ = x;
    hitY_ = y;
    hitPass_ = true;
    // The hit-test walk returns as soon as it finds the point; if it never does, hit_ keeps its
    // previous value.
    PaintText(-1);
    hitPass_ = false;
    return hit_;
}

// ---------------------------------------------------------------- scrolling

void TLREdit::ScrollTo(std::int32_t firstColumn, std::int32_t topLine) {
    if (firstColumn != firstColumn_) {
        firstColumn_ = firstColumn;
        // setValue does not emit actionTriggered, so moving the bar here does not come back
        // through HandleScroll.
        horizontalScrollBar()->setValue(firstColumn);
    }
    if (topLine != topLine_) {
        topLine_ = topLine;
        verticalScrollBar()->setValue(topLine);
    }
}

void TLREdit::SetScrollRanges(std::int32_t horizontalMax, std::int32_t verticalMax) {
    if (horizontalMax != horzMax_) {
        horzMax_ = horizontalMax;
        // The bar's range never drops below 1 ... 1, even when every line fits and the computed
        // maximum is zero or negative, but horzMax_ and vertMax_ keep the raw value.
        horizontalScrollBar()->setRange(1, std::max(1, horizontalMax));
        // setRange may have clamped the bar's value; it is set back from the stored first column.
        horizontalScrollBar()->setValue(firstColumn_);
    }
    if (verticalMax != vertMax_) {
        vertMax_ = verticalMax;
        verticalScrollBar()->setRange(1, std::max(1, verticalMax));
        verticalScrollBar()->setValue(topLine_);
    }
}

void TLREdit::setTopLine(std::int32_t top) {
    topLine_ = top;
    verticalScrollBar()->setValue(top);
}

void TLREdit::raiseVerticalMax() {
    // The stored maximum grows by one, and the bar follows it with the same floor of 1.
    ++vertMax_;
    verticalScrollBar()->setRange(1, std::max(1, vertMax_));
}

void TLREdit::HandleScroll(Qt::Orientation bar, ScrollCode code, std::int32_t position) {
    const bool horz = bar == Qt::Horizontal;
    // value refers to firstColumn_ or topLine_ themselves, so the switch moves the view directly.
    std::int32_t& value = horz ? firstColumn_ : topLine_;
    const std::int32_t max = horz ? horzMax_ : vertMax_;
    QScrollBar* sb = horz ? horizontalScrollBar() : verticalScrollBar();
    switch (code) {
        case sbLineUp:
            if (value > 1) --value;
            break;
        case sbLineDown:
            if (value < max) ++value;
            break;
        case sbPageUp:
            if (value > 1) value = std::max(1, value - 4);
            break;
        case sbPageDown:
            if (value < max) value = std::min(max, value + 4);
            break;
        case sbThumbPosition:
        case sbThumbTrack:
            // A thumb position is taken as it comes, without checking it against the range.
            value = position;
            break;
        default:
            // Other codes neither move the bar nor repaint.
            return;
    }
    sb->setValue(value);
    Redraw();
}

// ---------------------------------------------------------------- the walk

TCanvas& TLREdit::scratchCanvas() {
    TCanvas& real = Canvas();
    // The scratch canvas copies font, brush and pen, so measurements in the caret and hit-test
    // passes match the drawing pass.
    scratch_.Font = real.Font;
    scratch_.Brush = real.Brush;
    scratch_.Pen = real.Pen;
    return scratch_;
}

int TLREdit::lineHeightFor(int base, bool first) const {
    // Taller lines apply only to the large, adapted look; with base 16 and a minimum of 21 every
    // line is 21, and with base 24 the first is 24 and the others are 25.
    if (!(grande_ && adapted_)) return base;
    return std::max(first ? base : base + 1, minTallLine_);
}

// The painting walk over the lines from the top line on, in the pass the
// flags choose. The drawing pass paints into the viewport's image; the caret
// and hit-test passes draw nothing (their canvas is a scratch one) but call
// OnEscreveChar as the drawing pass does, so that a handler that changes the
// font is measured alike.
void TLREdit::PaintText(std::int32_t L) {
    // The drawing pass is the walk with neither pass flag set.
    const bool drawing = !caretPass_ && !hitPass_;
    TCanvas& cnv = drawing ? Canvas() : scratchCanvas();
    // The guard keeps inWalk_ set for the whole walk and clears it on every return, including the
    // hit-test pass's early returns.
    struct WalkFlag {
        bool& f;
        explicit WalkFlag(bool& flag) : f(flag) { f = true; }
        ~WalkFlag() { f = false; }
    } walkFlag(inWalk_);
    const int W = width(), H = height();
    auto fill = [&](int l, int t, int r, int b) {
        cnv.Brush.Style = platform::bsSolid;
        cnv.Brush.Color = Color;
        cnv.FillRect({l, t, r, b});
    };
    auto inLine = [&](std::int32_t j) { return L == -1 || L == j; };

    // The hit-test pass leaves the caret as it is; the other passes hide it before anything moves.
    if (!hitPass_) hideCaret();
    if (drawing && L == -1) fill(0, 0, W, kTopMargin + 2);
    // The handler is called once, with the first character of the text, before any measuring, so a
    // font it sets decides the line height.
    if (!lines_.Empty() && OnEscreveChar) {
        PaintX = PaintY = -1;
        const std::string& first = lines_[0];
        bool escreve = false;
        platform::runGuarded("TLREdit.OnEscreveChar",
                             [&] { OnEscreveChar(this, first.empty() ? '\0' : first[0], escreve, cnv); });
    }
    int base = cnv.TextHeight("H");
    int lh = std::max(1, lineHeightFor(base, true));
    const int cellW = cnv.TextWidth("H");
    const int x0 = leftMargin_ + 1, y0 = kTopMargin + 1;
    const int rightLimit = W - kRightMargin - 1, bottomLimit = H - kBottomMargin - 1;
    columnCount_ = base > 0 ? W / base : 0;
    // With a height of 300 and 8-pixel margins, (300 - 8 - 8 - 29) / 21 + 1 gives 13 visible
    // lines.
    visibleLines_ = (H - kBottomMargin - kTopMargin - 29) / lh + 1;
    if (drawing && L == -1) {
        cnv.Pen.Color = platform::clSilver;
        cnv.Pen.Width = 1;
        cnv.Pen.Style = platform::psSolid;
        cnv.Pen.Mode = platform::pmCopy;
        cnv.MoveTo(0, H);
        cnv.LineTo(0, 0);
        cnv.LineTo(W, 0);
        cnv.MoveTo(W - 1, 1);
        cnv.LineTo(W - 1, H);
        cnv.LineTo(0, H);
    }
    int x = x0, y = y0;
    const int imageWidth = drawing ? Image().width() : 0;
    // An empty text puts the caret at the first cell; the hit-test pass leaves hit_ unchanged
    // there.
    if (lines_.Empty() && !hitPass_) {
        PlaceCaret(x0, y0, lh);
    } else {
        // Both scroll positions are 1-based and are raised to at least 1 before the loop.
        firstColumn_ = std::max(firstColumn_, 1);
        topLine_ = std::max(topLine_, 1);
        const std::int32_t last = lines_.Count() - 1;
        for (std::int32_t j = topLine_ - 1; j <= last; ++j) {
            const std::string& text = lines_[j];
            const std::int32_t len = std::int32_t(text.size());
            // The height is measured again for each line because OnEscreveChar may have changed
            // the font.
            base = cnv.TextHeight("H");
            lh = std::max(1, lineHeightFor(base, false));
            const bool centred = grande_ && base < lh;
            // With a 21-pixel line and base 16, the text starts at y + 10 - 8 = y + 2.
            const int textY = centred ? y + lh / 2 - base / 2 : y;
            // A point belongs to the row when y < hitY ≤ y + lh.
            const bool inRow = hitY_ > y && hitY_ <= y + lh;
            if (drawing && inLine(j)) fill(x0 - leftMargin_, y, x0, y + lh);
            // The line's index and top are set for every line so the handlers can follow the walk,
            // but OnEscreveLinha runs only for lines being repainted.
            if (drawing && OnEscreveLinha) {
                PaintLineIndex = j;
                PaintLineY = y;
                if (inLine(j)) platform::runGuarded("TLREdit.OnEscreveLinha", [&] { OnEscreveLinha(this, text, cnv); });
            }
            if (!hitPass_ && j == caret_.line && caret_.column == 0) PlaceCaret(x, y, lh);
            // A point left of the text, or on an empty line, hits column 0.
            if (hitPass_ && inRow && (hitX_ < x0 || (len == 0 && x <= hitX_))) {
                hit_ = {0, j};
                return;
            }
            // A caret line whose text ends before the first shown column gets a hidden caret at x
            // = -1.
            if (caretPass_ && len > 0 && len < firstColumn_ && j == caret_.line) PlaceCaret(-1, y, lh);
            if (!hitPass_ && grande_) {
                if (drawing) {
                    if (centred) {
                        fill(4, y, W - 2, textY);
                        fill(4, textY + base, W - 2, y + lh);
                    }
                    cnv.Font.Color = platform::clWhite;
                    cnv.TextOut(4, textY, std::to_string(j + 1) + ":");
                } else {
                    // The caret pass sets the same font colour as the drawing pass, so the
                    // character handler meets the same canvas state.
                    cnv.Font.Color = platform::clWhite;
                }
            }
            const bool drawLine = drawing && inLine(j);
            // p is the 1-based character index, so the character is text[p - 1].
            for (std::int32_t p = firstColumn_; p <= len; ++p) {
                PaintCharIndex = p;
                const char c = text[size_t(p - 1)];
                if (OnEscreveChar) {
                    PaintX = x;
                    PaintY = y;
                    PaintLineIndex = j;
                    bool escreve = false;
                    platform::runGuarded("TLREdit.OnEscreveChar", [&] { OnEscreveChar(this, c, escreve, cnv); });
                }
                if (hitPass_) {
                    if (inRow) {
                        const int half = cellW / 2;
                        // A point in the left half of a cell stands before that character (column
                        // p - 1), and one in the right half stands after it; with cells 10 wide at
                        // x = 100, hitX 103 gives p - 1 and 107 gives p.
                        if (x <= hitX_ && hitX_ <= x + half) {
                            hit_ = {p - 1, j};
                            return;
                        }
                        if ((x + half <= hitX_ && hitX_ <= x + cellW) || (p == len && x <= hitX_)) {
                            hit_ = {p, j};
                            return;
                        }
                    }
                } else {
                    // Cells past the image are clipped away: only the handler runs for them.
                    if (drawLine && x < imageWidth) {
                        // The selection's colours replace whatever the character handler set.
                        if (IsSelected(p, j)) {
                            cnv.Brush.Style = platform::bsSolid;
                            cnv.Brush.Color = platform::clNavy;
                            cnv.Font.Color = platform::clYellow;
                        }
                        glyphs_.TextOut(cnv, x, textY, c);
                    }
                    if (j == caret_.line) {
                        // Caret column c stands before character c + 1, so it is placed at that
                        // cell's left; at the end of the line it goes after the last cell.
                        if (caret_.column + 1 == p) PlaceCaret(x, y, lh);
                        if (p == len && caret_.column == p) PlaceCaret(x + cellW, y, lh);
                    }
                }
                x += cellW;
            }
            (void)rightLimit;  // the count of wholly visible characters is not used
            if (drawLine) {
                // The rest of the row past the text is cleared, and its right edge is drawn white.
                fill(x, y, W - 1, y + lh);
                cnv.Pen.Color = platform::clWhite;
                cnv.Pen.Style = platform::psSolid;
                cnv.Pen.Width = 1;
                cnv.Pen.Mode = platform::pmCopy;
                cnv.MoveTo(W - 1, y);
                cnv.LineTo(W - 1, y + lh);
            }
            y += lh;
            x = x0;
            // Rows stop when the next one would cross the bottom margin; the text's last line
            // needs no such check.
            if (j != last && y + lh > bottomLimit) break;
        }
        // A point below the last row drawn hits the end of the last line.
        if (hitPass_ && y + lh < hitY_ && !lines_.Empty())
            hit_ = {std::int32_t(lines_[lines_.Count() - 1].size()), lines_.Count() - 1};
    }
    PaintLineY = y;
    if (drawing && L == -1) {
        SetScrollRanges(80, lines_.Count() - visibleLines_ + 1);
        if (topLine_ > vertMax_) ScrollTo(firstColumn_, vertMax_);
        // Below the text, the area is cleared and the end-of-text mark is drawn: a white plus
        // inside a 3D-framed square one text height wide.
        fill(x0 - leftMargin_, y, W - 2, H - 1);
        const int h = cnv.TextHeight("H");
        fill(h, y + 1, 2 * h, y + h);
        cnv.Pen.Color = platform::clWhite;
        cnv.Pen.Style = platform::psSolid;
        cnv.Pen.Width = 1;
        cnv.Pen.Mode = platform::pmCopy;
        cnv.MoveTo(h + h / 2, y + 4);
        cnv.LineTo(h + h / 2, y + h - 3);
        cnv.MoveTo(h + 3, y + h / 2);
        cnv.LineTo(2 * h - 3, y + h / 2);
        cnv.Brush.Color = platform::clBtnFace;
        foundation::DrawFrame3D(cnv, h, y + 1, 2 * h, y + h, 0);
    }
}

// ---------------------------------------------------------------- events

bool TLREdit::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::Paint:
            return false;  // the viewport shows its own image
        case QEvent::Resize:
            // The image follows the viewport; the walk paints it again, twice
            // as the platform's size change does. A size change from within a
            // walk (a scroll bar shown or hidden) waits for its end.
            QAbstractScrollArea::viewportEvent(e);
            if (inWalk_) {
                resizeRedrawPending_ = true;
                // The queued call runs after the walk has returned; a resize outside a walk clears
                // the flag first, so a stale queued repaint does nothing.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!resizeRedrawPending_) return;
                        resizeRedrawPending_ = false;
                        Redraw();
                        Redraw();
                    },
                    Qt::QueuedConnection);
            } else {
                resizeRedrawPending_ = false;
                Redraw();
                Redraw();
            }
            return false;
        default:
            return QAbstractScrollArea::viewportEvent(e);
    }
}

void TLREdit::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // OnEnter runs first, then the repaint, whose caret pass now finds the focus and shows the
    // caret.
    if (OnEnter) platform::runGuarded("TLREdit.OnEnter", [&] { OnEnter(this); });
    Redraw();
}

void TLREdit::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // The caret goes before OnExit runs, so no caret stays drawn once the focus has left.
    destroyCaret();
    if (OnExit) platform::runGuarded("TLREdit.OnExit", [&] { OnExit(this); });
}

// The editor wants the arrow keys and Tab for itself.
bool TLREdit::focusNextPrevChild(bool) { return false; }

}  // namespace controls
