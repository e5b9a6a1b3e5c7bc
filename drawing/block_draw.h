#pragma once
// Drawing of blocks (action 1 of the block handler): the shape and fill of
// each block kind, its caption, its pin labels, and in debug mode the value
// each link carried to its target pin. The object view's painter calls it
// for every block and link, the editor's palette for every button.
#include <cstdint>
#include <string>

#include "drawing/objv_records.h"

namespace platform {
class TCanvas;
}

namespace drawing {

class BlockDocument;

// Fill colours of the blocks.
inline constexpr TColor kOperatorFill = 0x02DDFFFF;     // operators 0-34, sub-programs, exits
inline constexpr TColor kTextFill = 0x02DDDDFF;         // text operators, variables, constants
inline constexpr TColor kNumberFill = 0x02FFDDDD;       // number variables and constants
inline constexpr TColor kCommandFill = 0x02EEEEEE;      // commands; the formula's hatching
inline constexpr TColor kFormulaFill = 0x02FFFFFF;      // formulas and host routines
inline constexpr TColor kConditionalFrame = 0x8000;
inline constexpr TColor kLoopFrame = 0x800000;          // also the line of goto blocks

// Draws block (or link) v into the canvas rectangle x1, y1, x2, y2. `doc`
// (the editor's document, or nullptr) gives the zoom, the view's background,
// the Debug switch and driver, the command browser and the tag picture.
void DrawBlock(BlockDocument* doc, TObjvVetorial& v, std::int32_t x1, std::int32_t y1, std::int32_t x2,
               std::int32_t y2, platform::TCanvas& canvas);

// The caption translated, its "TAG$&&&" and "TAG&&&" placeholders written
// as calls, centred in the rectangle in the block font and clipped 4 pixels
// inside it.
void DrawBlockCaption(BlockDocument* doc, platform::TCanvas& canvas, const std::string& caption, std::int32_t x1,
                      std::int32_t y1, std::int32_t x2, std::int32_t y2);

// The caption of an operator block (with the trailing blanks that shift it
// towards the triangle's wide end); "" for other kinds.
std::string OperatorCaption(std::int32_t kind);

// What a command block shows: its caption and the labels of its inputs.
struct CommandCaption {
    std::string caption;
    std::string name;  // the command name the group icon is looked up by
    bool tag = false;  // a tag assignment: the picture is the tag picture
    std::string arguments;  // the argument part, without the final ")"
};
CommandCaption CommandCaptionOf(const std::string& text);

}  // namespace drawing
