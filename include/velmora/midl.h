/*
 * Turns the macros of generated interface headers into ordinary C++: an interface becomes a
 * struct, and its methods become virtual functions in the Windows calling convention. Source
 * annotations expand to nothing. The macros lean on HRESULT, STDMETHODCALLTYPE and
 * std::underlying_type_t, which must be known where a macro is used, not where it is defined.
 */
#pragma once

// The vocabulary of headers generated from interface definitions. Included by windows.h.

#define __REQUIRED_RPCNDR_H_VERSION__ 500
#define __RPCNDR_H_VERSION__ 500
// Partition tests come out true, so they hide no declarations.
#define WINAPI_FAMILY_PARTITION(partitions) 1

// A method that returns a structure takes the address of its result after `this`, as Windows callers pass it.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS

#define interface struct
#define EXTERN_C extern "C"
#define FORCEINLINE inline __attribute__((always_inline))
#define DECLSPEC_UUID(text)
#define DECLSPEC_NOVTABLE
// Weak, so that several translation units can define the same constant without a duplicate symbol
// error.
#define DECLSPEC_SELECTANY __attribute__((weak))
// The identifier is dropped here, so __uuidof needs a separate VLM_DECLARE_UUID or __CRT_UUID_DECL
// for the type.
#define MIDL_INTERFACE(text) struct
#define DECLARE_INTERFACE(name) struct name
#define DECLARE_INTERFACE_(name, base) struct name : base
// STDMETHOD(Foo)(THIS_ UINT a) PURE becomes virtual HRESULT STDMETHODCALLTYPE Foo(UINT a) = 0.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define THIS_
#define THIS void
#define PURE = 0
#define __C89_NAMELESS
#define __C89_NAMELESSUNIONNAME
#define __C89_NAMELESSUNIONNAME1
#define __C89_NAMELESSUNIONNAME2
#define __C89_NAMELESSSTRUCTNAME
// No L suffix is added: it would make the literal a 64-bit long, while LONG has 32 bits.
#define __MSABI_LONG(value) value

// Goes through the underlying type because a scoped enumeration has no bitwise operators: Type(1)
// | Type(4) gives Type(5).
#define VLM_FLAG_OPERATOR(Type, op)                                                                                    \
    constexpr Type operator op(Type a, Type b) {                                                                       \
        return Type(std::underlying_type_t<Type>(a) op std::underlying_type_t<Type>(b));                               \
    }                                                                                                                  \
    constexpr Type& operator op##=(Type & a, Type b) {                                                                 \
        return a = a op b;                                                                                             \
    }
// Generated headers may use this inside extern "C", where operators overloaded for several types
// would clash; extern "C++" restores overloading.
#define DEFINE_ENUM_FLAG_OPERATORS(Type)                                                                               \
    extern "C++" {                                                                                                     \
    VLM_FLAG_OPERATOR(Type, |)                                                                                         \
    VLM_FLAG_OPERATOR(Type, &)                                                                                         \
    VLM_FLAG_OPERATOR(Type, ^)                                                                                         \
    inline Type operator~(Type a) {                                                                                    \
        return Type(~std::underlying_type_t<Type>(a));                                                                 \
    }                                                                                                                  \
    }

// Source annotations, which mean nothing to these compilers.
#define _Always_(...)
#define _COM_Outptr_
#define _COM_Outptr_opt_
#define _Field_size_(...)
#define _Field_size_bytes_full_(...)
#define _Field_size_bytes_full_opt_(...)
#define _Field_size_full_(...)
#define _In_
#define _In_count_(...)
#define _In_opt_
#define _In_opt_count_(...)
#define _In_range_(...)
#define _In_reads_(...)
#define _In_reads_bytes_(...)
#define _In_reads_bytes_opt_(...)
#define _In_reads_opt_(...)
#define _In_z_
#define _Inexpressible_(...)
#define _Inout_
#define _Inout_opt_
#define _Inout_updates_bytes_(...)
#define _Out_
#define _Out_opt_
#define _Out_writes_(...)
#define _Out_writes_bytes_(...)
#define _Out_writes_bytes_opt_(...)
#define _Out_writes_opt_(...)
#define _Outptr_opt_result_bytebuffer_(...)
#define _Outptr_opt_result_maybenull_
