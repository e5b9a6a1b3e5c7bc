#pragma once
// Native shared libraries and calls into them with a signature known only at
// run time: the stand-in for LoadLibrary/GetProcAddress and for code that
// pushes a declared function's arguments and calls it. dlopen/dlsym open and
// find; libffi makes the call with the declared argument and result types.
//
// Libraries whose functions scripts declare are never closed: they may still
// be bound to trap slots of compiled code, and unloading code that someone may
// call again is how crashes start. Only an owner that hands out no function
// of a library (the extension libraries) closes it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Opens a shared object (RTLD_NOW | RTLD_LOCAL). `path` is a path or a name
// the system loader searches for. nullptr on failure, with the loader's
// message in `error`.
void* openNativeLibrary(const std::string& path, std::string& error);
// Closes a library this process opened; false when the loader refuses.
bool closeNativeLibrary(void* library);
// The address of an exported symbol; nullptr when the library has none.
void* nativeSymbol(void* library, const std::string& name);

// The C types a native call passes and returns.
enum class NativeType { Void, Double, Pointer, Int32, UInt32, Int16, UInt16, UInt8 };

// One argument or result of a native call.
union NativeValue {
    double d;
    std::uint64_t u;  // integers, zero- or sign-extended as their type says
    void* p;
};

// A prepared call shape (the libffi call interface), reused for every call of
// the functions that share it.
class NativeSignature {
public:
    NativeSignature(NativeType result, std::vector<NativeType> arguments);
    ~NativeSignature();
    NativeSignature(const NativeSignature&) = delete;
    NativeSignature& operator=(const NativeSignature&) = delete;

    // Calls `function` with one value per argument type. An integer result
    // comes back in `u` with all the bits of its register that its type
    // covers widened to 64 (Int32 sign-extends, UInt32 zero-extends).
    NativeValue call(void* function, const NativeValue* arguments) const;

    NativeType result() const { return result_; }
    const std::vector<NativeType>& arguments() const { return arguments_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    NativeType result_;
    std::vector<NativeType> arguments_;
};

}  // namespace platform
