#pragma once
// The operator and function table of the infix formula engine: 72 entries, each
// a name of one to three characters, a code (its position, 1..72) and a
// precedence number (lower binds tighter), plus the seven line-command words.
//
// Names are matched by prefix against the front of the remaining formula text,
// in code order; the first name the text begins with wins. That order is part
// of the formula language (">=" is found before ">", LOG before a variable
// LOGIN), so lookups must keep it.
#include <array>
#include <cstdint>
#include <string_view>

namespace script {

// Operator codes, in table order. The values are stored as single bytes on the
// engine's operator stack.
enum FormulaOp : std::uint8_t {
    kOpOpen = 1,        // (
    kOpClose = 2,       // )
    kOpLog = 3,         // LOG
    kOpLn = 4,          // LN
    kOpExp = 5,         // EXP
    kOpEdz = 6,         // EDZ
    kOpSen = 7,         // SEN
    kOpCos = 8,         // COS
    kOpTg = 9,          // TG
    kOpSqr = 10,        // SQR
    kOpAcs = 11,        // ACS
    kOpAtg = 12,        // ATG
    kOpPower = 13,      // ^
    kOpMultiply = 14,   // *
    kOpDivide = 15,     // /
    kOpAdd = 16,        // +
    kOpSubtract = 17,   // -
    kOpAbs = 18,        // ABS
    kOpAsn = 19,        // ASN
    kOpSwp = 20,        // SWP
    kOpArr = 21,        // ARR
    kOpDeg = 22,        // DEG
    kOpRad = 23,        // RAD
    kOpGreaterEqual = 24,  // >=
    kOpLessEqual = 25,     // <=
    kOpNotEqual = 26,      // <>
    kOpEqual = 27,         // =
    kOpNot = 28,           // NOT
    kOpGreater = 29,       // >
    kOpLess = 30,          // <
    kOpBang = 31,          // !
    kOpQuery = 32,         // ?
    kOpInt = 33,           // INT
    kOpGxy = 34,           // GXY
    kOpSbt = 35,           // SBT
    kOpD2h = 36,           // D2H
    kOpFge = 37,           // FGE
    kOpComma = 38,         // ,
    kOpFrc = 39,           // FRC
    kOpTmv = 40,           // TMV
    kOpMvt = 41,           // MVT
    kOpJmv = 42,           // JMV
    kOpMvj = 43,           // MVJ
    kOpKmv = 44,           // KMV
    kOpMvk = 45,           // MVK (pushes the current date and time)
    kOpPmv = 46,           // PMV
    kOpMvp = 47,           // MVP
    kOpMai = 48,           // MAI
    kOpMen = 49,           // MEN
    kOpMag = 50,           // MAG
    kOpMeg = 51,           // MEG
    kOpKnd = 52,           // KND
    kOpKor = 53,           // KOR
    kOpKxr = 54,           // KXR
    kOpKnt = 55,           // KNT
    kOpW2s = 56,           // W2S
    kOpS2w = 57,           // S2W
    kOpSmv = 58,           // SMV
    kOpMvs = 59,           // MVS
    kOpO2d = 60,           // O2D
    kOpDst = 61,           // DST
    kOpSdv = 62,           // SDV
    kOpPercent = 63,       // %
    kOpMicro = 64,         // µ (0xB5)
    kOpCda = 65,           // CDA
    kOpCdb = 66,           // CDB
    kOpCde = 67,           // CDE
    kOpCdc = 68,           // CDC
    kOpF1g = 69,           // F1G
    kOpRnd = 70,           // RND
    kOpBit = 71,           // BIT
    kOpSdw = 72,           // SDW
};

inline constexpr int kFormulaOperatorCount = 72;

struct FormulaOperatorInfo {
    std::string_view name;
    std::uint8_t precedence;
    std::uint8_t operands;  // values the action takes from the value stack
    bool guarded;           // skipped (nothing popped or pushed) when fewer values stand
};

// Index = code; index 0 is an empty entry. Precedence classes, tightest
// first: 1 brackets and the mode words; 2 power, SWP, ARR, NOT, INT, comma,
// FRC; 3 functions and "!"; 4 the multiplicative operators and the postfix %
// and µ; 5 + and -; 6 comparisons and MAI/MEN/MAG/MEG; 7 KND, KXR, KNT; 8 KOR.
inline constexpr FormulaOperatorInfo kFormulaOperators[kFormulaOperatorCount + 1] = {
    {"", 0, 0, false},
    {"(", 1, 0, false},    {")", 1, 0, false},    {"LOG", 3, 1, true},   {"LN", 3, 1, true},
    {"EXP", 3, 1, true},   {"EDZ", 3, 1, true},   {"SEN", 3, 1, true},   {"COS", 3, 1, true},
    {"TG", 3, 1, true},    {"SQR", 3, 1, true},   {"ACS", 3, 1, true},   {"ATG", 3, 1, true},
    {"^", 2, 2, true},     {"*", 4, 2, true},     {"/", 4, 2, true},     {"+", 5, 2, true},
    {"-", 5, 2, true},     {"ABS", 3, 1, false},  {"ASN", 3, 1, false},  {"SWP", 2, 2, true},
    {"ARR", 2, 1, false},  {"DEG", 1, 0, false},  {"RAD", 1, 0, false},  {">=", 6, 2, false},
    {"<=", 6, 2, false},   {"<>", 6, 2, false},   {"=", 6, 2, false},    {"NOT", 2, 1, false},
    {">", 6, 2, false},    {"<", 6, 2, false},    {"!", 3, 1, false},    {"?", 1, 0, false},
    {"INT", 2, 1, false},  {"GXY", 3, 0, false},  {"SBT", 3, 4, false},  {"D2H", 3, 1, false},
    {"FGE", 1, 0, false},  {",", 2, 0, false},    {"FRC", 2, 1, false},  {"TMV", 3, 1, false},
    {"MVT", 3, 1, false},  {"JMV", 3, 1, false},  {"MVJ", 3, 1, false},  {"KMV", 3, 1, false},
    {"MVK", 3, 0, false},  {"PMV", 3, 1, false},  {"MVP", 3, 1, false},  {"MAI", 6, 2, false},
    {"MEN", 6, 2, false},  {"MAG", 6, 2, false},  {"MEG", 6, 2, false},  {"KND", 7, 2, false},
    {"KOR", 8, 2, false},  {"KXR", 7, 2, false},  {"KNT", 7, 1, false},  {"W2S", 3, 1, false},
    {"S2W", 3, 1, false},  {"SMV", 3, 1, false},  {"MVS", 3, 1, false},  {"O2D", 3, 1, false},
    {"DST", 3, 1, false},  {"SDV", 3, 3, false},  {"%", 4, 1, false},    {"\xB5", 4, 1, false},
    {"CDA", 3, 1, false},  {"CDB", 3, 3, false},  {"CDE", 3, 3, false},  {"CDC", 3, 2, false},
    {"F1G", 3, 5, false},  {"RND", 3, 1, false},  {"BIT", 3, 3, false},  {"SDW", 3, 1, false},
};

// Entry for a code 1..72 (the empty entry for any other value).
inline const FormulaOperatorInfo& FormulaOperator(int code) {
    return kFormulaOperators[(code < 1 || code > kFormulaOperatorCount) ? 0 : code];
}
inline std::string_view FormulaOperatorName(int code) { return FormulaOperator(code).name; }
inline int FormulaPrecedence(int code) { return FormulaOperator(code).precedence; }

// The code of the first operator (in table order) that `text` begins with, or
// 0 when none does. Exact characters: the caller folds the text first.
int MatchFormulaOperator(std::string_view text);

// The line commands, recognised only at the start of a line given to
// smpl::ExecuteLine, in this order.
enum class FormulaLineCommand { None, Wrt, Xeq, Apn, Clo, Typ, Out, Lst };
inline constexpr std::array<std::string_view, 7> kFormulaLineCommandWords = {
    "WRT", "XEQ", "APN", "CLO", "TYP", "OUT", "LST"};
// The command that `foldedLine` begins with, or None.
FormulaLineCommand MatchFormulaLineCommand(std::string_view foldedLine);

}  // namespace script
