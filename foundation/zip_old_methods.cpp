// The older PKWARE methods as the APPNOTE describes them: unshrinking
// (method 1, LZW with partial clearing) and exploding (method 6, Shannon-Fano
// trees with a 4K or 8K window). Both produce exactly the entry's size.
#include <array>
#include <cstring>

#include "foundation/zip_run.h"

namespace foundation::zip {
namespace {

// Bits of the input, least significant first.
class BitReader {
public:
    explicit BitReader(Run& run) : run_(run) {}
    // False when the input ended (exhausted or stopped).
    bool need(int n) {
        while (count_ < n) {
            int c = run_.readByte();
            if (c < 0) return false;
            bits_ |= static_cast<std::uint64_t>(c) << count_;
            count_ += 8;
        }
        return true;
    }
    // Takes n bits (n <= 32) after need(n).
    std::uint32_t take(int n) {
        auto v = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return v;
    }
    bool read(int n, std::uint32_t& v) {
        if (!need(n)) return false;
        v = take(n);
        return true;
    }
    // The next n bits without taking them, after need(n).
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1)); }
    void skip(int n) {
        bits_ >>= n;
        count_ -= n;
    }
    // Ends the bit stream at a byte boundary: whole bytes read ahead go back
    // to the input, where a data descriptor may follow. They are the last
    // bytes read, so they stand in the current input block.
    void giveBack() {
        std::size_t spare = static_cast<std::size_t>(count_ / 8);
        if (spare <= run_.inPos) run_.inPos -= spare;
        bits_ = 0;
        count_ = 0;
    }

private:
    Run& run_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// Output through the window: flushed whenever `piece` bytes are in it.
class Output {
public:
    Output(Run& run, std::size_t piece) : run_(run), piece_(piece) {}
    bool put(std::uint8_t c) {
        run_.window[fill_++] = c;
        ++produced_;
        if (fill_ == piece_) return flush();
        return true;
    }
    bool flush() {
        bool ok = run_.flush(fill_);
        fill_ = 0;
        return ok;
    }
    std::uint32_t produced() const { return produced_; }

private:
    Run& run_;
    std::size_t piece_;
    std::size_t fill_ = 0;
    std::uint32_t produced_ = 0;
};

// ---------------------------------------------------------------- unshrink

constexpr int kLzwCodes = 8192;
constexpr int kLzwMaxBits = 13;
constexpr int kLzwControl = 256;
constexpr int kFirstFree = 257;
constexpr std::size_t kUnshrinkPiece = 767;

}  // namespace

int UnshrinkEntry(Run& run) {
    // Freed codes keep their prefix and suffix: a string that refers to one
    // still reads back, as the encoder's tables do.
    std::vector<std::int16_t> parent(kLzwCodes, -1);
    std::vector<std::uint8_t> suffix(kLzwCodes, 0);
    std::vector<bool> inUse(kLzwCodes, false);
    for (int c = 0; c < 256; ++c) suffix[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
    std::vector<std::uint8_t> stack(kLzwCodes + 1);
    BitReader in(run);
    Output out(run, kUnshrinkPiece);
    int codeSize = 9;
    int nextFree = kFirstFree;
    int previous = -1;
    const std::uint32_t size = run.uncompressedSize;

    // The string of a code, written backwards into the stack; its length.
    auto spell = [&](int code, std::size_t& length) {
        length = 0;
        while (code >= kFirstFree) {
            if (length >= kLzwCodes) return false;  // a cycle: damaged data
            stack[length++] = suffix[static_cast<std::size_t>(code)];
            code = parent[static_cast<std::size_t>(code)];
            if (code < 0) return false;
        }
        stack[length++] = static_cast<std::uint8_t>(code);
        return true;
    };

    while (out.produced() < size) {
        std::uint32_t code;
        if (!in.read(codeSize, code)) return run.inputFailure();
        if (code == kLzwControl) {
            std::uint32_t sub;
            if (!in.read(codeSize, sub)) return run.inputFailure();
            if (sub == 1 && codeSize < kLzwMaxBits) {
                ++codeSize;
            } else if (sub == 2) {
                // Partial clear: every code that is no other code's prefix is freed.
                std::vector<bool> isPrefix(kLzwCodes, false);
                for (int c = kFirstFree; c < kLzwCodes; ++c)
                    if (inUse[static_cast<std::size_t>(c)] && parent[static_cast<std::size_t>(c)] >= kFirstFree)
                        isPrefix[static_cast<std::size_t>(parent[static_cast<std::size_t>(c)])] = true;
                for (int c = kFirstFree; c < kLzwCodes; ++c)
                    if (!isPrefix[static_cast<std::size_t>(c)]) inUse[static_cast<std::size_t>(c)] = false;
                nextFree = kFirstFree;
                while (nextFree < kLzwCodes && inUse[static_cast<std::size_t>(nextFree)]) ++nextFree;
            } else {
                return kZipDamaged;
            }
            continue;
        }
        std::size_t length = 0;
        std::uint8_t first;
        if (previous < 0) {
            if (code > 255) return kZipDamaged;
            stack[length++] = static_cast<std::uint8_t>(code);
        } else if (code < 256 || inUse[code]) {
            if (!spell(static_cast<int>(code), length)) return kZipDamaged;
        } else {
            // The code the encoder is defining right now: the previous
            // string and its own first character.
            if (static_cast<int>(code) != nextFree || !spell(previous, length)) return kZipDamaged;
            std::memmove(stack.data() + 1, stack.data(), length);
            stack[0] = stack[length];  // the first character sits at the end of the backwards spelling
            ++length;
        }
        first = stack[length - 1];
        for (std::size_t i = length; i-- > 0 && out.produced() < size;)
            if (!out.put(stack[i])) return kZipCannotWrite;
        if (previous >= 0 && nextFree < kLzwCodes) {
            parent[static_cast<std::size_t>(nextFree)] = static_cast<std::int16_t>(previous);
            suffix[static_cast<std::size_t>(nextFree)] = first;
            inUse[static_cast<std::size_t>(nextFree)] = true;
            while (nextFree < kLzwCodes && inUse[static_cast<std::size_t>(nextFree)]) ++nextFree;
        }
        previous = static_cast<int>(code);
    }
    return out.flush() ? kZipOk : kZipCannotWrite;
}

namespace {

// ---------------------------------------------------------------- explode

constexpr int kMaxCodeBits = 16;

// A Shannon-Fano tree as canonical code counts and symbols: the format's
// codes are canonical Huffman codes with every bit inverted. Codes of up to
// `tableBits` bits are also found in one look-up of that many input bits.
struct Tree {
    struct Entry {
        std::uint16_t symbol = 0;
        std::uint8_t length = 0;  // 0: the code is longer than the table
    };
    std::array<std::uint16_t, kMaxCodeBits + 1> count{};
    std::vector<std::uint16_t> symbol;
    int tableBits = 0;
    std::vector<Entry> table;
};

// Fills the look-up table: every index whose low bits are a code as it
// arrives (its first bit lowest, each bit inverted) gives that code's symbol.
void buildTable(Tree& tree, int tableBits) {
    tree.tableBits = tableBits;
    tree.table.assign(std::size_t{1} << tableBits, Tree::Entry{});
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        for (int k = 0; k < tree.count[static_cast<std::size_t>(len)]; ++k, ++code, ++index) {
            if (len > tableBits) continue;
            std::uint32_t arrival = 0;
            for (int b = 0; b < len; ++b) arrival |= (((code >> (len - 1 - b)) & 1u) ^ 1u) << b;
            for (std::uint32_t fill = arrival; fill < tree.table.size(); fill += 1u << len)
                tree.table[fill] = {tree.symbol[index], static_cast<std::uint8_t>(len)};
        }
        code <<= 1;
    }
}

// Reads a tree's compressed description: a byte count, then bytes of
// (bit length - 1) in the low and (repeat - 1) in the high nibble.
bool readTree(Run& run, int codes, int tableBits, Tree& tree) {
    int n = run.readByte();
    if (n < 0) return false;
    std::vector<int> lengths;
    for (int i = 0; i <= n; ++i) {
        int b = run.readByte();
        if (b < 0) return false;
        int length = (b & 15) + 1, repeat = (b >> 4) + 1;
        if (static_cast<int>(lengths.size()) + repeat > codes) return false;
        lengths.insert(lengths.end(), static_cast<std::size_t>(repeat), length);
    }
    if (static_cast<int>(lengths.size()) != codes) return false;
    tree.count.fill(0);
    for (int l : lengths) ++tree.count[static_cast<std::size_t>(l)];
    int left = 1;  // codes still free at each length: more than fit is damage
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        left = left * 2 - tree.count[static_cast<std::size_t>(len)];
        if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
    for (int len = 1; len <= kMaxCodeBits; ++len)
        offset[static_cast<std::size_t>(len + 1)] =
            static_cast<std::uint16_t>(offset[static_cast<std::size_t>(len)] + tree.count[static_cast<std::size_t>(len)]);
    tree.symbol.assign(static_cast<std::size_t>(codes), 0);
    for (int s = 0; s < codes; ++s)
        tree.symbol[offset[static_cast<std::size_t>(lengths[static_cast<std::size_t>(s)])]++] =
            static_cast<std::uint16_t>(s);
    buildTable(tree, tableBits);
    return true;
}

// One symbol bit by bit; -1 when the input ended, -2 for a code the tree
// does not have.
int decodeBitwise(BitReader& in, const Tree& tree) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        std::uint32_t bit;
        if (!in.read(1, bit)) return -1;
        code |= static_cast<int>(bit ^ 1);
        int count = tree.count[static_cast<std::size_t>(len)];
        if (code - count < first) return tree.symbol[static_cast<std::size_t>(index + (code - first))];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -2;
}

// One symbol: by the table when its code is short enough and the input
// holds the table's bits, else bit by bit.
int decodeSymbol(BitReader& in, const Tree& tree) {
    if (in.need(tree.tableBits)) {
        const Tree::Entry& e = tree.table[in.peek(tree.tableBits)];
        if (e.length != 0) {
            in.skip(e.length);
            return e.symbol;
        }
    }
    return decodeBitwise(in, tree);
}

// Look-up bits of the trees: the literal tree 9, the length tree 7, the
// distance tree 7, or 8 for an entry of more than 200000 packed bytes.
constexpr int kLiteralTableBits = 9;
constexpr int kLengthTableBits = 7;
constexpr int kDistanceTableBits = 7;
constexpr int kLargeDistanceTableBits = 8;
constexpr std::uint32_t kLargeEntry = 200000;

}  // namespace

int ExplodeEntry(Run& run) {
    const bool bigWindow = (run.flags & 2) != 0;
    const bool literalTree = (run.flags & 4) != 0;
    const int lowBits = bigWindow ? 7 : 6;
    const int minimumMatch = literalTree ? 3 : 2;
    Tree literals, lengths, distances;
    const int distanceBits = run.compressedSize > kLargeEntry ? kLargeDistanceTableBits : kDistanceTableBits;
    if ((literalTree && !readTree(run, 256, kLiteralTableBits, literals)) ||
        !readTree(run, 64, kLengthTableBits, lengths) || !readTree(run, 64, distanceBits, distances))
        return run.stop || run.exhausted ? run.inputFailure() : kZipDamaged;

    // The window is the history as well as the output; it starts zeroed, so
    // a distance before the start copies zeros.
    BitReader in(run);
    std::uint8_t* window = run.window.data();
    const std::size_t mask = kWindowSize - 1;
    std::size_t pos = 0;
    std::uint32_t produced = 0;
    const std::uint32_t size = run.uncompressedSize;
    auto emit = [&](std::uint8_t c) {
        window[pos] = c;
        pos = (pos + 1) & mask;
        ++produced;
        return pos != 0 || run.flush(kWindowSize);  // a full window goes out
    };
    auto fail = [&](int symbolOrCode) { return symbolOrCode == -1 ? run.inputFailure() : kZipDamaged; };

    while (produced < size) {
        std::uint32_t flag;
        if (!in.read(1, flag)) return run.inputFailure();
        if (flag) {
            int c;
            if (literalTree) {
                c = decodeSymbol(in, literals);
                if (c < 0) return fail(c);
            } else {
                std::uint32_t v;
                if (!in.read(8, v)) return run.inputFailure();
                c = static_cast<int>(v);
            }
            if (!emit(static_cast<std::uint8_t>(c))) return kZipCannotWrite;
            continue;
        }
        std::uint32_t low;
        if (!in.read(lowBits, low)) return run.inputFailure();
        int high = decodeSymbol(in, distances);
        if (high < 0) return fail(high);
        std::size_t distance = (static_cast<std::size_t>(high) << lowBits | low) + 1;
        int length = decodeSymbol(in, lengths);
        if (length < 0) return fail(length);
        if (length == 63) {
            std::uint32_t extra;
            if (!in.read(8, extra)) return run.inputFailure();
            length += static_cast<int>(extra);
        }
        length += minimumMatch;
        for (int i = 0; i < length && produced < size; ++i)
            if (!emit(window[(pos - distance) & mask])) return kZipCannotWrite;
    }
    in.giveBack();
    return run.flush(pos) ? kZipOk : kZipCannotWrite;
}

}  // namespace foundation::zip
