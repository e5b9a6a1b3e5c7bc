#pragma once
// Sparse containers: a pointer array in fixed-size segments allocated on first
// store (16 or 256 entries each, at most 65,535 segments), a list on top of it
// with a count and insert/delete, and a string list of (object, text) items.
// The string grid keeps its cell objects and line views in them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controls {

enum TSPAGranularity { SPASmall, SPALarge };

class TSparsePointerArray {
public:
    explicit TSparsePointerArray(TSPAGranularity g);
    static constexpr std::int32_t MaxSegments = 65535;

    void* Get(std::int32_t i);
    // Indices outside 0 .. Capacity() - 1 raise "List index (%d) out of bounds".
    void Put(std::int32_t i, void* p);
    std::int32_t HighBound() const { return highBound_; }
    std::int32_t Capacity() const { return MaxSegments * segSize_; }
    TSPAGranularity Granularity() const { return gran_; }
    // Visits the set entries in index order until fn answers non-zero; answers that.
    int ForAll(const std::function<int(std::int32_t, void*)>& fn) const;

private:
    TSPAGranularity gran_;
    std::int32_t shift_, mask_, segSize_;
    std::vector<std::unique_ptr<void*[]>> dir_;
    std::int32_t highBound_ = -1;
    std::int32_t cacheIndex_ = -1;
    void* cacheValue_ = nullptr;
};

class TSparseList {
public:
    explicit TSparseList(TSPAGranularity g) : gran_(g), array_(std::make_unique<TSparsePointerArray>(g)) {}
    void* Get(std::int32_t i);
    void Put(std::int32_t i, void* p);
    void Delete(std::int32_t i);
    void Insert(std::int32_t i, void* p);
    void Exchange(std::int32_t i, std::int32_t j);
    void Move(std::int32_t from, std::int32_t to);
    void Clear();
    int ForAll(const std::function<int(std::int32_t, void*)>& fn) const { return array_->ForAll(fn); }
    std::int32_t Count() const { return count_; }

private:
    TSPAGranularity gran_;
    std::unique_ptr<TSparsePointerArray> array_;
    std::int32_t count_ = 0;
};

class TStringSparseList {
public:
    explicit TStringSparseList(TSPAGranularity g) : list_(g) {}
    ~TStringSparseList();
    TStringSparseList(const TStringSparseList&) = delete;
    TStringSparseList& operator=(const TStringSparseList&) = delete;

    std::string Get(std::int32_t i);
    void* GetObject(std::int32_t i);
    void Put(std::int32_t i, const std::string& s);
    void PutObject(std::int32_t i, void* o);
    std::int32_t Count() const { return list_.Count(); }
    void Delete(std::int32_t i);
    void Insert(std::int32_t i, const std::string& s);
    void Exchange(std::int32_t i, std::int32_t j) { list_.Exchange(i, j); }
    void Clear();
    std::function<void()> OnChange;

private:
    struct Item {
        void* object;
        std::string text;
    };
    Item* item(std::int32_t i);
    void changed() {
        if (OnChange) OnChange();
    }
    TSparseList list_;
};

}  // namespace controls
