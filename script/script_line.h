#pragma once
// TLScript: a small interpreter whose values are texts. It evaluates a line (or
// a block of lines) of assignments, arithmetic, comparisons and function calls
// and answers with a text; numbers go to and from text at every step, written
// with a period as the decimal separator. Operators of one parenthesis depth
// apply from left to right without precedence ("2+3*4" gives 20).
//
// Every formula component owns one. The keyword switch is on from creation:
// GOTO/IF/ELSE/ELSEIF/END, the program's own script entries and the host
// callback are then skipped. With it off, a host runs ProgramLines itself, one
// ExecuteLine per line with currentLine set, and follows the jump fields after
// each line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/memory_list.h"
#include "platform/ui/component.h"
#include "script/on_script.h"
#include "script/script_line_scan.h"

namespace script {

// Record sizes and growth steps of the interpreter's lists.
inline constexpr std::int32_t kScriptVariableRecordSize = 520;  // name[256] value[8] text[256]
inline constexpr std::int32_t kScriptLabelRecordSize = 260;     // name[256] line[4]
inline constexpr std::int32_t kScriptOperatorRecordSize = 11;
inline constexpr std::int32_t kScriptVariableGrowth = 100;
inline constexpr std::int32_t kScriptLabelGrowth = 30;
inline constexpr std::int32_t kScriptOperatorGrowth = 30;
// Names and texts hold at most this many characters.
inline constexpr std::size_t kScriptShortTextMax = 255;
// Arguments handed to the host callback.
inline constexpr int kScriptHostArgumentsMax = 7;
// Deeper nesting than this evaluates to an empty text instead of exhausting the stack.
inline constexpr std::int32_t kScriptNestingMax = 500;

class TLScript : public platform::Component {
public:
    explicit TLScript(platform::Component* owner = nullptr);
    ~TLScript() override;

    // ---- Variables (names: letters a..z upper-cased; the first match wins) ----
    // Updates the first record of that name (value and its text) or appends one.
    void SetVariable(std::string_view name, double value);
    // Always appends a record.
    void AddVariable(std::string_view name, double value);
    // Updates or appends; the value is the text read with ParseScriptNumber.
    void SetTextVariable(std::string_view name, std::string_view text);
    double GetVariable(std::string_view name);
    std::string GetVariableText(std::string_view name);
    bool VariableExists(std::string_view name);
    void ClearVariables();
    std::int32_t VariableCount() const { return variables_.count; }

    // ---- Evaluation ----
    std::string ExecuteLine(std::string_view text);
    double NumberValue(std::string_view text);

    // ---- Host side ----
    TOnScript hostCallback;           // asked for unknown names while the keyword switch is off
    bool keywordSwitch = true;        // true: statements, script entries and the callback are skipped
    bool comparisonMode = false;      // "=" compares instead of assigning
    // Where execution continues after GOTO, ELSE, ELSEIF, END or a false IF.
    std::int32_t jumpLine = 0;
    std::int32_t jumpColumn = 0;
    bool jumpRequested = false;
    // The line the host is executing (an index into ProgramLines).
    std::int32_t currentLine = 0;
    std::int32_t nestingDepth() const { return nestingDepth_; }

    // The program's lines, for labels and jumps. Replacing them forgets the labels.
    void SetProgramLines(std::vector<std::string> lines);
    const std::vector<std::string>& ProgramLines() const { return programLines_; }

private:
    std::int32_t findVariable(const std::string& upperName);
    char* appendVariable(const std::string& upperName);
    void storeValue(char* record, double value);
    void storeText(char* record, std::string_view text);

    std::string evaluate(std::string_view text);
    std::string applyOperator(std::string_view text, const ScriptSplit& split);
    // The operators of one depth applied left to right (FindOperatorChain).
    std::string applyOperatorChain(std::string_view text);
    std::string combine(const std::string& op, const std::string& left, const std::string& right);
    // An IF or ELSEIF condition: an expression, whatever keyword it starts with.
    bool conditionHolds(std::string_view condition);
    std::string callFunction(const std::string& name, std::string_view argumentText);
    std::string callHost(const std::string& name, const std::vector<std::string>& arguments, bool& answered);
    std::string variableReference(const std::string& token);

    bool runStatement(const std::string& keyword, std::string_view text, std::size_t afterKeyword);
    // True when the condition holds; otherwise the jump to the matching ELSE,
    // ELSEIF or END IF after `line` is requested.
    bool runIf(std::string_view condition, std::int32_t line);
    void jumpPastEndIf(std::int32_t line);
    void jumpTo(std::int32_t line);
    std::int32_t findLabel(const std::string& upperName);
    void buildLabels();

    foundation::TIMem32 variables_{"lscript variable"};
    foundation::TIMem32 labels_{"lscript label"};
    foundation::TIMem32 operators_{"lscript list operater"};  // kept for the memory log; holds nothing
    std::vector<std::string> programLines_;
    bool labelsBuilt_ = false;
    std::int32_t nestingDepth_ = 0;
    std::int32_t executeDepth_ = 0;
    bool inCondition_ = false;  // statements are not run while a condition is evaluated
};

}  // namespace script
