#pragma once

// A host and a factory, each made when first asked for, so that a test can arrange the world before.

#include "boundary/ref.h"
#include "boundary/tables/dxgi/interfaces.h"
#include "host/host.h"
#include "support/call_roads.h"
#include "support/gpu_fixture.h"
#include "support/process.h"

#include <dxgi1_6.h>

DECLARE_TABLE_EXPORTS(DXGIFactory);
DECLARE_TABLE_EXPORTS(DXGIAdapter);
DECLARE_TABLE_EXPORTS(DXGIOutput);
DECLARE_TABLE_EXPORTS(DXGISwapChain);
DECLARE_TABLE_EXPORTS(DXGIResource);

inline ULONG ReferenceCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class DXGIFixture : public GpuFixture {
protected:
    static void TakeRoad(CallRoad road) {
        if (road == CallRoad::Direct)
            return;
        ROUTE_THROUGH_UNPACK_TABLE(DXGIFactory, IDXGIFactory7);
        ROUTE_THROUGH_UNPACK_TABLE(DXGIAdapter, IDXGIAdapter4);
        ROUTE_THROUGH_UNPACK_TABLE(DXGIOutput, IDXGIOutput6);
        ROUTE_THROUGH_UNPACK_TABLE(DXGISwapChain, IDXGISwapChain4);
        ROUTE_THROUGH_UNPACK_TABLE(DXGIResource, IDXGIResource);
    }

    IDXGIFactory7* Factory() {
        if (!m_factory) {
            Host::Install();
            EXPECT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(m_factory.Put())), S_OK);
        }
        return m_factory.Get();
    }

    AppRef<IDXGIAdapter4> Adapter() {
        AppRef<IDXGIAdapter> adapter;
        EXPECT_EQ(Factory()->EnumAdapters(0, adapter.Put()), S_OK);
        return QueryAs<IDXGIAdapter4>(adapter.Get());
    }

    AppRef<IDXGIOutput6> Output(UINT index = 0) {
        AppRef<IDXGIOutput> output;
        EXPECT_EQ(Adapter()->EnumOutputs(index, output.Put()), S_OK);
        return QueryAs<IDXGIOutput6>(output.Get());
    }

    DXGI_ADAPTER_DESC3 AdapterDesc() {
        DXGI_ADAPTER_DESC3 desc{};
        EXPECT_EQ(Adapter()->GetDesc3(&desc), S_OK);
        return desc;
    }

    Host& host = Host::Instance();

private:
    AppRef<IDXGIFactory7> m_factory;
};

inline std::string RoadName(const testing::TestParamInfo<CallRoad>& info) {
    return info.param == CallRoad::Direct ? "Direct" : "Unpack";
}

class DXGIOnBothRoads : public DXGIFixture, public testing::WithParamInterface<CallRoad> {
protected:
    DXGIOnBothRoads() { TakeRoad(GetParam()); }
};

#define ON_BOTH_ROADS(Suite)                                                                                           \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(CallRoad::Direct, CallRoad::Unpack), RoadName)
