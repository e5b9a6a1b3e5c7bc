/*
 * Opens shared objects with dlopen/dlsym and calls their functions through libffi, with argument
 * and result types known only at run time. A NativeSignature prepares its libffi call interface
 * once, from a list of NativeTypes each mapped to a libffi type. Each call then copies every
 * NativeValue into storage of its exact C type, passes libffi pointers to that storage, and widens
 * the returned register back into a NativeValue.
 */
#include "platform/x86/native_library.h"

#include <dlfcn.h>
#include <ffi.h>

#include <cstring>
#include <stdexcept>

namespace platform {

void* openNativeLibrary(const std::string& path, std::string& error) {
    // Clears any earlier error so the message read after a failed dlopen belongs to this call.
    dlerror();
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        // When the loader gives no message, the error names the path instead.
        error = e ? e : "cannot open " + path;
    }
    return h;
}

// A null handle counts as failure without calling the loader.
bool closeNativeLibrary(void* library) { return library && ::dlclose(library) == 0; }

void* nativeSymbol(void* library, const std::string& name) {
    if (!library) return nullptr;
    // Clears a stale error before dlsym, whose nullptr result is passed straight back to the
    // caller.
    dlerror();
    return ::dlsym(library, name.c_str());
}

namespace {

ffi_type* ffiTypeOf(NativeType t) {
    switch (t) {
    case NativeType::Void: return &ffi_type_void;
    case NativeType::Double: return &ffi_type_double;
    case NativeType::Pointer: return &ffi_type_pointer;
    case NativeType::Int32: return &ffi_type_sint32;
    case NativeType::UInt32: return &ffi_type_uint32;
    case NativeType::Int16: return &ffi_type_sint16;
    case NativeType::UInt16: return &ffi_type_uint16;
    case NativeType::UInt8: return &ffi_type_uint8;
    }
    // Reached only for a value outside the enumeration.
    return &ffi_type_void;
}

}  // namespace

struct NativeSignature::Impl {
    ffi_cif cif{};
    // Must live as long as cif: libffi keeps a pointer to this array instead of copying it.
    std::vector<ffi_type*> types;
};

NativeSignature::NativeSignature(NativeType result, std::vector<NativeType> arguments)
    : impl_(std::make_unique<Impl>()), result_(result), arguments_(std::move(arguments)) {
    for (NativeType t : arguments_) {
        // Void is allowed only as a result; a void argument throws before the interface is
        // prepared.
        if (t == NativeType::Void) throw std::invalid_argument("native call: an argument cannot be void");
        impl_->types.push_back(ffiTypeOf(t));
    }
    if (ffi_prep_cif(&impl_->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(impl_->types.size()), ffiTypeOf(result_),
                     impl_->types.data()) != FFI_OK)
        throw std::runtime_error("native call: cannot prepare the call interface");
}

NativeSignature::~NativeSignature() = default;

NativeValue NativeSignature::call(void* function, const NativeValue* arguments) const {
    // Each argument in storage of its own C type, as libffi reads them.
    struct Slot {
        double d;
        void* p;
        std::int32_t i32;
        std::uint32_t u32;
        std::int16_t i16;
        std::uint16_t u16;
        std::uint8_t u8;
    };
    // Both vectors are sized once and never grow, so the addresses stored in values stay valid
    // through ffi_call.
    std::vector<Slot> slots(arguments_.size());
    std::vector<void*> values(arguments_.size());
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        Slot& s = slots[i];
        // arguments must hold at least one value per declared argument type; the count is not
        // checked.
        const NativeValue& a = arguments[i];
        switch (arguments_[i]) {
        case NativeType::Double: s.d = a.d; values[i] = &s.d; break;
        case NativeType::Pointer: s.p = a.p; values[i] = &s.p; break;
        // Integer arguments take the low bits of u: u = 0x1FFFF passed as UInt16 becomes 0xFFFF.
        case NativeType::Int32: s.i32 = static_cast<std::int32_t>(a.u); values[i] = &s.i32; break;
        case NativeType::UInt32: s.u32 = static_cast<std::uint32_t>(a.u); values[i] = &s.u32; break;
        case NativeType::Int16: s.i16 = static_cast<std::int16_t>(a.u); values[i] = &s.i16; break;
        case NativeType::UInt16: s.u16 = static_cast<std::uint16_t>(a.u); values[i] = &s.u16; break;
        case NativeType::UInt8: s.u8 = static_cast<std::uint8_t>(a.u); values[i] = &s.u8; break;
        case NativeType::Void: break;
        }
    }
    // Integer results smaller than a register come back widened to ffi_arg.
    union {
        ffi_arg integer;
        double d;
        void* p;
    } raw{};
    ffi_call(&impl_->cif, reinterpret_cast<void (*)()>(function), &raw, values.data());
    NativeValue out{};
    switch (result_) {
    case NativeType::Void: break;
    case NativeType::Double: out.d = raw.d; break;
    case NativeType::Pointer: out.p = raw.p; break;
    // Signed results are narrowed to their own width, then sign-extended. A raw value of 0xFFFF
    // gives u = 0xFFFFFFFFFFFFFFFF as Int16, but 0xFFFF as UInt16.
    case NativeType::Int32: out.u = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(raw.integer))); break;
    case NativeType::Int16: out.u = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(raw.integer))); break;
    case NativeType::UInt32: out.u = static_cast<std::uint32_t>(raw.integer); break;
    case NativeType::UInt16: out.u = static_cast<std::uint16_t>(raw.integer); break;
    case NativeType::UInt8: out.u = static_cast<std::uint8_t>(raw.integer); break;
    }
    return out;
}

}  // namespace platform
