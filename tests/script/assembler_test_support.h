#pragma once
// Helpers of the assembler tests: assembling whole programs the way the
// callers drive the passes, and reading the bytes back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/assembler.h"

namespace asm_test {

using Bytes = std::vector<std::uint8_t>;

// Runs the three passes over the lines, the label pass and twice every line,
// as the compiler driver does. Returns the 1-based number of the first line
// the second pass rejects, or 0 when all assembled. `strict` (the compiler
// driver's view) also fails a line in either pass that records an error or
// an assignment that does not assemble.
inline int assembleProgram(const std::vector<std::string>& lines, bool positionIndependent, bool strict = false) {
    script::AsmBegin();
    script::SetAsmPositionIndependent(positionIndependent);
    for (const auto& l : lines) script::AsmCollectLabels(l);
    for (int pass = 2; pass <= 3; ++pass) {
        script::AsmRestartPass();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            script::AsmPlaceLabels(lines[i]);
            bool ok = true;
            // Asking for the errors checks the pass so far: only the strict run asks.
            std::size_t errorsBefore = strict ? script::AsmErrors().size() : 0;
            if (lines[i].find('=') != std::string::npos) ok = script::AssembleAssignment(lines[i]) == 0 || !strict;
            else ok = script::AssembleLine(lines[i]);
            if (strict ? !ok || script::AsmErrors().size() != errorsBefore : !ok && pass == 2)
                return static_cast<int>(i + 1);
        }
    }
    return 0;
}

inline Bytes codeBytes() {
    auto* c = script::asmState().code;
    if (!c) return {};
    return Bytes(c->data, c->data + c->count);
}

// One line assembled on its own into a fresh buffer; empty when rejected
// (the flag tells a rejection from a line that emits nothing).
inline Bytes assembleOne(const std::string& line, bool positionIndependent, bool* accepted = nullptr) {
    script::AsmBegin();
    script::SetAsmPositionIndependent(positionIndependent);
    bool ok = script::AssembleLine(line);
    if (accepted) *accepted = ok;
    return ok ? codeBytes() : Bytes{};
}

inline std::string hexBytes(const Bytes& b) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// A data line holding a double.
inline std::string doubleLine(const std::string& name, double v) {
    std::uint8_t b[8];
    std::memcpy(b, &v, 8);
    std::string s = name + " DB ";
    static const char d[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        if (i) s += ',';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

inline double doubleAt(const std::string& label) {
    std::int32_t off = script::LookupLabel(label);
    EXPECT_GE(off, 0) << label;
    double v;
    std::memcpy(&v, script::asmState().code->data + off, 8);
    return v;
}

// The frame the script compiler puts around its code: EBP := code start + 5.
inline std::vector<std::string> framed(std::vector<std::string> body, std::vector<std::string> data) {
    std::vector<std::string> p = {"DB E8,0,0,0,0", "POP EAX", "PUSH EBP", "MOV EBP,EAX"};
    p.insert(p.end(), body.begin(), body.end());
    p.push_back("POP EBP");
    p.push_back("RET");
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

}  // namespace asm_test
