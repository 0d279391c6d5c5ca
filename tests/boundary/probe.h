/*
 * Gives the boundary tests an interface with mixed argument widths, stack arguments, structs
 * returned in three sizes and a struct passed by value, and a class that implements it. The class
 * writes its methods in plain C++ form, returning structs by value, while the interface takes a
 * result pointer; VLMExternalInterface joins the two. Mixed, Eleven and ByValue compute their
 * results from the arguments, so a misplaced one shows in the value.
 */
#pragma once

// A COM class whose signatures are as awkward as any in Direct3D.

#include "boundary/log.h"
#include "boundary/private_data.h"
#include "support/call_roads.h"

#include <d3dcommon.h>

struct Words2 {
    uint64_t value;
};
struct Words5 {
    uint32_t values[5];
};
struct Words8 {
    uint64_t values[4];
};

struct IProbe : IUnknown {
    virtual float STDMETHODCALLTYPE Mixed(uint8_t small, const GUID& id, float fourth, uint8_t last) = 0;
    // Counting this, there are ten integer or pointer arguments, more than the registers of the
    // common 64-bit calling conventions hold, so the last go on the stack.
    virtual uint64_t STDMETHODCALLTYPE Eleven(UINT, uint64_t, UINT, float, UINT, uint16_t, uint8_t, uint64_t, float,
                                              UINT, const UINT*) = 0;
    virtual Words2* STDMETHODCALLTYPE Get8(Words2* result) = 0;
    virtual Words5* STDMETHODCALLTYPE Get20(Words5* result, UINT first) = 0;
    virtual Words8* STDMETHODCALLTYPE Get32(Words8* result, UINT first) = 0;
    virtual UINT STDMETHODCALLTYPE ByValue(UINT before, GUID id) = 0;
    virtual void STDMETHODCALLTYPE Missing(UINT detail) = 0;
};
VLM_DECLARE_UUID(IProbe, GUIDFromText("5e1b0e0a-7c4d-4a53-9d1e-000000000001"))
VLM_INTERFACE(IProbe, IUnknown, Mixed, Eleven, Get8, Get20, Get32, ByValue, Missing);

class Probe final : public VLMExternalInterface<Probe, IProbe>, public PrivateDataOwner {
public:
    explicit Probe(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Probe() override {
        if (m_destroyed)
            *m_destroyed = true;
    }

    void* AsInterface(REFGUID id) override {
        if (IsOneOf<IUnknown, IProbe>(id))
            return GetInterface();
        return IsOneOf<ID3DDestructionNotifier>(id) ? GetDestructionNotifierInterface() : VLMUnknown::AsInterface(id);
    }

    // Single digits stay apart: small 1, Data2 2, last 3 and fourth 4 give 1234.
    float Mixed(uint8_t small, const GUID& id, float fourth, uint8_t last) {
        return small * 1000 + id.Data2 * 100 + last * 10 + fourth;
    }

    // Its arguments as decimal digits.
    uint64_t Eleven(UINT a, uint64_t b, UINT c, float d, UINT e, uint16_t f, uint8_t g, uint64_t h, float i, UINT j,
                    const UINT* k) {
        uint64_t digits = 0;
        for (uint64_t digit : std::initializer_list<uint64_t>{a, b, c, uint64_t(d), e, f, g, h, uint64_t(i), j, *k})
            digits = digits * 10 + digit;
        return digits;
    }

    Words2 Get8() { return {0x1122334455667788}; }
    Words5 Get20(UINT first) { return {{first, 2, 3, 4, 5}}; }
    Words8 Get32(UINT first) { return {{first, 2, 3, 4}}; }
    // Reads both ends of the GUID, so a copy cut short or shifted changes the sum.
    UINT ByValue(UINT before, GUID id) { return before + id.Data1 + id.Data4[7]; }
    void Missing(UINT detail) { VLM_UNSUPPORTED("IProbe::Missing(%u)", detail); }

private:
    // Not owned; may be null, and must otherwise outlive the object.
    bool* m_destroyed;
};

DECLARE_TABLE_EXPORTS(Probe);
