#pragma once
// The colouring of a script line in the sheet's script editor, kept apart
// from the editor so that it can be asked for any line: the whole line plain,
// the keywords and the commands the sheet knows, then character by
// character the comment, quoted texts, numbers, "&H"/"&B" digits,
// parentheses and operators.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas/color.h"

namespace spreadsheet {

class TLGEX;

struct ScriptColours {
    platform::TColor keyword = platform::RGB(255, 238, 119);
    platform::TColor plain = platform::RGB(255, 255, 255);
    platform::TColor number = platform::RGB(255, 119, 17);  // numbers and operators
    platform::TColor parenthesis = platform::RGB(238, 255, 238);
    platform::TColor quoted = platform::RGB(119, 238, 255);
    platform::TColor comment = platform::RGB(128, 128, 128);
    platform::TColor background = platform::RGB(1, 36, 87);
};

// One SetCharColors call: characters from..to (1-based) take the colour.
struct ColourRun {
    std::int32_t from = 0, to = 0;
    platform::TColor colour = 0;
    friend bool operator==(const ColourRun&, const ColourRun&) = default;
};

// Whether an upper-cased word is a command the sheet knows.
using KnownCommandQuery = std::function<bool(const std::string& upperWord)>;

// The script language's own words that always take the keyword colour.
bool IsScriptKeyword(std::string_view upperWord);

// The runs that colour the line, in the order they are to be applied (later
// runs override earlier ones). `known` may be empty: then only the keywords
// count.
void ColourScriptLine(std::string_view line, const KnownCommandQuery& known, const ScriptColours& colours,
                      std::vector<ColourRun>& runs);

// The sheet's answer: its command dispatcher in query mode, failing that its
// OnScript in query mode. False without a sheet.
bool SheetKnowsCommand(TLGEX* sheet, const std::string& upperWord);

}  // namespace spreadsheet
