/*
 * Text helpers with 1-based positions. CopyTextFromTo clamps its range before slicing. The
 * pin-list counters and GetPinName share one splitter that cuts a list at its first ";".
 * SplitFormulaVariables walks a formula token by token with the shared scanner. BlockPinVariable
 * and OrderRectCorners only format or reorder their arguments. No function keeps state between
 * calls.
 */
#include "drawing/block_text.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "foundation/text_scan.h"
#include "platform/base/text1252.h"

namespace drawing {

std::string CopyTextFromTo(std::string_view text, std::int64_t first, std::int64_t last) {
    // Example: "abcdef" with first 0 and last 10 becomes first 1 and last 6, the whole text; first
    // 3 and last 4 gives substr(2, 2), "cd".
    last = std::min<std::int64_t>(last, std::int64_t(text.size()));
    first = std::max<std::int64_t>(first, 1);
    // The empty test runs after clamping: with an empty text last becomes 0, below first 1, so
    // either condition gives "".
    if (text.empty() || last < first) return {};
    return std::string(text.substr(std::size_t(first - 1), std::size_t(last - first + 1)));
}

namespace {

// The half of a pin list before (after) its first ";"; nullopt-like flag when none.
bool pinHalf(std::string_view list, bool outputs, std::string_view& half) {
    // Only the first ";" splits; a later ";" stays inside the outputs half.
    const std::size_t semi = list.find(';');
    if (semi == std::string_view::npos) return false;
    half = outputs ? list.substr(semi + 1) : list.substr(0, semi);
    return true;
}

}  // namespace

std::int32_t CountPinInputs(std::string_view list) {
    std::string_view half;
    if (!pinHalf(list, false, half)) return 0;
    // Commas plus one: "a,b;" has 2 inputs, and its empty outputs half still counts as 1 output.
    return std::int32_t(std::count(half.begin(), half.end(), ',')) + 1;
}

std::int32_t CountPinOutputs(std::string_view list) {
    std::string_view half;
    if (!pinHalf(list, true, half)) return 0;
    return std::int32_t(std::count(half.begin(), half.end(), ',')) + 1;
}

std::string GetPinName(bool outputs, std::int32_t index, std::string_view list) {
    if (list.empty() || index < 0) return {};
    // The brackets are dropped by position and not checked: "[a,b;c]" becomes "a,b;c"; a list of
    // one character leaves an empty inner text.
    std::string_view inner = list.size() >= 2 ? list.substr(1, list.size() - 2) : std::string_view{};
    std::string_view half;
    if (!pinHalf(inner, outputs, half)) {
        // Without ";" the whole inner text counts as inputs and there are no outputs.
        if (outputs) return {};
        half = inner;
    }
    // For "[a,b;c]" and input 1: at k=0 the comma is at 1 and "a," is removed; at k=1 substr(0,
    // npos) returns the rest, "b".
    for (std::int32_t k = 0;; ++k) {
        const std::size_t comma = half.find(',');
        if (k == index) return std::string(half.substr(0, comma));
        if (comma == std::string_view::npos) return {};
        half.remove_prefix(comma + 1);
    }
}

std::int32_t CountCallArguments(std::string_view text) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) return 0;
    const std::string_view rest = text.substr(open + 1);
    return 1 + std::int32_t(std::count(rest.begin(), rest.end(), ','));
}

void SplitFormulaVariables(std::string_view text, std::vector<std::string>& inputs,
                           std::vector<std::string>& outputs) {
    inputs.clear();
    outputs.clear();
    // substr(0, 7) also works on shorter texts; the upper-casing makes "script:" match too.
    if (platform::upperText(text.substr(0, 7)) == "SCRIPT:") return;
    const std::int32_t length = std::int32_t(text.size());
    std::int32_t position = 1;
    bool rightSide = false;
    while (position <= length) {
        std::int32_t kind = foundation::kTokenNone;
        const std::int32_t before = position;
        const std::string token = foundation::ScanTokenWithKind(text, position, length, kind);
        // A scanner call that does not advance would repeat forever, so the walk stops there.
        if (position <= before) break;  // nothing consumed: the end
        if (token == ";") {
            rightSide = false;
        } else if (token == "=") {
            // Example "A=B+C;D=A": outputs A and D, inputs B, C and A. Duplicates are dropped only
            // within each list, so a name can be both.
            rightSide = true;
        } else if (kind == foundation::kTokenIdentifier) {
            std::vector<std::string>& list = rightSide ? inputs : outputs;
            std::string name = platform::upperText(token);
            if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
        }
    }
}

std::string BlockPinVariable(std::int32_t block, bool output, std::int32_t pin) {
    char text[32];
    // The block number may use at most 12 bytes, enough for any int32. The pin goes into what is
    // left: block 3, output, pin 0 gives "3.s0".
    char* end = std::to_chars(text, text + 12, block).ptr;
    *end++ = '.';
    *end++ = output ? 's' : 'e';
    end = std::to_chars(end, text + sizeof text, pin).ptr;
    return std::string(text, std::size_t(end - text));
}

void OrderRectCorners(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

}  // namespace drawing
