#pragma once
// A window (or other Qt object) a unit keeps for the life of the process: made
// on first use, freed by the unit's shut-down while the application object
// still lives. The holder has no destructor of its own, so a static one is
// never freed by the exit handlers, after the application object is gone,
// when the shut-down did not run (a program without the unit table leaks it
// instead of crashing).
#include <type_traits>

namespace platform {

template <class T>
class UnitOwned {
public:
    constexpr UnitOwned() = default;
    UnitOwned(const UnitOwned&) = delete;
    UnitOwned& operator=(const UnitOwned&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Frees the object held, then holds `object` (nothing by default).
    void reset(T* object = nullptr) {
        T* old = object_;
        object_ = object;
        delete old;
    }

private:
    T* object_ = nullptr;
};

static_assert(std::is_trivially_destructible_v<UnitOwned<int>>);

}  // namespace platform
