/*
 * Sparse pointer storage. TSparsePointerArray keeps a directory of fixed-size segments made on the
 * first non-null write, a one-entry read cache and the highest non-null index. TSparseList adds a
 * count and list operations that shift values one slot at a time through Get and Put.
 * TStringSparseList keeps heap Items of text and object in a TSparseList, deletes them on
 * overwrite, delete and clear, and calls changed() after each edit.
 */
#include "controls/sparse_list.h"

#include <algorithm>
#include <stdexcept>


namespace controls {

namespace {

[[noreturn]] void outOfBounds(std::int32_t i) {
    throw std::out_of_range("List index (" + std::to_string(i) + ") out of bounds");
}

}  // namespace

TSparsePointerArray::TSparsePointerArray(TSPAGranularity g)
    : gran_(g), shift_(g == SPASmall ? 4 : 8), mask_(g == SPASmall ? 15 : 255), segSize_(g == SPASmall ? 16 : 256) {}

void* TSparsePointerArray::Get(std::int32_t i) {
    if (i == cacheIndex_ && i >= 0) return cacheValue_;
    void* v = nullptr;
    if (i >= 0) {
        const size_t seg = size_t(i >> shift_);
        if (seg < dir_.size() && dir_[seg]) v = dir_[seg][size_t(i & mask_)];
    }
    cacheIndex_ = i;
    cacheValue_ = v;
    return v;
}

void TSparsePointerArray::Put(std::int32_t i, void* p) {
    if (i < 0 || i >= Capacity()) outOfBounds(i);
    const size_t seg = size_t(i >> shift_);
    // Clearing a slot that is already empty stores nothing, so no segment is made just to hold a
    // null.
    if (!p && (seg >= dir_.size() || !dir_[seg] || !dir_[seg][size_t(i & mask_)])) return;
    if (seg >= dir_.size()) dir_.resize(seg + 1);
    if (!dir_[seg]) dir_[seg] = std::make_unique<void*[]>(size_t(segSize_));  // zero-filled
    cacheIndex_ = -1;
    dir_[seg][size_t(i & mask_)] = p;
    if (p) {
        if (i > highBound_) highBound_ = i;
        return;
    }
    // Only clearing the top index moves highBound_; it then scans downward for the next non-null
    // slot and stays -1 when none remains.
    if (i != highBound_) return;
    highBound_ = -1;
    for (std::int32_t j = i; j >= 0; --j) {
        const size_t s = size_t(j >> shift_);
        if (!dir_[s]) {
            // j jumps to the segment's first index and the loop's --j steps into the previous
            // segment: with 16-slot segments, 40 in absent segment 2 becomes 32, then 31.
            j = std::int32_t(s) << shift_;  // skip an absent segment
            continue;
        }
        if (dir_[s][size_t(j & mask_)]) {
            highBound_ = j;
            break;
        }
    }
}

// Slots are visited in ascending index order; a non-zero result from fn stops the walk and is
// returned.
int TSparsePointerArray::ForAll(const std::function<int(std::int32_t, void*)>& fn) const {
    for (size_t s = 0; s < dir_.size(); ++s) {
        if (!dir_[s]) continue;
        for (std::int32_t k = 0; k < segSize_; ++k) {
            void* v = dir_[s][size_t(k)];
            if (!v) continue;
            if (int r = fn(std::int32_t(s << shift_) + k, v)) return r;
        }
    }
    return 0;
}

void* TSparseList::Get(std::int32_t i) {
    if (i < 0) outOfBounds(i);
    return array_->Get(i);
}

void TSparseList::Put(std::int32_t i, void* p) {
    if (i < 0) outOfBounds(i);
    array_->Put(i, p);
    // count_ follows the highest non-null slot: Put(9, p) on an empty list gives count 10, and
    // writing null at the top shrinks it.
    count_ = array_->HighBound() + 1;
}

void TSparseList::Delete(std::int32_t i) {
    // Indexes outside the list are ignored here rather than thrown.
    if (i < 0 || i >= count_) return;
    for (std::int32_t j = i; j < count_ - 1; ++j) array_->Put(j, array_->Get(j + 1));
    array_->Put(count_ - 1, nullptr);
    --count_;
}

void TSparseList::Insert(std::int32_t i, void* p) {
    if (i < 0) outOfBounds(i);
    // Inserting needs one free slot beyond count_.
    if (count_ >= array_->Capacity() || i >= array_->Capacity()) outOfBounds(i);
    // Values shift up starting from the end, so each is copied before its slot is overwritten.
    for (std::int32_t j = count_ - 1; j >= i; --j) array_->Put(j + 1, array_->Get(j));
    array_->Put(i, p);
    // Inserting past the end leaves nulls in the gap: with count 3, Insert(5, p) gives count 6.
    count_ = std::max(count_, i) + 1;
}

void TSparseList::Exchange(std::int32_t i, std::int32_t j) {
    void* a = Get(i);
    void* b = Get(j);
    Put(i, b);
    Put(j, a);
}

void TSparseList::Move(std::int32_t from, std::int32_t to) {
    if (from == to) return;
    void* p = Get(from);
    Delete(from);
    Insert(to, p);
}

void TSparseList::Clear() {
    // The old array is freed along with its segments, cache and high bound.
    array_ = std::make_unique<TSparsePointerArray>(gran_);
    count_ = 0;
}

TStringSparseList::~TStringSparseList() { Clear(); }

TStringSparseList::Item* TStringSparseList::item(std::int32_t i) {
    if (i < 0) outOfBounds(i);
    return static_cast<Item*>(list_.Get(i));
}

std::string TStringSparseList::Get(std::int32_t i) {
    Item* it = item(i);
    return it ? it->text : std::string();
}

void* TStringSparseList::GetObject(std::int32_t i) {
    Item* it = item(i);
    return it ? it->object : nullptr;
}

void TStringSparseList::Put(std::int32_t i, const std::string& s) {
    Item* old = item(i);
    void* obj = old ? old->object : nullptr;
    // A slot keeps an Item only while it has text or an object.
    if (!s.empty() || obj) {
        auto fresh = std::make_unique<Item>(Item{obj, s});
        list_.Put(i, fresh.get());
        // The list owns the Item only once Put has returned, so a throwing Put still frees it.
        fresh.release();
    } else {
        list_.Put(i, nullptr);
    }
    // The old Item's object pointer was carried into the new Item before the old one is freed.
    delete old;
    changed();
}

void TStringSparseList::PutObject(std::int32_t i, void* o) {
    Item* it = item(i);
    if (it) {
        it->object = o;
    } else if (o) {
        auto fresh = std::make_unique<Item>(Item{o, {}});
        list_.Put(i, fresh.get());
        fresh.release();
    }
    changed();
}

void TStringSparseList::Delete(std::int32_t i) {
    Item* it = item(i);
    // The Item pointer is taken before the shift so the removed Item can be freed afterwards.
    list_.Delete(i);
    delete it;
    changed();
}

void TStringSparseList::Insert(std::int32_t i, const std::string& s) {
    if (i < 0) outOfBounds(i);
    auto fresh = std::make_unique<Item>(Item{nullptr, s});
    list_.Insert(i, fresh.get());
    fresh.release();
    changed();
}

void TStringSparseList::Clear() {
    // Only non-null slots are visited, so each owned Item is deleted once.
    list_.ForAll([](std::int32_t, void* p) {
        delete static_cast<Item*>(p);
        return 0;
    });
    list_.Clear();
    changed();
}

}  // namespace controls
