/*
 * Keeps named matrices of doubles. A directory list of fixed 36-byte entries maps each name to a
 * reference into a pool of owned lists; the reference is the pool slot plus 1, so 0 marks an empty
 * entry. createMatrix fills the first free entry and the first empty pool slot, FreeMatrix empties
 * both for reuse, and FreeMatrices drops everything. StoreMatrixValue creates a matrix on its
 * first store and widens it when a column falls past the row width, while ReadMatrixValue only
 * reads. CallMatrixBuiltin turns the built-in name and argument count into these calls.
 */
#include "script/matrix_builtins.h"

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory_list.h"

namespace script {
namespace {

constexpr std::size_t kMaxMatrixName = 31;

// One element of the directory: a short string and the matrix's reference
// (its slot in matrices() plus 1; 0 for none).
struct DirectoryEntry {
    std::uint8_t length;
    char name[kMaxMatrixName];
    std::int32_t reference;
};
// The layout is 1 length byte, 31 name bytes and a 4-byte reference at offset 32; the directory's
// elementSize depends on it.
static_assert(sizeof(DirectoryEntry) == 36);

std::unique_ptr<foundation::TIMem32>& directory() {
    static std::unique_ptr<foundation::TIMem32> d;
    return d;
}

std::vector<std::unique_ptr<foundation::TIMem32>>& matrices() {
    static std::vector<std::unique_ptr<foundation::TIMem32>> m;
    return m;
}

DirectoryEntry* entryAt(std::int32_t i) { return static_cast<DirectoryEntry*>(directory()->ItemAddress(i)); }

bool sameName(const DirectoryEntry& e, const std::string& name) {
    return e.length == name.size() && std::memcmp(e.name, name.data(), name.size()) == 0;
}

foundation::TIMem32* matrixOf(const std::string& name) {
    auto& d = directory();
    if (!d) return nullptr;
    for (std::int32_t i = 0; i < d->count; ++i) {
        const DirectoryEntry* e = entryAt(i);
        // An entry is live only with a nonzero reference, and the pool slot is the reference minus
        // 1.
        if (e->reference != 0 && sameName(*e, name)) return matrices()[static_cast<std::size_t>(e->reference - 1)].get();
    }
    return nullptr;
}

foundation::TIMem32* createMatrix(const std::string& name, std::int32_t rowWidth) {
    auto& d = directory();
    if (!d) {
        d = std::make_unique<foundation::TIMem32>("util matrix");
        d->elementSize = sizeof(DirectoryEntry);
        d->growthStep = 3;
        d->zeroFill = true;
    }
    DirectoryEntry* slot = nullptr;
    // Freed entries are zeroed, so an entry with length 0 and reference 0 is reused before the
    // directory grows.
    for (std::int32_t i = 0; i < d->count && !slot; ++i)
        if (entryAt(i)->length == 0 && entryAt(i)->reference == 0) slot = entryAt(i);
    if (!slot) {
        std::int32_t before = d->count;
        d->SetCount(before + 1);
        // SetCount may fail to grow the list; the count check catches that, and then no matrix is
        // created.
        if (d->count != before + 1) return nullptr;
        slot = entryAt(before);
    }
    auto matrix = std::make_unique<foundation::TIMem32>("matrix 2d util");
    matrix->elementSize = sizeof(double);
    matrix->growthStep = 50;
    matrix->zeroFill = true;
    matrix->rowWidth = rowWidth;
    auto& pool = matrices();
    std::size_t free = 0;
    while (free < pool.size() && pool[free]) ++free;
    if (free == pool.size()) pool.emplace_back();
    pool[free] = std::move(matrix);
    *slot = DirectoryEntry{};
    slot->length = static_cast<std::uint8_t>(name.size());
    std::memcpy(slot->name, name.data(), name.size());
    slot->reference = static_cast<std::int32_t>(free + 1);
    return pool[free].get();
}

// Widens the rows to `width` columns, moving every stored value so that it
// keeps its column and row. False (nothing changed) when the list cannot
// hold the wider layout.
bool widen(foundation::TIMem32& m, std::int32_t width) {
    const std::int32_t oldWidth = m.rowWidth, n = m.count;
    if (n == 0 || oldWidth <= 0) {
        m.rowWidth = width;
        return true;
    }
    // The value count stays the same, so the last row may be partial. Example: width 2 to 3 with 5
    // values: last row 2, new count 2*3 + (5-4) = 7; value 3 (column 1, row 1) moves to 1 + 1*3 =
    // 4, and value 4 moves to 6.
    const std::int64_t lastRow = (std::int64_t{n} - 1) / oldWidth;
    const std::int64_t newCount = lastRow * width + (n - lastRow * oldWidth);
    if (newCount >= INT32_MAX || newCount * m.elementSize > foundation::kMaxListBytes) return false;
    // The old values are copied out first because SetCount may move the data and the spread
    // overwrites places still to be read.
    std::vector<double> old(static_cast<std::size_t>(n));
    std::memcpy(old.data(), m.data, old.size() * sizeof(double));
    m.SetCount(static_cast<std::int32_t>(newCount));
    if (m.count != newCount) return false;
    // The whole new span is zeroed so the added columns read as 0.
    std::memset(m.data, 0, static_cast<std::size_t>(newCount) * sizeof(double));
    for (std::int32_t f = 0; f < n; ++f) {
        std::int64_t to = std::int64_t{f % oldWidth} + std::int64_t{f / oldWidth} * width;
        std::memcpy(m.ItemAddress(static_cast<std::int32_t>(to)), &old[static_cast<std::size_t>(f)], sizeof(double));
    }
    m.rowWidth = width;
    return true;
}

bool startsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string withoutTail(const std::string& s, const std::string& tail) { return s.substr(0, s.size() - tail.size()); }

}  // namespace

void StoreMatrixValue(const std::string& name, std::int32_t column, std::int32_t row, double value) {
    // A column of INT32_MAX is refused because column + 1 would overflow as the new width.
    if (name.size() > kMaxMatrixName || column < 0 || row < 0 || column == INT32_MAX) return;
    foundation::TIMem32* m = matrixOf(name);
    // A new matrix starts exactly wide enough for its first column.
    if (!m) m = createMatrix(name, column + 1);
    if (!m) return;
    if (column >= m->rowWidth && !widen(*m, column + 1)) return;
    m->SetMatrixValue(column, row, value);
}

double ReadMatrixValue(const std::string& name, std::int32_t column, std::int32_t row) {
    foundation::TIMem32* m = name.size() > kMaxMatrixName ? nullptr : matrixOf(name);
    if (!m || column < 0 || row < 0 || column >= m->rowWidth) return 0;
    return m->GetMatrixValue(column, row);
}

void FreeMatrix(const std::string& name) {
    auto& d = directory();
    if (!d) return;
    for (std::int32_t i = 0; i < d->count; ++i) {
        DirectoryEntry* e = entryAt(i);
        if (e->reference == 0 || !sameName(*e, name)) continue;
        matrices()[static_cast<std::size_t>(e->reference - 1)].reset();
        *e = DirectoryEntry{};
        return;
    }
}

void FreeMatrices() {
    matrices().clear();
    directory().reset();
}

bool CallMatrixBuiltin(BuiltinCall& c) {
    const std::string& nome = c.nome;
    const bool matrix = startsWith(nome, "MATRIZ.") || startsWith(nome, "MATRIX.");
    const bool vector = !matrix && (startsWith(nome, "VETOR.") || startsWith(nome, "VECTOR."));
    if (!matrix && !vector) return false;
    // "VETOR." is 6 characters, while "VECTOR.", "MATRIX." and "MATRIZ." are 7; only VETOR has 'E'
    // and 'T' at positions 1 and 2.
    const std::string name = nome.substr(nome[1] == 'E' && nome[2] == 'T' ? 6 : 7);
    // A read takes column and row for a matrix but only the row for a vector; one more argument is
    // the value to store.
    const std::int32_t reading = matrix ? 2 : 1;
    if (c.declare(0, c.np == reading ? 1 : 0)) return true;

    if (c.np == 0) {
        // Example: "MATRIX.A.LIBERA" with no arguments frees "A"; the ".FREE" tail counts only for
        // vectors.
        std::string tail = endsWith(name, ".LIBERA") ? ".LIBERA" : vector && endsWith(name, ".FREE") ? ".FREE" : "";
        if (tail.empty()) c.resp = false;
        else FreeMatrix(withoutTail(name, tail));
        return true;
    }
    if (c.np != reading && c.np != reading + 1) {
        c.resp = false;
        return true;
    }
    std::int32_t column = matrix ? c.intArg(1, 0) : 0;
    std::int32_t row = matrix ? c.intArg(2, 0) : c.intArg(1, 0);
    if (c.np == reading) c.retorno = ReadMatrixValue(name, column, row);
    else StoreMatrixValue(name, column, row, c.numberArg(reading + 1));
    // A name the directory cannot hold names no matrix: reads give 0 and
    // stores are refused.
    if (name.size() > kMaxMatrixName) c.resp = false;
    return true;
}

}  // namespace script
