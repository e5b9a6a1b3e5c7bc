// The block handler of TLVarObj: action 0 prepares a block (its pin counts,
// and for some kinds its text), action 3 computes it. A block with run index
// n reads its input k from the driver variable "n.ek" of its document and
// writes its output k to "n.sk".
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "database/string_list.h"
#include "drawing/block_document.h"
#include "drawing/block_draw.h"
#include "drawing/lvarobj.h"
#include "drawing/block_text.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/round_int32.h"
#include "foundation/tolerant_number.h"
#include "platform/canvas/canvas.h"
#include "platform/base/text1252.h"
#include "script/driver_object.h"
#include "script/formula_component.h"

namespace drawing {

namespace {

// Block kinds (sub-kinds of vector objects of kind 7).
enum : std::int32_t {
    kNumberVariable = 1,
    kTextVariable = 2,
    kNumberConstant = 3,
    kTextConstant = 4,
    kSubProgram = 5,
    kCommand = 9,
    kFormulaBlock = 130,
    kHostRoutine = 131,
    kExit = 135,
    kComment = 137,
};

// Kinds 22 to 24 fall outside both ranges, so they are never treated as operators; kind 0 counts
// as one and is computed as addition.
bool isOperator(std::int32_t kind) { return kind == 0 || (kind >= 10 && kind <= 21) || (kind >= 25 && kind <= 39); }

// The input count of an operator follows what operatorResult reads: 34 (pi) reads none; 25, 27 to
// 33, 37 and 38 read only input 0; 36 reads a text, a first and a last position; every other
// operator reads two.
std::int32_t operatorInputs(std::int32_t kind) {
    if (kind == 34) return 0;
    if (kind == 25 || (kind >= 27 && kind <= 33) || kind == 37 || kind == 38) return 1;
    if (kind == 36) return 3;
    return 2;
}

// A head longer than s never matches, and an empty head always does.
bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// Each bracket is removed wherever it stands, paired or not: "[a]b]" becomes "ab".
std::string withoutBrackets(std::string text) {
    std::erase(text, '[');
    std::erase(text, ']');
    return text;
}

std::string trimmed(std::string_view text) { return std::string(foundation::TrimControls(text)); }

// The value of a number constant block: "0x" and "&H" read as "$" (a
// hexadecimal integer, 0 when invalid), anything else the tolerant way.
double numberConstant(const std::string& text) {
    // The prefix test is case-sensitive, so "0X1F" or "&h1F" are not treated as hexadecimal and go
    // to the tolerant parser instead.
    if (startsWith(text, "0x") || startsWith(text, "&H"))
        return foundation::StrToIntDef("$" + text.substr(2), 0);
    return foundation::ParseTolerantFloat(text);
}

// A failing power (negative base with a fractional exponent, overflow, 0 to
// a negative power) gives NaN.
double power(double a, double b) {
    const double r = std::pow(a, b);
    // Only a non-finite result from finite operands becomes NaN, e.g. pow(0, -1) or pow(10, 400);
    // an infinite operand keeps whatever pow returns.
    if (!std::isfinite(r) && std::isfinite(a) && std::isfinite(b)) return std::nan("");
    return r;
}

// Rectangle points 0 and 1 of a block grown (never shrunk) to w x h.
void growBlock(TObjvVetorial& v, std::int32_t w, std::int32_t h) {
    TObjvPonto* p = PontosDe(v);
    // A block with fewer than two points is left as it is.
    if (!p || v.numPontos < 2) return;
    // Whichever corner lies further right is moved, so the left edge stays put in either point
    // order: with p0.x = 50, p1.x = 10 and w = 100, p0.x becomes 110.
    TObjvPonto& right = p[1].x >= p[0].x ? p[1] : p[0];
    const std::int32_t left = std::min(p[0].x, p[1].x);
    // In 64 bits: a block may reach the coordinates' range, where it stops.
    if (std::int64_t{right.x} - left < w) right.x = foundation::Clamp32(std::int64_t{left} + w);
    // The same for the height: the lower corner moves down and the top edge stays.
    TObjvPonto& bottom = p[1].y >= p[0].y ? p[1] : p[0];
    const std::int32_t top = std::min(p[0].y, p[1].y);
    if (std::int64_t{bottom.y} - top < h) bottom.y = foundation::Clamp32(std::int64_t{top} + h);
}

// The computation of one block of a document, n its run index.
class BlockStep {
public:
    // n_ is taken from the block's indiceProprio once, and it keys every pin lookup of this step.
    BlockStep(TLVarObj& host, BlockDocument* doc, TObjvVetorial& v)
        : host_(host), doc_(doc), v_(v), n_(v.indiceProprio) {}

    // The driver entries of input k (-1 when absent) and of output k (added
    // when absent), kept by the document between steps.
    std::int32_t in(std::int32_t k) const { return doc_->PinVar(n_, false, k); }
    // Writing goes through PinVarForWrite, so an output entry is created on first use, while
    // reading an unlinked input only yields -1.
    std::int32_t out(std::int32_t k) const { return doc_->PinVarForWrite(n_, true, k); }
    script::TLCustomDriver& driver() const { return doc_->Driver(); }
    // An input counts as linked exactly when the document has a driver entry for it.
    bool has(std::int32_t k) const { return in(k) >= 0; }
    long double number(std::int32_t k) const {
        const std::int32_t entry = in(k);
        // An unlinked input reads as 0, and as an empty text in text(), so blocks compute with
        // defaults instead of failing.
        return entry < 0 ? 0.0L : driver().VarNumberAt(entry);
    }
    std::string text(std::int32_t k) const {
        const std::int32_t entry = in(k);
        return entry < 0 ? std::string() : driver().VarTextAt(entry);
    }
    // These three setters always write output 0; formula and sub-program blocks with several
    // outputs write through out(j) themselves.
    void setNumber(long double x) const { driver().SetVarNumberAt(out(0), x); }
    void setDouble(double x) const { driver().SetVarDoubleAt(out(0), x); }
    void setText(const std::string& t) const { driver().SetVarTextAt(out(0), t); }
    // How many of the block's inputs are linked (fed a value). Only pins up
    // to the last one a link reaches are looked at: a damaged file may claim
    // millions of pins, and the run feeds no other.
    std::int32_t linkedInputs() const {
        const std::int32_t declared = v_.entradas;  // a copy: the record is packed
        // A one-input block is judged by its single pin, without asking the document how many pins
        // links reach.
        if (declared == 1) return has(0) ? 1 : 0;
        // The minimum also keeps the count from exceeding the pins the block declares.
        const std::int32_t inputs = std::min(declared, doc_->LinkedInputPins(n_));
        std::int32_t count = 0;
        for (std::int32_t k = 0; k < inputs; ++k) count += has(k) ? 1 : 0;
        return count;
    }
    void callHost(const std::string& nome) const {
        // Without a handler installed, command and host-routine blocks compute nothing and leave
        // their outputs untouched.
        if (host_.OnExecutaCalculoObjetoVetorial) host_.OnExecutaCalculoObjetoVetorial(doc_, &v_, nome, linkedInputs());
    }

    void operatorResult(std::int32_t kind) const;
    void loop() const;

private:
    TLVarObj& host_;
    BlockDocument* doc_;
    TObjvVetorial& v_;
    std::int32_t n_;  // the run index
};

// Text operators are handled in the first switch and return early; only numeric kinds reach the
// second.
void BlockStep::operatorResult(std::int32_t kind) const {
    switch (kind) {
        // Kinds 13 and 18 compare the two inputs as exact texts and give 1 or 0.
        case 13: setNumber(text(0) == text(1) ? 1 : 0); return;
        case 18: setNumber(text(0) != text(1) ? 1 : 0); return;
        case 35: setText(text(0) + text(1)); return;
        case 36: {
            // A position that does not parse as an integer becomes 1.
            const std::int32_t first = foundation::StrToIntDef(text(1), 1);
            const std::int32_t last = foundation::StrToIntDef(text(2), 1);
            setText(CopyTextFromTo(text(0), first, last));
            return;
        }
        case 37: {
            const std::string t = text(0);
            // Kind 37 gives the first byte's code as 0 to 255, and 0 for an empty text.
            setNumber(t.empty() ? 0 : static_cast<unsigned char>(t[0]));
            return;
        }
        case 38: {
            const double a = double(number(0));
            // Kind 38 rounds half-even and keeps the low 8 bits: 321 gives code 65, 64.5 gives 64,
            // and NaN or infinity gives byte 0.
            const std::int64_t code = std::isfinite(a) ? foundation::RoundHalfEven(a) : 0;
            setText(std::string(1, char(static_cast<unsigned char>(code & 0xFF))));
            return;
        }
        case 39: {
            const std::string t0 = text(0), t1 = text(1);
            // Kind 39 puts a single space between the inputs only when both are non-empty: "a" and
            // "" give "a".
            setText(!t0.empty() && !t1.empty() ? t0 + " " + t1 : t0 + t1);
            return;
        }
        default: break;
    }
    // Inputs an operator does not use are never read: pi reads none, and the one-input kinds skip
    // input 1.
    const double a = kind == 34 ? 0 : double(number(0));
    const double b = (kind == 25 || (kind >= 27 && kind <= 34)) ? 0 : double(number(1));
    double r = 0;
    switch (kind) {
        case 0: r = a + b; break;
        case 10: r = a - b; break;
        case 11: r = a * b; break;
        // Division by zero gives 0 instead of infinity.
        case 12: r = b == 0 ? 0 : a / b; break;
        // A comparison involving NaN is false and yields 0.
        case 14: r = a > b; break;
        case 15: r = a < b; break;
        case 16: r = a >= b; break;
        case 17: r = a <= b; break;
        // Kinds 19, 20, 21 and 25 are AND, OR, XOR and NOT on "non-zero"; NaN counts as non-zero
        // because NaN == 0 is false.
        case 19: r = (a == 0 || b == 0) ? 0 : 1; break;
        case 20: r = (a == 0 && b == 0) ? 0 : 1; break;
        case 21: r = (a != 0) != (b != 0); break;
        case 25: r = a == 0; break;
        case 26: r = power(a, b); break;
        // Out-of-domain square roots and logarithms give NaN explicitly rather than relying on the
        // library's result.
        case 27: r = a < 0 ? std::nan("") : std::sqrt(a); break;
        case 28: r = a <= 0 ? std::nan("") : std::log10(a); break;
        case 29: r = a <= 0 ? std::nan("") : std::log(a); break;
        case 30: r = std::exp(a); break;
        case 31: r = std::sin(a); break;
        case 32: r = std::cos(a); break;
        case 33: r = std::atan(a); break;
        case 34: r = M_PI; break;
        default: return;
    }
    // Numeric operators store a double through SetVarDoubleAt, while constants and variables store
    // long double through setNumber.
    setDouble(r);
}

// Input 1 is a pass count and input 0 a stop condition; with neither linked the loop does nothing.
void BlockStep::loop() const {
    const std::int32_t c = v_.indiceProprio;
    auto pass = [this, c] {
        // Each pass resets the body of container c and then runs it, so each pass starts from the
        // reset state.
        doc_->ResetContainerBody(c);
        doc_->RunContainerBody(c);
    };
    if (has(1)) {
        const double count = double(number(1));
        // The count is rounded half-even, so 2.5 gives 2 passes; zero, a negative or a non-finite
        // count gives none.
        const std::int64_t passes = std::isfinite(count) ? foundation::RoundHalfEven(count) : 0;
        const bool stopLinked = has(0);
        for (std::int64_t k = 1; k <= passes; ++k) {
            pass();
            // With a count, the stop input is checked after each pass, and a non-zero or NaN value
            // ends the loop early.
            if (!stopLinked) continue;
            const long double a = number(0);
            if (a != 0 || std::isnan(a)) break;
        }
    } else if (has(0)) {
        long double a;
        // Without a count the body runs at least once and repeats while input 0 reads exactly 0; a
        // NaN ends it.
        do {
            pass();
            a = number(0);
        } while (a == 0);
    }
}

}  // namespace

// The print font scale wins whenever it is not 1; otherwise only zoom below 100 shrinks the
// 7-point font, e.g. zoom 50 gives 3.5, rounded half-even to 4, and never below 1.
void SetBlockFontSize(platform::TCanvas& canvas, BlockDocument* document) {
    std::int32_t size = 7;
    if (document && document->PrintFontScale != 1.0)
        size = std::int32_t(std::max<std::int64_t>(1, foundation::RoundHalfEven(7.0 * document->PrintFontScale)));
    else if (document && document->View().Zoom() < 100)
        size = std::int32_t(std::max<std::int64_t>(1, foundation::RoundHalfEven(7.0 * document->View().Zoom() / 100)));
    canvas.Font.setSize(size);
}

// Action 1 draws, action 0 prepares pins (and sizes command blocks) and action 3 computes; erro
// stays 5 only when the object is rejected.
void TLVarObj::BlockHandler(BlockDocument* Sender, std::int32_t acao, void* objeto1, void*, void*, std::int32_t x1,
                            std::int32_t y1, std::int32_t x2, std::int32_t y2, platform::TCanvas* canvas1,
                            std::int32_t& erro) {
    erro = 5;
    auto* block = static_cast<TObjvVetorial*>(objeto1);
    if (acao == 1) {
        // Blocks and links draw themselves (block_draw.cpp).
        if (!block) return;
        erro = 0;
        if (canvas1) DrawBlock(Sender, *block, x1, y1, x2, y2, *canvas1);
        return;
    }
    // A null object or one not of the block kind returns with erro 5.
    if (!block || block->tipo != kBlockKind) return;
    erro = 0;
    // Only blocks whose texto2 is "GERAL" are prepared or computed; other blocks and other actions
    // return with erro 0.
    if (std::string_view(block->texto2.chars, block->texto2.size()) != "GERAL" || (acao != 0 && acao != 3)) return;
    TObjvVetorial& v = *block;
    const std::int32_t kind = v.subTipo;
    std::string text = ExtraDe(v);
    const bool compute = acao == 3;
    // Computing needs a document for its driver and pin entries; preparing can run without one.
    if (compute && !Sender) return;
    BlockStep step(*this, Sender, v);
    auto pins = [&v](std::int32_t inputs, std::int32_t outputs) {
        v.entradas = inputs;
        v.saidas = outputs;
    };

    if (isOperator(kind)) {
        if (compute) step.operatorResult(kind);
        else pins(operatorInputs(kind), 1);
        return;
    }
    switch (kind) {
        case kNumberVariable:
        case kTextVariable:
        case kNumberConstant:
        case kTextConstant: {
            if (!compute) {
                // Variables take one input, a value to store, and constants none; each gives one
                // output, and texto3 is cleared.
                pins(kind <= kTextVariable ? 1 : 0, 1);
                v.texto3.set("");
                return;
            }
            script::TLCustomDriver& d = Sender->Driver();
            if (kind == kNumberVariable) {
                // A linked input is first stored into the named variable, then the variable's
                // current value is sent to the output; unlinked, the block only reads it.
                if (step.has(0)) d.SetVarNumber(text, step.number(0));
                step.setNumber(d.GetVarNumber(text));
            } else if (kind == kTextVariable) {
                if (step.has(0)) d.SetVarText(text, step.text(0));
                step.setText(d.GetVarText(text));
            } else if (kind == kNumberConstant) {
                step.setNumber(numberConstant(text));
            } else {
                step.setText(text);
            }
            return;
        }
        case kBlockSE:
        case kBlockLoop:
            if (!compute) {
                // SE takes one input (the condition) and a loop two (stop and count), with no
                // outputs; an extra text below 1 is reset to "1".
                pins(kind == kBlockSE ? 1 : 2, 0);
                if (foundation::StrToIntDef(text, 0) < 1) PoeExtra(v, "1");
            } else if (kind == kBlockSE) {
                if (step.number(0) != 0) Sender->RunContainerBody(v.indiceProprio);  // NaN runs it too
            } else {
                step.loop();
            }
            return;
        case kCommand: {
            if (!compute) {
                std::string copy = withoutBrackets(text);
                // Arguments are counted on the bracket-free text, and a leading "#" adds one more
                // input.
                std::int32_t inputs = CountCallArguments(copy);
                if (startsWith(copy, "#")) {
                    copy.erase(0, 1);
                    ++inputs;
                }
                // A command starting "ExecutaLDriver" gets one output, every other command three.
                pins(inputs, startsWith(copy, "ExecutaLDriver") ? 1 : 3);
                if (!Sender || !canvas1) return;
                // Wide and tall enough for the command and its argument names.
                canvas1->Font.Name = "Arial";
                canvas1->Font.Color = 0;
                SetBlockFontSize(*canvas1, Sender);
                const std::size_t open = copy.find('(');
                std::int32_t widest = 0;
                if (open != std::string::npos) {
                    std::string args = copy.substr(open + 1);
                    args = args.substr(0, args.find(')'));
                    for (std::size_t at = 0;;) {
                        const std::size_t comma = args.find(',', at);
                        widest = std::max(widest, canvas1->TextWidth(args.substr(at, comma - at) + "   "));
                        if (comma == std::string::npos) break;
                        at = comma + 1;
                    }
                }
                // Width is twice the widest padded argument, plus the padded name, plus 12: widest
                // 30 and name 50 give 122.
                const std::int32_t width = 2 * widest + canvas1->TextWidth(copy.substr(0, open) + "   ") + 12;
                // Height gives the text's line height inputs + 4 times: 10 pixels and 2 inputs
                // give 60.
                const std::int32_t height = canvas1->TextHeight(copy + " ") * (inputs + 4);
                growBlock(v, width, height);
                return;
            }
            if (!OnExecutaCalculoObjetoVetorial) return;
            // substr(4) keeps the dot, so "Tags.X" becomes "Planilha.X".
            if (startsWith(text, "Tags.")) text = "Planilha" + text.substr(4);
            std::string suffix;
            // A member after the call is kept: "A(x).B" becomes "A" plus ".B", that is "A.B", with
            // the arguments dropped at the next line.
            if (const std::size_t close = text.find(")."); close != std::string::npos) suffix = text.substr(close + 1);
            if (const std::size_t open = text.find('('); open != std::string::npos) text.resize(open);
            text = withoutBrackets(trimmed(text) + suffix);
            if (startsWith(text, "#")) text.erase(0, 1);
            step.callHost(trimmed(text));
            return;
        }
        case kHostRoutine:
            if (!compute) {
                std::int32_t inputs = 0;
                if (const std::size_t open = text.find('('); open != std::string::npos) {
                    const std::string args = text.substr(open + 1, text.find(')', open + 1) - open - 1);
                    // Inputs are commas plus one inside the parentheses, so "f()" gives 1,
                    // "f(a,b)" gives 2, and no "(" gives 0.
                    inputs = 1 + std::int32_t(std::count(args.begin(), args.end(), ','));
                }
                pins(inputs, 1);
                v.texto3.set("");
            } else if (OnExecutaCalculoObjetoVetorial) {
                // Host routines reach the same handler as commands, told apart by the "@" prefix.
                step.callHost("@" + trimmed(text));
            }
            return;
        case kFormulaBlock: {
            std::vector<std::string> inputs, outputs;
            SplitFormulaVariables(text, inputs, outputs);
            if (!compute) {
                pins(std::int32_t(inputs.size()), std::int32_t(outputs.size()));
                v.texto3.set("");
                return;
            }
            script::TFormula& formula = blockFormula();
            // The "SCRIPT:" prefix is matched case-insensitively, and the script text starts after
            // its 7 characters.
            if (platform::upperText(text.substr(0, 7)) == "SCRIPT:") {
                // A script runs with a string store of its own and exchanges
                // nothing with the pins.
                const bool wasCallerManaged = formula.callerManaged;
                // callerManaged is forced on while the script runs and restored afterwards, and
                // the string store is freed both before and after the run.
                formula.callerManaged = true;
                formula.FreeStringStore();
                formula.CreateStringStore();
                database::TStringList lines;
                lines.SetText(text.substr(7));
                formula.SetPrograma(lines.lines);
                formula.RunProgram();
                formula.FreeStringStore();
                formula.callerManaged = wasCallerManaged;
                return;
            }
            // Input pin i feeds the formula's i-th input variable as a double, and output variable
            // j goes to output pin j.
            for (std::size_t i = 0; i < inputs.size(); ++i)
                formula.PoeVar(inputs[i], double(step.number(std::int32_t(i))));
            formula.Executa(text);
            for (std::size_t j = 0; j < outputs.size(); ++j)
                Sender->Driver().SetVarNumberAt(step.out(std::int32_t(j)), formula.LeVar(outputs[j]));
            return;
        }
        case kSubProgram: {
            // An empty file name is rejected with erro 5 for both actions.
            if (text.empty()) {
                erro = 5;
                return;
            }
            platform::Component* opened = nullptr;
            std::string freshPins;
            LoadDocument(text, opened, freshPins);
            BlockDocument* form = DocumentOf(opened);
            std::string pinList;
            const std::size_t bracket = text.find('[');
            // A pin list produced by loading wins and rewrites the block's text as its file part
            // plus that list; without brackets the opened document's list is appended; otherwise
            // the bracketed part of the text is used as it stands.
            if (!freshPins.empty()) {
                pinList = freshPins;
                PoeExtra(v, text.substr(0, bracket) + freshPins);
            } else if (bracket == std::string::npos) {
                if (form) pinList = form->GetPinList();
                if (!pinList.empty()) PoeExtra(v, text + pinList);
            } else {
                pinList = text.substr(bracket);
            }
            // Without any pin list the block gets one input and one output.
            const std::int32_t inputs = pinList.empty() ? 1 : CountPinInputs(pinList);
            const std::int32_t outputs = pinList.empty() ? 1 : CountPinOutputs(pinList);
            if (!compute) {
                pins(inputs, outputs);
                return;
            }
            // A document that is running already (the block's own, or one
            // further up a chain of sub-programs) is not entered again.
            if (!form || form->Running()) {
                erro = 5;
                return;
            }
            // Pins are set again before running, so the counts match the pin list even if the
            // block was never prepared.
            pins(inputs, outputs);
            for (std::int32_t i = 0; i < inputs; ++i)
                if (step.has(i)) form->Driver().SetVarText(GetPinName(false, i, pinList), step.text(i));
            form->RunDocument();
            for (std::int32_t j = 0; j < outputs; ++j) {
                const std::string value = form->Driver().GetVarText(GetPinName(true, j, pinList));
                Sender->Driver().SetVarTextAt(step.out(j), value);
            }
            return;
        }
        case kExit:
            if (!compute) {
                pins(0, 0);
                v.texto3.set("");
            } else {
                // Stop is set on the calling document, not on the block.
                Sender->Stop = true;
            }
            return;
        case kComment:
        case kBlockGoto:
            // Comment and goto blocks get no pins and compute nothing here.
            if (!compute) pins(0, 0);
            return;
        default:
            return;
    }
}

}  // namespace drawing
