// Block drawing: see block_draw.h. Shapes follow the block kinds of the
// block handler; the canvas state is left as the last drawing set it.
#include "drawing/block_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/command_browser.h"
#include "controls/command_browser_seam.h"
#include "drawing/block_document.h"
#include "drawing/block_text.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "drawing/objv_geometry.h"
#include "foundation/anti_alias_draw.h"
#include "foundation/general_utils.h"
#include "foundation/round_int32.h"
#include "foundation/translation.h"
#include "platform/canvas/bitmap.h"
#include "platform/canvas/canvas.h"
#include "platform/canvas/color.h"
#include "script/driver_object.h"

namespace drawing {

namespace {

using foundation::Clamp32;

// A block's box `d` pixels in from each edge (out when negative), kept to
// the 32-bit range: a block may lie at the range's edge.
platform::TRect inset(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t d) {
    // The distance is negated only after widening to 64 bits, so even d = INT32_MIN turns into a
    // growth without overflow. CresceRetangulo receives -d: a positive d shrinks the box and a
    // negative one grows it.
    return CresceRetangulo({x1, y1, x2, y2}, -std::int64_t{d});
}

using platform::TCanvas;
using platform::TPoint;

// Every text step sets the whole font again instead of relying on the canvas, because earlier
// steps change it: the container captions switch the colour to their frame colour and comment
// blocks change the height. The size comes from SetBlockFontSize with doc, which is nullptr when
// the palette draws.
void blockFont(TCanvas& c, BlockDocument* doc) {
    c.Font.Name = "Arial";
    c.Font.Color = 0;
    c.Font.Style = 0;
    SetBlockFontSize(c, doc);
}

// A filled anti-aliased polygon, black pen of the given width.
void polygon(TCanvas& c, std::vector<TPoint> points, TColor fill, std::int32_t penWidth = 1) {
    c.Pen.Color = 0;
    c.Pen.Width = penWidth;
    c.Pen.Style = platform::psSolid;
    c.Brush.Color = fill;
    c.Brush.Style = platform::bsSolid;
    // The anti-aliased routine takes its edge and fill colours separately. They are set to the
    // same black edge and fill as the canvas pen and brush above.
    foundation::SetAntiAliasColors(0, fill);
    // The points are taken by value so that callers can pass brace lists, such as the three
    // triangle corners. The routine receives them as a pointer and a count.
    foundation::DrawAntiAliasedPolygon(c, true, points.data(), int(points.size()), fill, fill, 0, false);
}

void box(TCanvas& c, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, TColor fill,
         std::int32_t penWidth = 1) {
    // The corners go clockwise from the top-left. penWidth is passed through: 2 for sub-program
    // blocks, 1 otherwise.
    polygon(c, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, fill, penWidth);
}

// Black one-pixel solid pen, solid brush of `fill`: the outline of the
// blocks the canvas draws itself (rectangles, ellipses) rather than anti-aliased.
void solidOutline(TCanvas& c, TColor fill) {
    c.Pen.Color = 0;
    c.Pen.Width = 1;
    c.Pen.Style = platform::psSolid;
    c.Brush.Color = fill;
    c.Brush.Style = platform::bsSolid;
}

// Labels of the pins of one side: label i has its vertical middle at the
// middle of slot i of `slotCount` equal slotCount of the block's height; inputs
// start at x, outputs (right) end 4 pixels left of x2.
// With a clip rectangle the labels are written clipped to it.
void pinLabels(TCanvas& c, const std::vector<std::string>& labels, std::int32_t slotCount, std::int32_t x, std::int32_t y1,
               std::int32_t y2, bool right, std::int32_t x2 = 0, const platform::TRect* clip = nullptr) {
    // No slots means nothing to place, and the division below would divide by zero.
    if (slotCount <= 0) return;
    // The slot height is a double and an absolute value, so the order of y1 and y2 does not
    // matter. For example, y1 = 0, y2 = 90 and three slots give a slot of 30 and middles at 15, 45
    // and 75.
    const double slot = std::abs(double(y2) - y1) / double(slotCount);
    c.Brush.Style = platform::bsClear;
    // The loop stops at the smaller of the label count and slotCount. Labels beyond the pins are
    // not drawn, and pins beyond the labels stay unlabelled.
    for (std::size_t i = 0; i < labels.size() && std::int32_t(i) < slotCount; ++i) {
        const std::int64_t middle = std::int64_t{y1} + std::llround(double(i) * slot + slot / 2);
        // The text is measured with a trailing blank and raised by half its height, so its middle
        // sits on the slot's middle. The sum is clamped to 32 bits.
        const std::int32_t y = Clamp32(middle - c.TextHeight(labels[i] + " ") / 2);
        // Right-side labels are also measured with their trailing blank, so the visible text ends
        // a blank's width further left than x2 - 4.
        const std::int32_t left = right ? Clamp32(std::int64_t{x2} - 4 - c.TextWidth(labels[i] + " ")) : x;
        if (clip) c.TextRect(*clip, left, y, labels[i]);
        else c.TextOut(left, y, labels[i]);
    }
}

// The label `label` on each of the `slotCount` inputs, placed as pinLabels
// places them. Pins that share a row are labelled once and those beyond the
// canvas's clip box not at all: a damaged file may claim millions of pins.
void samePinLabels(TCanvas& c, const std::string& label, std::int32_t slotCount, std::int32_t x, std::int32_t y1,
                   std::int32_t y2) {
    if (slotCount <= 0) return;
    const double slot = std::abs(double(y2) - y1) / double(slotCount);
    c.Brush.Style = platform::bsClear;
    const std::int32_t height = c.TextHeight(label + " ");
    auto middle = [&](std::int32_t i) { return std::int64_t{y1} + std::llround(double(i) * slot + slot / 2); };
    const platform::TRect box = c.ClipRect();
    // The scan starts at the pin PrimeiroPinoDesde gives for two text heights above the clip box,
    // instead of walking from pin 0. Pins whose middles lie further up are never visited.
    std::int32_t i = PrimeiroPinoDesde(0, slotCount, std::int64_t{box.Top} - 2 * std::int64_t{height}, middle);
    // The next pin is searched for from i + 1 with a middle at least one pixel below the current
    // one. With 1000 pins on a 100-pixel block (slots of 0.1 pixel), about one label per pixel row
    // is written.
    for (; i < slotCount; i = PrimeiroPinoDesde(i + 1, slotCount, middle(i) + 1, middle)) {
        // The margin below the clip box is two text heights, as above it, so a label straddling
        // the edge is still written.
        if (middle(i) > std::int64_t{box.Bottom} + 2 * std::int64_t{height}) break;
        c.TextOut(x, Clamp32(middle(i) - height / 2), label);
    }
    // Where writing every label would have left the pen.
    c.PenPos = {Clamp32(std::int64_t{x} + c.TextWidth(label)), Clamp32(middle(slotCount - 1) - height / 2)};
}

// Input names down the left, output names down the right, both clipped to
// the block's inside 4 pixels in from its edge.
void pinLabelsBothSides(TCanvas& c, BlockDocument* doc, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                        std::int32_t y2) {
    blockFont(c, doc);
    // Both sides clip to the same box, so a long input name is cut 4 pixels inside the block edge
    // instead of running past it.
    const platform::TRect clip = inset(x1, y1, x2, y2, 4);
    pinLabels(c, inputs, std::int32_t(inputs.size()), clip.Left, y1, y2, false, 0, &clip);
    pinLabels(c, outputs, std::int32_t(outputs.size()), 0, y1, y2, true, x2, &clip);
}

// Splits at every comma and always returns at least one item: "" gives one empty item, and "a,,b"
// gives "a", "" and "b".
std::vector<std::string> splitArguments(const std::string& text) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        // For the last piece comma is npos, so comma - at wraps to a huge count and substr takes
        // the rest of the text.
        items.push_back(text.substr(at, comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return items;
}

// A picture centred above the caption: its bottom half a text height above
// the block's middle; below zoom 100 stretched to the zoom.
void pictureAbove(TCanvas& c, BlockDocument* doc, const platform::TBitmap& picture, const std::string& text,
                  std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // Without a document (the palette) the picture is drawn as at zoom 100.
    const std::int32_t zoom = doc ? doc->View().Zoom() : 100;
    std::int32_t w = picture.Width(), h = picture.Height();
    // Pictures shrink with the zoom but never grow beyond their own size. A 32-pixel icon at zoom
    // 75 becomes 24 pixels (integer division); at zoom 100 or more it stays 32.
    if (zoom < 100) {
        w = w * zoom / 100;
        h = h * zoom / 100;
    }
    // Taken from the middles in 64 bits: a middle may lie at the range's end.
    const std::int64_t bottom = std::int64_t{Meio(y1, y2)} - c.TextHeight(text) / 2;
    const std::int64_t left = std::int64_t{Meio(x1, x2)} - w / 2;
    if (zoom >= 100) {
        c.Draw(Clamp32(left), Clamp32(bottom - h), picture);
    } else {
        // The shrunken picture is stretched into its rectangle with a plain source copy.
        c.CopyMode = platform::cmSrcCopy;
        c.StretchDraw({Clamp32(left), Clamp32(bottom - h), Clamp32(left + w), Clamp32(bottom)}, picture);
        blockFont(c, doc);
    }
}

void drawCommand(BlockDocument* doc, TObjvVetorial& v, const std::string& text, std::int32_t x1, std::int32_t y1,
                 std::int32_t x2, std::int32_t y2, TCanvas& c) {
    box(c, x1, y1, x2, y2, kCommandFill);
    // A command block without text shows a generic caption and the same label on every input.
    // samePinLabels is used because the input count comes from the file and may be huge.
    if (text.empty()) {
        DrawBlockCaption(doc, c, "comandos", x1, y1, x2, y2);
        blockFont(c, doc);
        samePinLabels(c, "valor", v.entradas, inset(x1, y1, x2, y2, 3).Left, y1, y2);
        return;
    }
    const CommandCaption caption = CommandCaptionOf(text);
    DrawBlockCaption(doc, c, caption.caption, x1, y1, x2, y2);
    const platform::TBitmap* picture = nullptr;
    // Tag assignments use the document's tag picture; other commands use the group icon the
    // browser returns for the command name. There is no picture when either is missing or has zero
    // size.
    if (caption.tag) picture = doc ? doc->TagPicture : nullptr;
    else if (doc && doc->Browser) picture = doc->Browser->GroupIcon(caption.name);
    if (picture && picture->Width() > 0 && picture->Height() > 0)
        pictureAbove(c, doc, *picture, caption.caption, x1, y1, x2, y2);
    if (caption.arguments.empty()) return;
    blockFont(c, doc);
    // One label per input, taken from the comma-separated arguments. With more inputs than
    // arguments the rest stay unlabelled; with fewer inputs the extra arguments are not drawn.
    pinLabels(c, splitArguments(caption.arguments), v.entradas, inset(x1, y1, x2, y2, 3).Left, y1, y2, false);
}

}  // namespace

std::string OperatorCaption(std::int32_t kind) {
    using foundation::TranslatePair;
    // The kinds listed are exactly those DrawBlock draws as triangles: 0, 10-21 and 25-39. Kinds
    // 19, 20 and 25 come in the current language's version, and any other kind gives "".
    switch (kind) {
        case 0: return "+    ";
        case 10: return "-    ";
        case 11: return "x    ";
        case 12: return "\xF7    ";
        case 13: return "=    ";
        case 14: return ">    ";
        case 15: return "<    ";
        case 16: return ">=   ";
        case 17: return "<=   ";
        case 18: return "<>   ";
        case 19: return TranslatePair("E     ", "AND   ");
        case 20: return TranslatePair("OU    ", "OR    ");
        case 21: return "xor  ";
        case 25: return TranslatePair("n\xE3o   ", "not   ");
        case 26: return "x^y  ";
        case 27: return "sqrt ";
        case 28: return "log  ";
        case 29: return "ln   ";
        case 30: return "exp  ";
        case 31: return "sen  ";
        case 32: return "cos  ";
        case 33: return "atan ";
        case 34: return "pi ";
        case 35: return "&  ";
        case 36: return "mid  ";
        case 37: return "ord  ";
        case 38: return "chr  ";
        case 39: return "&\" \"&";
        default: return {};
    }
}

// For example, "#Painel.&Cor(x,y).Valor" loses "#" and the "&" after "Painel.", so copy is
// "Painel.Cor(x,y).Valor" with "(" at 10. The arguments are "x,y" and the name is "Painel.Cor".
// The text from the first "." after "(" is appended, giving the caption "Painel.Cor.Valor".
CommandCaption CommandCaptionOf(const std::string& text) {
    CommandCaption result;
    std::string copy = text;
    if (!copy.empty() && copy[0] == '#') copy.erase(0, 1);
    // Position 7 is the "&" right after "Painel.".
    if (copy.rfind("Painel.&", 0) == 0) copy.erase(7, 1);
    // Square brackets are removed everywhere before "(" is searched for, so the positions below
    // count in the text without them.
    std::erase(copy, '[');
    std::erase(copy, ']');
    const std::size_t open = copy.find('(');
    const std::size_t p = open == std::string::npos ? copy.size() : open;  // characters before "("
    if (open != std::string::npos) {
        result.arguments = copy.substr(open + 1);
        // The last ")" ends the arguments, so nested calls stay whole: "f(g(1),2)" gives "g(1),2".
        // Without any ")" the whole rest is kept.
        if (const std::size_t close = result.arguments.rfind(')'); close != std::string::npos)
            result.arguments.resize(close);
    }
    if (copy.rfind("tag=", 0) == 0) {
        result.tag = true;
        // As many characters as stood before "(" ahead of the removal.
        result.caption = copy.substr(4).substr(0, p);
        result.name = result.caption;
        return result;
    }
    // The name is the text before "(" with control characters trimmed. Without "(" it is the whole
    // text.
    const std::string before(foundation::TrimControls(std::string_view(copy).substr(0, p)));
    result.name = before;
    result.caption = before;
    if (open != std::string::npos)
        if (const std::size_t dot = copy.find('.', open + 1); dot != std::string::npos) result.caption += copy.substr(dot);
    return result;
}

void DrawBlockCaption(BlockDocument* doc, TCanvas& c, const std::string& caption, std::int32_t x1, std::int32_t y1,
                      std::int32_t x2, std::int32_t y2) {
    // The caption is translated first, and the placeholders are expanded in the translated text.
    const std::string text = controls::ExpandTagPlaceholders(foundation::TranslateText(caption));
    blockFont(c, doc);
    c.Brush.Style = platform::bsClear;
    const platform::TSize size = c.TextExtent(text);
    // The text is centred on the rectangle's middles, computed in 64 bits and clamped. TextRect
    // cuts a caption wider than the block 4 pixels inside its edges.
    c.TextRect(inset(x1, y1, x2, y2, 4), Clamp32(std::int64_t{Meio(x1, x2)} - size.cx / 2),
               Clamp32(std::int64_t{Meio(y1, y2)} - size.cy / 2), text);
}

void DrawBlock(BlockDocument* doc, TObjvVetorial& v, std::int32_t x1, std::int32_t y1, std::int32_t x2,
               std::int32_t y2, TCanvas& c) {
    // A link draws no shape here. Only with a document in Debug mode does it write the text of its
    // target pin's variable, which BlockPinVariable names from ligaObjetoB and ligaPinoB as an
    // input.
    if (v.tipo == kLinkKind) {
        // Debug: the value that reached the link's target pin.
        if (v.subTipo != kLinkKind || !doc || !doc->Debug) return;
        const std::string name = BlockPinVariable(v.ligaObjetoB, false, v.ligaPinoB);
        // Before any run, or after the driver's variables are cleared, the variable is absent and
        // nothing is written.
        if (!doc->Driver().HasVar(name)) return;
        const std::string value = doc->Driver().GetVarText(name);
        blockFont(c, doc);
        c.Brush.Style = platform::bsClear;
        // The value starts at x1 and is centred vertically on y1.
        c.TextOut(x1, Clamp32(std::int64_t{y1} - c.TextHeight(value + " ") / 2), value);
        return;
    }
    // Only blocks of group "GERAL" have shapes here; other objects and groups draw nothing.
    if (v.tipo != kBlockKind || v.texto2.str() != "GERAL") return;
    const std::int32_t kind = v.subTipo;
    const std::string text = ExtraDe(v);
    const std::int32_t middle = Meio(y1, y2);
    // Operators are right-pointing triangles with the tip at the middle of the right edge. Kinds
    // up to 34 take the operator fill, and 35-39 the text fill.
    if (kind == 0 || (kind >= 10 && kind <= 21) || (kind >= 25 && kind <= 39)) {
        polygon(c, {{x1, y1}, {x1, y2}, {x2, middle}}, kind <= 34 ? kOperatorFill : kTextFill);
        DrawBlockCaption(doc, c, OperatorCaption(kind), x1, y1, x2, y2);
        return;
    }
    switch (kind) {
        case 1: case 2: case 3: case 4: {
            // Kinds 1 and 3 are numbers, 2 and 4 texts. Kinds 1 and 2 (variables) get a second
            // frame 3 pixels inside the first; 3 and 4 (constants) get a single one.
            const bool number = kind == 1 || kind == 3;
            const TColor fill = number ? kNumberFill : kTextFill;
            box(c, x1, y1, x2, y2, fill);
            if (kind <= 2) {
                const platform::TRect in = inset(x1, y1, x2, y2, 3);
                box(c, in.Left, in.Top, in.Right, in.Bottom, fill);
            }
            // The default caption, one per kind, used while the block has no text.
            const char* empty = kind == 1 ? "var. n\xFAmero" : kind == 3 ? "n\xFAmero" : kind == 2 ? "var. texto" : "\" \"";
            DrawBlockCaption(doc, c, text.empty() ? empty : text, x1, y1, x2, y2);
            return;
        }
        case 5: {
            box(c, x1, y1, x2, y2, kOperatorFill, 2);
            // The text is the sub-program's name followed by its pin list in square brackets. The
            // caption is the part before "[", and the labels come from the list, so a text without
            // "[" gets no labels.
            const std::size_t bracket = text.find('[');
            const std::string name = text.substr(0, bracket);
            // An empty text shows a placeholder caption. The search for "[" then finds nothing,
            // and drawing ends after the caption.
            DrawBlockCaption(doc, c, text.empty() ? " lobjvar" : name, x1, y1, x2, y2);
            if (bracket == std::string::npos) return;
            const std::string list = text.substr(bracket);
            std::vector<std::string> inputs, outputs;
            for (std::int32_t i = 0; i < CountPinInputs(list); ++i) inputs.push_back(GetPinName(false, i, list));
            for (std::int32_t i = 0; i < CountPinOutputs(list); ++i) outputs.push_back(GetPinName(true, i, list));
            pinLabelsBothSides(c, doc, inputs, outputs, x1, y1, x2, y2);
            return;
        }
        case kBlockSE: case kBlockLoop: {
            // Containers draw only a frame: a 3-pixel pen in the kind's frame colour, widened 2
            // pixels left and right but not up and down. The brush is clear, so the body's blocks
            // show through.
            const TColor frame = kind == kBlockSE ? kConditionalFrame : kLoopFrame;
            c.Pen.Color = frame;
            c.Pen.Width = 3;
            c.Pen.Style = platform::psSolid;
            c.Brush.Style = platform::bsClear;
            const platform::TRect out = inset(x1, y1, x2, y2, -2);
            c.Rectangle(out.Left, y1, out.Right, y2);
            blockFont(c, doc);
            c.Font.Color = frame;
            // The caption sits on a solid patch of the view's background (clBtnFace without a
            // document), so it breaks the frame line near the top-left corner.
            c.Brush.Color = doc ? doc->View().Color : platform::clBtnFace;
            c.Brush.Style = platform::bsSolid;
            c.TextOut(Clamp32(std::int64_t{x1} + 3), Clamp32(std::int64_t{y1} - 3),
                      foundation::TranslateText(kind == kBlockSE ? " BLOCO CONDICIONAL " : " REPETE "));
            return;
        }
        case 9:
            drawCommand(doc, v, text, x1, y1, x2, y2, c);
            return;
        case 130: {
            // A formula is a rectangle in the formula fill, drawn again with a cross hatch in the
            // command fill on top.
            solidOutline(c, kFormulaFill);
            c.Rectangle(x1, y1, x2, y2);
            c.Brush.Color = kCommandFill;
            c.Brush.Style = platform::bsCross;
            c.Rectangle(x1, y1, x2, y2);
            DrawBlockCaption(doc, c, text.empty() ? "f\xF3rmula" : text, x1, y1, x2, y2);
            std::vector<std::string> inputs, outputs;
            // Inputs and outputs come from the formula text itself, through SplitFormulaVariables.
            SplitFormulaVariables(text, inputs, outputs);
            pinLabelsBothSides(c, doc, inputs, outputs, x1, y1, x2, y2);
            return;
        }
        case 131: {
            solidOutline(c, kFormulaFill);
            c.Rectangle(x1, y1, x2, y2);
            // The caption is the text before "(", or all of it when there is no "(".
            const std::size_t open = text.find('(');
            DrawBlockCaption(doc, c, text.empty() ? "global" : text.substr(0, open), x1, y1, x2, y2);
            blockFont(c, doc);
            // Without text every input is labelled "valor", as for an empty command.
            if (text.empty()) {
                samePinLabels(c, "valor", v.entradas, inset(x1, y1, x2, y2, 3).Left, y1, y2);
                return;
            }
            std::vector<std::string> labels;
            // Labels are the comma-separated arguments between the first "(" and the first ")"
            // after it. With no ")" the rest of the text is used; with no "(" there are no labels.
            if (open != std::string::npos) {
                std::string args = text.substr(open + 1);
                args = args.substr(0, args.find(')'));
                labels = splitArguments(args);
            }
            pinLabels(c, labels, v.entradas, inset(x1, y1, x2, y2, 3).Left, y1, y2, false);
            return;
        }
        case 135:
            solidOutline(c, kOperatorFill);
            c.Ellipse(x1, y1, x2, y2);
            DrawBlockCaption(doc, c, "Sair", x1, y1, x2, y2);
            return;
        case 137: {
            if (text.empty()) {
                DrawBlockCaption(doc, c, "coment\xE1rio", x1, y1, x2, y2);
                return;
            }
            c.Brush.Style = platform::bsClear;
            c.Font.Name = "Arial";
            c.Font.Color = 0;
            // The font height follows the box: a 41-pixel-high comment gets height 40. It is kept
            // within 1 .. INT32_MAX, so a flat or huge box still gives a valid height.
            const std::int64_t alto = std::abs(std::int64_t{y2} - y1) - 1;
            c.Font.setHeight(-std::int32_t(std::clamp<std::int64_t>(alto, 1, INT32_MAX)));
            c.TextOut(x1, y1, text);
            return;
        }
        case kBlockGoto: {
            // The line colour is set on the object itself at every drawing, so the arrow the view
            // draws for a placed goto uses the loop colour.
            v.corLinha = kLoopFrame;
            if (v.numPontos > 0) return;  // on the page the view draws its arrow
            DrawBlockCaption(doc, c, "Vai Para", x1, y1, x2, y2);
            // This part runs only for a goto without points (a palette button). It draws a navy
            // arrow 6 pixels above the middle, from 3 pixels inside the left edge to 2 inside the
            // right, with its head at the right end.
            const std::int32_t y = Clamp32(std::int64_t{middle} - 6);
            const std::int32_t de = Clamp32(std::int64_t{x1} + 3), ate = Clamp32(std::int64_t{x2} - 2);
            c.Pen.Color = platform::clNavy;
            c.Pen.Width = 1;
            c.Pen.Style = platform::psSolid;
            c.MoveTo(de, y);
            c.LineTo(ate, y);
            // DrawArrowHead takes its colour from this global, not from the pen.
            foundation::AntiAliasLineColor = platform::clNavy;
            foundation::DrawArrowHead(c, de, y, ate, y);
            return;
        }
        default:
            return;
    }
}

}  // namespace drawing
