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

// Entry for a code 1..72 (index 0 is unused).
const FormulaOperatorInfo& FormulaOperator(int code);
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
