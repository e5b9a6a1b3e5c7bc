#pragma once
// Helpers of the assembler tests: assembling whole programs the way the
// callers drive the passes, and reading the bytes back.
#include <cstdint>
#include <string>
#include <vector>

#include "script/assembler.h"

namespace asm_test {

using Bytes = std::vector<std::uint8_t>;

// Runs the three passes over the lines. Returns the 1-based number of the
// first line the second pass rejects, or 0 when all assembled.
inline int assembleProgram(const std::vector<std::string>& lines, bool positionIndependent) {
    script::AsmBegin();
    script::SetAsmPositionIndependent(positionIndependent);
    for (const auto& l : lines) script::AsmCollectLabels(l);
    for (int pass = 2; pass <= 3; ++pass) {
        script::AsmRestartPass();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            script::AsmPlaceLabels(lines[i]);
            bool ok = true;
            if (lines[i].find('=') != std::string::npos) script::AssembleAssignment(lines[i]);
            else ok = script::AssembleLine(lines[i]);
            if (!ok && pass == 2) return static_cast<int>(i + 1);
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

}  // namespace asm_test
