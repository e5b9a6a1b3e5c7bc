// Conversion between block programs and script text (see block_script_text.h).
#include "drawing/block_script_text.h"

#include <algorithm>
#include <vector>

#include "database/string_list.h"
#include "controls/command_browser_seam.h"
#include "drawing/block_document.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "foundation/general_utils.h"
#include "foundation/text_scan.h"
#include "platform/files/file_stream.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"
#include "platform/base/text1252.h"

namespace drawing {

namespace {

// Statements in generated text are joined with CR LF.
constexpr const char* kLineBreak = "\r\n";

// These are the block sub-kind codes this file tests or creates by name.
enum : std::int32_t {
    kAdd = 0,
    kNumberVariable = 1,
    kTextVariable = 2,
    kNumberConstant = 3,
    kTextConstant = 4,
    kCommand = 9,
    kSubtract = 10,
    kMultiply = 11,
    kDivide = 12,
    kNot = 25,
};

// Returns null for an index out of range and for objects that are not blocks, such as links.
TObjvVetorial* blockAt(BlockDocument& doc, std::int32_t i) {
    if (i < 0 || i >= doc.View().ContaVetores()) return nullptr;
    TObjvVetorial* v = doc.View().VetorPorIndice(i);
    return v && v->tipo == kBlockKind ? v : nullptr;
}


// The text between two operands of a block of this sub-kind.
const char* separatorOf(std::int32_t kind) {
    // Sub-kinds not listed here separate their operands with a comma, as the arguments of a call.
    switch (kind) {
        case 0: case 35: return "+";
        case 10: return "-";
        case 11: return "*";
        case 12: return "/";
        case 14: return ">";
        case 15: return "<";
        case 16: return ">=";
        case 17: return "<=";
        case 18: return "<>";
        case 19: return " * ";
        case 20: return " + ";
        default: return ",";
    }
}

// Blocks that stand as statements of their level when they feed nothing.
bool isStatementKind(std::int32_t kind) {
    // Only these kinds may stand alone as a line of text. Other blocks appear only inside the
    // expressions of the blocks they feed.
    return kind == kNumberVariable || kind == kTextVariable || kind == kBlockSE || kind == kBlockLoop ||
           kind == kCommand;
}

// The command word of a command block's text.
std::string commandWord(std::string text) {
    // For example, "#print x(1)" is cut at '(' to "#print x". The leading '#' is then dropped,
    // giving "print x", and the cut at the blank leaves "print".
    if (const std::size_t open = text.find('('); open != std::string::npos) text.resize(open);
    for (const char c : {'#', '@', '?'})
        if (!text.empty() && text[0] == c) text.erase(0, 1);
    if (const std::size_t blank = text.find(' '); blank != std::string::npos) text.resize(blank);
    return text;
}

// Builds script text by recursing from a block into the blocks linked to its inputs. onWalk_ stops
// a feedback link from recursing forever.
class Walk {
public:
    explicit Walk(BlockDocument& doc) : doc_(doc) {}

    std::string expression(std::int32_t a);
    std::string body(std::int32_t c);

private:
    // A condition is the text of whatever feeds pin 0; an unlinked pin gives "".
    std::string firstSourceText(std::int32_t a) {
        std::vector<BlockPin> sources;
        doc_.LinkSources(a, 0, sources);
        return sources.empty() ? std::string() : expression(sources.front().object);
    }

    BlockDocument& doc_;
    // The blocks whose text is being made: a feedback link leads back to one.
    std::vector<std::int32_t> onWalk_;
};

std::string Walk::expression(std::int32_t a) {
    TObjvVetorial* v = blockAt(doc_, a);
    // A block already on the walk yields "" and breaks the cycle.
    if (!v || std::find(onWalk_.begin(), onWalk_.end(), a) != onWalk_.end()) return {};
    onWalk_.push_back(a);
    struct Leave {
        std::vector<std::int32_t>& walk;
        ~Leave() { walk.pop_back(); }
    } leave{onWalk_};
    const std::int32_t kind = v->subTipo;
    // A damaged file's pin counts may be far larger than any block has.
    const std::int32_t inputs = v->entradas, outputs = std::min(std::int32_t{v->saidas}, kScriptTextMaxOutputs);
    if (kind == kBlockSE || kind == kBlockLoop) {
        if (inputs <= 0) return {};
        const std::string condition = firstSourceText(a);
        // For example, a condition "x>1" gives "If x>1 Then", CR LF, the body, CR LF, "End If", CR
        // LF.
        if (kind == kBlockSE) return "If " + condition + " Then\r\n" + body(a) + "\r\nEnd If\r\n";
        return "While " + condition + "\r\n" + body(a) + "\r\nWend\r\n";
    }
    v->indiceProprio = a;
    // A variable with inputs starts its arguments with "=". A variable "x" fed by a constant 5
    // builds "=5" and returns "x=5".
    std::string args = (kind == kNumberVariable || kind == kTextVariable) && inputs > 0 ? "=" : "";
    std::vector<BlockPin> sources;
    // Pins past the last linked one add nothing.
    const std::int32_t linkedInputs = std::min(inputs, doc_.LinkedInputPins(a));
    for (std::int32_t p = 0; p < linkedInputs; ++p) {
        doc_.LinkSources(a, p, sources);
        for (const BlockPin& s : sources) {
            // A source already on the walk (a feedback link) is left out.
            if (std::find(onWalk_.begin(), onWalk_.end(), s.object) != onWalk_.end()) continue;
            const std::string text = expression(s.object);
            // A separator goes only between operands: an add block fed by "a" and "b" gives "a+b".
            if (!args.empty() && args != "(" && args != "=") args += separatorOf(kind);
            args += kind == kNot ? "not(" + text + ")" : text;
        }
    }
    // The walk may have changed the objects (never in practice); read again.
    v = blockAt(doc_, a);
    if (!v) return {};
    // When the sources add no text, the lone "=" is dropped and the variable stands as a bare
    // name.
    if (!args.empty() && args.back() == '=') args.pop_back();
    // Sub-kinds 9 through 20 with inputs get parentheses. A subtract block fed by "a" and "b"
    // gives "(a-b)", and a command "print" fed by "5" gives "print(5)". An empty "()" is removed.
    if (kind >= 9 && kind <= 20 && inputs > 0) args = "(" + args + ")";
    if (args == "()") args.clear();
    std::string own = ExtraDe(*v);
    if (kind == kTextConstant) {
        own = "\"" + own + "\"";
    } else if (kind == kCommand) {
        own = commandWord(own);
        // commandWord keeps "tag=Temp" whole. Here "tag=" goes, and args "(5)" becomes "=5".
        if (std::string_view(own).starts_with("tag=")) {
            own.erase(0, 4);
            // A tag assignment: "Temp=(5)" is written "Temp=5".
            if (!args.empty()) {
                args[0] = '=';
                if (args.back() == ')') args.pop_back();
            }
        }
    }
    // With outputs, the same statement is repeated once per output up to kScriptTextMaxOutputs:
    // two outputs give "x=5", CR LF, "x=5".
    if (outputs <= 0) return own + args;
    std::string lines;
    for (std::int32_t k = 0; k < outputs; ++k) lines += (k ? kLineBreak : "") + own + args;
    return lines;
}

// A level's statements are the statement-kind blocks in c's scope that feed nothing, other than c
// itself, in list order.
std::string Walk::body(std::int32_t c) {
    std::string text;
    bool first = true;
    const std::int32_t n = doc_.View().ContaVetores();
    for (std::int32_t i = 0; i < n; ++i) {
        const TObjvVetorial* v = blockAt(doc_, i);
        if (i == c || !v || v->alimenta || !isStatementKind(v->subTipo) || !doc_.InContainerScope(i, c)) continue;
        text += (first ? "" : kLineBreak) + expression(i);
        first = false;
    }
    return text;
}

// ---- reading text back ----

// Whether the sign at index i (0-based) of a text belongs to a number's
// exponent ("1.5E-3").
bool exponentSign(std::string_view text, std::size_t i) {
    // For "1.5E-3" at index 4, the walk back from 'E' covers "1.5" and ends at the digit '1', so
    // the sign is an exponent's. In "XE-3" no digit precedes the 'E', so it is not.
    if (i < 2 || (text[i - 1] != 'E' && text[i - 1] != 'e')) return false;
    std::size_t start = i - 1;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.' ||
                         text[start - 1] == ','))
        --start;
    return start < i - 1 && std::isdigit(static_cast<unsigned char>(text[start]));
}

// The operator a text splits at (0-based), or npos: the rightmost "+" or "-"
// at depth 0 outside quotes that has an operand on its left, else the
// rightmost "*" or "/". Taking the rightmost keeps "2-3+4" as (2-3)+4, and a
// leading sign ("-5") or an exponent's sign is not an operator.
std::size_t splitOperator(std::string_view text) {
    std::size_t additive = std::string_view::npos, multiplicative = std::string_view::npos;
    std::int32_t depth = 0;
    bool quoted = false;
    char previous = 0;  // the last character outside blanks before this one
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted || c == '"') {
            previous = c;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // A sign directly after an operator, '(', ',', '=', '<' or '>' (or at the start) is a
        // unary sign, not a split point.
        const bool operand = previous != 0 && !std::strchr("+-*/(,=<>", previous);
        if (depth == 0 && operand) {
            // In "a*(b+c)" the '+' is at depth 1 and ignored, so the split falls at the '*'.
            if ((c == '+' || c == '-') && !exponentSign(text, i)) additive = i;
            if (c == '*' || c == '/') multiplicative = i;
        }
        if (c != ' ') previous = c;
    }
    return additive != std::string_view::npos ? additive : multiplicative;
}

// The arguments of a call text between its "(" (0-based `open`) and the
// matching ")" (or the end), split at the commas of depth 0 outside quotes.
std::vector<std::string> callArguments(std::string_view text, std::size_t open) {
    std::vector<std::string> args;
    std::string current;
    std::int32_t depth = 0;
    bool quoted = false;
    // For "f(a,(b,c))" with open = 1, this gives "a" and "(b,c)".
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (!quoted) {
            if (c == '(') ++depth;
            // The ")" at depth 0 closes the call; deeper ones only lower the depth.
            if (c == ')' && depth-- == 0) break;
            if (c == ',' && depth == 0) {
                args.push_back(current);
                current.clear();
                continue;
            }
        }
        current += c;
    }
    // "f()" yields no arguments, while "f(a,)" yields "a" and an empty last one.
    if (!args.empty() || !foundation::TrimControls(current).empty()) args.push_back(current);
    return args;
}

}  // namespace

// Each call gets a fresh Walk, so the cycle guard starts empty.
std::string ExpressionText(BlockDocument& doc, std::int32_t a) { return Walk(doc).expression(a); }

std::string BodyText(BlockDocument& doc, std::int32_t c) { return Walk(doc).body(c); }

std::string DocumentScriptText(BlockDocument& doc) {
    // PrepareRun sorts the objects and rebuilds the alimenta marks and the container list. The
    // feeds-nothing test and InContainerScope below depend on these.
    doc.PrepareRun();
    std::string text;
    bool first = true;
    const std::int32_t n = doc.View().ContaVetores();
    for (std::int32_t i = 0; i < n; ++i) {
        const TObjvVetorial* v = blockAt(doc, i);
        if (!v) continue;
        std::string line;
        if (v->subTipo == kBlockGoto) {
            // A goto becomes "goto" plus the index of the object GotoTarget picks for it.
            line = "goto " + std::to_string(doc.GotoTarget(i));
        } else if (isStatementKind(v->subTipo) && !v->alimenta && doc.InContainerScope(i, -1)) {
            line = ExpressionText(doc, i);
        } else {
            continue;
        }
        text += (first ? "" : kLineBreak) + line;
        first = false;
    }
    return text;
}

// The new block spans 50 by 30 (a LOOP 50 by 200) from (x, y). Its index is taken as the last
// object after creation.
std::int32_t CreateBlockFromText(BlockDocument& doc, std::int32_t x, std::int32_t y, std::int32_t parent,
                                 const std::string& text, std::int32_t kind) {
    TObjv& view = doc.View();
    auto add = [&view](std::int32_t tipo, std::int32_t subTipo, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                       std::int32_t y2, const std::string& data) {
        // The construction model is reset for each object made.
        view.LiberaModelo();
        view.IniciaModelo();
        TObjvVetorial& m = view.ObjetoEmConstrucao;
        m.tipo = tipo;
        m.subTipo = subTipo;
        m.texto2.set("GERAL");
        m.texto3.set("");
        view.AcrescentaPontoModelo(x1, y1);
        view.AcrescentaPontoModelo(x2, y2);
        PoeExtra(m, data);
        return &m;
    };
    TObjvVetorial* m = add(kBlockKind, kind, x, y, x + 50, kind == kBlockLoop ? y + 200 : y + 30, text);
    // A new block has no inputs until something is linked into it.
    m->entradas = 0;
    m->saidas = 1;
    view.CriaVetorDoModelo();
    const std::int32_t index = view.ContaVetores() - 1;
    if (TObjvVetorial* p = blockAt(doc, parent)) {
        // The parent gains a new input pin numbered by its old count: a parent with 2 inputs links
        // the new block into pin 2 and then has 3.
        const std::int32_t pin = ++p->entradas - 1;
        // The link runs from the new block's output pin 0 (side 1) into the parent's new input
        // (side 0).
        TObjvVetorial* link = add(kLinkKind, 5, x + 50, y, x + 100, y, {});
        link->ligaObjetoA = index;
        link->ligaPinoA = 0;
        link->ligaLadoA = 1;
        link->ligaObjetoB = parent;
        link->ligaPinoB = pin;
        link->ligaLadoB = 0;
        view.CriaVetorDoModelo();
    }
    return index;
}

namespace {

std::int32_t parseToBlocks(BlockDocument& doc, controls::CommandBrowserSeam* browser, std::int32_t x, std::int32_t y,
                           std::int32_t parent, const std::string& source, std::int32_t depth) {
    std::string text = std::string(foundation::TrimControls(source));
    // Past the depth limit, the remaining text becomes a single number-variable block.
    if (depth >= kScriptTextMaxDepth) return CreateBlockFromText(doc, x, y, parent, text, kNumberVariable);
    // A text beginning with '(' loses its first and last characters.
    if (!text.empty() && text[0] == '(') text = text.size() >= 2 ? text.substr(1, text.size() - 2) : "";
    if (const std::size_t op = splitOperator(text); op != std::string::npos) {
        // A binary operator becomes a call that is parsed again. "2-3+4" becomes "add(2-3,4)",
        // whose first argument later becomes "subtract(2,3)".
        const char* name = text[op] == '+' ? "add" : text[op] == '-' ? "subtract" : text[op] == '*' ? "mult" : "div";
        return parseToBlocks(doc, browser, x, y, parent,
                             std::string(name) + "(" + text.substr(0, op) + "," + text.substr(op + 1) + ")", depth + 1);
    }
    const std::int32_t open = foundation::PosOutsideQuotes(2, "(", text);  // 1-based, 0: none
    const std::string name(foundation::TrimControls(open > 0 ? std::string_view(text).substr(0, std::size_t(open - 1)) : text));
    std::int32_t kind;
    std::string data = name;
    // A name the command browser knows makes a command block that keeps its whole call text.
    if (browser && !name.empty() && browser->LookupName(name)) {
        kind = kCommand;
        data = text;  // a command keeps its call: its arguments give its pins
    } else if (foundation::IsNumberText(name)) {
        kind = kNumberConstant;
    } else if (name.find('"') != std::string::npos) {
        kind = kTextConstant;
        // The quotes ExpressionText puts around a text constant go again.
        if (data.size() >= 2 && data.front() == '"' && data.back() == '"') data = data.substr(1, data.size() - 2);
    } else {
        const std::string lower = platform::lowerText(name);
        // Operator calls map to their sub-kinds; any other name becomes a number variable.
        kind = lower == "add" ? kAdd : lower == "subtract" ? kSubtract : lower == "mult" ? kMultiply
             : lower == "div" ? kDivide : kNumberVariable;
        if (kind != kNumberVariable) data.clear();  // operators show their sign, not a name
    }
    const std::int32_t h = CreateBlockFromText(doc, x, y, parent, data, kind);
    if (open > 0) {
        // Each argument becomes a child block 100 to the left and 50 lower per argument. Each
        // child is linked into the next input pin of h, in order.
        const std::vector<std::string> args = callArguments(text, std::size_t(open - 1));
        for (std::size_t k = 0; k < args.size(); ++k)
            parseToBlocks(doc, browser, x - 100, y + std::int32_t(k) * 50, h, args[k], depth + 1);
    }
    return h;
}

}  // namespace

std::int32_t ParseExpressionToBlocks(BlockDocument& doc, controls::CommandBrowserSeam* browser, std::int32_t x,
                                     std::int32_t y, std::int32_t parent, const std::string& source) {
    return parseToBlocks(doc, browser, x, y, parent, source, 0);
}

std::string ScriptTextPath(const BlockDocument& doc) {
    const std::string folder =
        doc.Owner && !doc.Owner->ProgramFolder.empty() ? doc.Owner->ProgramFolder : platform::programFolder();
    // The script text always lives in SCRIPT.TXT under the owner's program folder, or under the
    // program folder when there is no owner or its folder is empty.
    return platform::resolvePath(folder + "SCRIPT.TXT");
}

std::function<void(const std::string& path)>& ScriptTextOpener() {
    // This is a replaceable hook; by default it opens the file with its default application, and
    // an empty function turns opening off.
    static std::function<void(const std::string&)> opener = [](const std::string& path) {
        platform::openWithDefaultApplication(path);
    };
    return opener;
}

bool ConvertToScriptText(BlockDocument& doc, std::string* error) {
    database::TStringList lines;
    lines.SetText(DocumentScriptText(doc));
    const std::string path = ScriptTextPath(doc);
    try {
        platform::SaveBytesToFile(path, lines.Text());
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    if (ScriptTextOpener()) ScriptTextOpener()(path);
    return true;
}

std::int32_t ConvertFromScriptText(BlockDocument& doc, controls::CommandBrowserSeam* browser) {
    std::string bytes;
    const std::string path = ScriptTextPath(doc);
    // A missing or unreadable file draws nothing and returns 0.
    if (!platform::fileExists(path)) return 0;
    try {
        platform::AppendFileBytes(path, bytes);
    } catch (const std::exception&) {
        return 0;
    }
    database::TStringList lines;
    lines.SetText(bytes);
    std::int32_t drawn = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        std::string line = lines[i];
        // Blank lines (the ends of If and While blocks) draw nothing.
        if (foundation::TrimControls(line).empty()) continue;
        // The first '=' outside quotes and parentheses turns the line into a call: "x=5" becomes
        // "x(5)", a block "x" fed by 5.
        const std::int32_t eq = foundation::PosOutsideQuotesAndParensDirected(1, "=", line, 1);
        if (eq > 0) {
            line[std::size_t(eq - 1)] = '(';
            line += ")";
        }
        // Each line starts a tree at x = 500, 100 lower per line index; blank lines still take up
        // their row.
        ParseExpressionToBlocks(doc, browser, 500, i * 100 + 110, -1, line);
        ++drawn;
    }
    return drawn;
}

}  // namespace drawing
