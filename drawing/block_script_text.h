#pragma once
// Conversion between a block program and script text: the editor writes its
// drawing as statements into "SCRIPT.TXT" in the program folder and opens
// it, and draws one block tree per line of that file. A variable fed by a
// "+" of 2 and 3 is the line 'X=2+3'; an SE fed by "=" of X and 1 with one
// block inside is 'If (X,1) Then', the body and 'End If'. The run engine
// uses neither direction.
#include <cstdint>
#include <functional>
#include <string>

namespace controls {
class CommandBrowserSeam;
}

namespace drawing {

class BlockDocument;

// The script text of block a and of everything that feeds it. A block met
// again on its own walk (a feedback link) adds nothing the second time.
std::string ExpressionText(BlockDocument& doc, std::int32_t a);
// The statements of container c's own body, one contribution per line.
std::string BodyText(BlockDocument& doc, std::int32_t c);
// The whole drawing as script text: the statements of the top level, and
// "goto n" for goto blocks (n the target's index). Prepares the document as
// a run does (sorted, containers and flags rebuilt) without running it.
std::string DocumentScriptText(BlockDocument& doc);

// Creates the block of one expression text at (x, y) (with its arguments to
// the left, one below the other) linked into the last new input of block
// `parent` (-1: none); returns its index. Names the browser knows become
// command blocks (a null browser knows none).
std::int32_t ParseExpressionToBlocks(BlockDocument& doc, controls::CommandBrowserSeam* browser, std::int32_t x,
                                     std::int32_t y, std::int32_t parent, const std::string& text);
// Adds one block of sub-kind `kind` holding `text`, 50 x 30 at (x, y) (a
// loop 50 x 200), without inputs; with a parent, links its output 0 to a new
// last input of the parent. Returns the new block's index.
std::int32_t CreateBlockFromText(BlockDocument& doc, std::int32_t x, std::int32_t y, std::int32_t parent,
                                 const std::string& text, std::int32_t kind);

// "SCRIPT.TXT" in the program folder: the owner's ProgramFolder, else the
// folder of the running program.
std::string ScriptTextPath(const BlockDocument& doc);
// How the written file is opened; the desktop's default application unless
// replaced (tests record the path instead).
std::function<void(const std::string& path)>& ScriptTextOpener();
// Writes DocumentScriptText as CR LF lines to ScriptTextPath and opens it.
// False (nothing opened) when the file cannot be written; `error` then says why.
bool ConvertToScriptText(BlockDocument& doc, std::string* error = nullptr);
// Reads ScriptTextPath (missing: nothing) and draws each non-blank line i
// at (500, i x 100 + 110), an assignment X=e as the call X(e). Returns how
// many lines were drawn.
std::int32_t ConvertFromScriptText(BlockDocument& doc, controls::CommandBrowserSeam* browser);

}  // namespace drawing
