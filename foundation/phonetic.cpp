/*
 * Builds a phonetic key for names and scores how alike two texts are. PhoneticKey upper-cases with
 * FoldUpper, folds accented bytes with FoldDosAccents, then rewrites letters and letter pairs one
 * position at a time. TextSimilarity compares the two texts' keys. When the keys differ, it counts
 * matching characters and divides by the sum of the trimmed lengths. The score is raised when the
 * first text is shorter and its key begins or occurs in the second's.
 */
#include "foundation/phonetic.h"

#include <algorithm>

#include "foundation/general_utils.h"
#include "platform/base/text1252.h"

namespace foundation {

namespace {

// Phonetic matching in TextSimilarity is always on.
constexpr bool kPhoneticMatching = true;

// A trimmed result equal to kBlankValue counts as length zero, so blank texts act as empty.
size_t trimmedLength(std::string_view text) {
    std::string t = TrimBlanks(text);
    return t == kBlankValue ? 0 : t.size();
}

}  // namespace

// Each listed byte is replaced in place, so the output has the input's length.
std::string FoldDosAccents(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        switch (static_cast<unsigned char>(ch)) {
            case 0x80: ch = 'C'; break;
            case 0x81: case 0x96: case 0x97: case 0xA3: ch = 'u'; break;
            case 0x82: case 0x88: case 0x89: case 0x8A: ch = 'e'; break;
            case 0x83: case 0x84: case 0x85: case 0x86: case 0xA0: case 0xC1: ch = 'a'; break;
            case 0x87: ch = 'c'; break;
            case 0x8B: case 0x8C: case 0x8D: case 0xA1: ch = 'i'; break;
            case 0x8E: case 0x8F: case 0x92: case 0x9E: case 0xE1: ch = 'A'; break;
            case 0x90: case 0xE4: ch = 'E'; break;
            case 0x93: case 0x94: case 0x95: case 0xA2: ch = 'o'; break;
            case 0x99: case 0xE9: case 0xEB: ch = 'O'; break;
            case 0x9A: case 0xE6: ch = 'U'; break;
            case 0xE7: ch = 'I'; break;
            default: break;
        }
    }
    return out;
}

std::string PhoneticKey(std::string_view text) {
    std::string folded = FoldUpper(text);
    if (folded.empty()) return folded;
    folded = FoldDosAccents(folded);
    std::string key;
    const size_t n = folded.size();
    size_t i = 0;
    // Each step emits one key letter and consumes one or two input letters, with skipNext
    // swallowing the second of CH, LH, NH, QU, RR, SS or TH; CHAVE gives S, A, U, E.
    while (i < n) {
        const char c = folded[i];
        const char next = i + 1 < n ? folded[i + 1] : '\0';
        bool skipNext = false;
        switch (c) {
            case 'C':
                if (next == 'E' || next == 'I' || next == 'Y') {
                    key += 'S';
                } else if (next == 'H') {
                    key += 'S';
                    skipNext = true;
                } else {
                    key += 'K';
                }
                break;
            // EE and OO are not skipped: the second letter is handled on its own, so EE gives IE.
            case 'E': key += next == 'E' ? 'I' : 'E'; break;
            case 'H': key += 'R'; break;
            case 'J': key += 'G'; break;
            case 'L': key += 'L'; skipNext = next == 'H'; break;
            case 'N': key += 'N'; skipNext = next == 'H'; break;
            case 'O': key += next == 'O' ? 'U' : 'O'; break;
            case 'Q': key += 'K'; skipNext = next == 'U'; break;
            case 'R': key += 'R'; skipNext = next == 'R'; break;
            case 'S': key += 'S'; skipNext = next == 'S'; break;
            case 'T': key += 'T'; skipNext = next == 'H'; break;
            case 'V': case 'W': key += 'U'; break;
            case 'X': case 'Z': key += 'S'; break;
            case 'Y': key += 'I'; break;
            default: key += c; break;
        }
        i += skipNext ? 2 : 1;
    }
    return key;
}

double TextSimilarity(std::string_view text1, std::string_view text2) {
    const size_t m = trimmedLength(text1);
    const size_t n = trimmedLength(text2);
    if (m == 0) return n == 0 ? 1.0 : 0.0;
    if (n == 0) return 0.0;
    std::string a = platform::upperText(text1);
    std::string b = platform::upperText(text2);
    if (kPhoneticMatching) {
        a = PhoneticKey(a);
        b = PhoneticKey(b);
    }
    // r keeps text2's intact key while b is consumed below.
    const std::string r = b;
    double score;
    if (a == b) {
        // Equal keys score 1.0 only when the folded texts are identical, otherwise 0.9.
        if (FoldUpper(text1) == FoldUpper(text2)) return 1.0;
        score = 0.9;
    } else {
        const size_t limit = std::min(m, a.size());
        int count = 0;
        for (size_t i = 0; i < limit; ++i) {
            const char c = a[i];
            const size_t p = r.find(c);
            // One point when c first occurs in r at the same index, or else when the pair starting
            // at i occurs anywhere in r.
            if (p == i) {
                ++count;
            } else if (i + 1 < limit && r.find(a.substr(i, 2)) != std::string::npos) {
                ++count;
            }
            // A second point when c is still unused in b; erasing it keeps a repeated letter from
            // matching the same letter twice.
            if (p != std::string::npos) {
                size_t inB = b.find(c);
                if (inB != std::string::npos) {
                    ++count;
                    b.erase(inB, 1);
                }
            }
        }
        // Example: count 4 with m 3 and n 5 gives 0.5.
        score = static_cast<double>(count) / static_cast<double>(m + n);
    }
    // Both lifts can apply in turn: a prefix match takes 0.4 to 0.85, then the substring test
    // takes it to 0.9925.
    if (m < n && r.compare(0, a.size(), a) == 0) score = score * 0.25 + 0.75;
    if (m < n && r.find(a) != std::string::npos) score = score / 20 + 0.95;
    return score;
}

}  // namespace foundation
