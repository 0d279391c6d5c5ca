#pragma once

// The base of the Direct3D 12 tests. A scenario is written once, as a TEST_P of a suite made with D3D12_TEST_SUITE, and
// runs on both recording paths and through both call roads.
//
// Everything is made on first use, so a test may begin by choosing a profile, an executable name or a host version.
// A helper that cannot do its job ends the test.

#include "boundary/ref.h"
#include "support/gpu_fixture.h"

#include <d3d12.h>

#include <gmock/gmock.h>

#include <cstring>

#define EXPECT_OK(call) EXPECT_EQ((call), S_OK)
#define ASSERT_OK(call) ASSERT_EQ((call), S_OK)

struct D3D12Variant {
    bool jrl = false;      // record through the JRL layer
    bool unpacked = false; // call through the unpack tables
};
void PrintTo(const D3D12Variant&, std::ostream*);

inline constexpr D3D12Variant kAllD3D12Variants[] = {{false, false}, {true, false}, {false, true}, {true, true}};

constexpr D3D12_RESOURCE_DESC BufferDesc(UINT64 size, D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
    return {D3D12_RESOURCE_DIMENSION_BUFFER, 0,    size, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
            D3D12_TEXTURE_LAYOUT_ROW_MAJOR,  flags};
}

constexpr D3D12_RESOURCE_DESC Texture2DDesc(DXGI_FORMAT format, UINT width, UINT height,
                                            D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE, UINT16 mips = 1,
                                            UINT16 arraySize = 1, UINT samples = 1) {
    return {D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0,    width, height, arraySize, mips, format, {samples, 0},
            D3D12_TEXTURE_LAYOUT_UNKNOWN,       flags};
}

constexpr D3D12_RESOURCE_DESC Texture3DDesc(DXGI_FORMAT format, UINT width, UINT height, UINT16 depth,
                                            D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE, UINT16 mips = 1) {
    D3D12_RESOURCE_DESC desc = Texture2DDesc(format, width, height, flags, mips, depth);
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    return desc;
}

constexpr D3D12_RESOURCE_DESC ReservedTextureDesc(DXGI_FORMAT format, UINT width, UINT height, UINT16 mips = 1,
                                                  UINT16 arraySize = 1) {
    D3D12_RESOURCE_DESC desc = Texture2DDesc(format, width, height, D3D12_RESOURCE_FLAG_NONE, mips, arraySize);
    desc.Layout = D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE;
    return desc;
}

// Root parameters that every stage sees. A table borrows its ranges.
constexpr D3D12_ROOT_PARAMETER RootConstants(UINT shaderRegister, UINT count) {
    return {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, .Constants = {shaderRegister, 0, count}};
}
constexpr D3D12_ROOT_PARAMETER RootView(D3D12_ROOT_PARAMETER_TYPE type, UINT shaderRegister) {
    return {.ParameterType = type, .Descriptor = {shaderRegister, 0}};
}
constexpr D3D12_ROOT_PARAMETER RootTable(std::span<const D3D12_DESCRIPTOR_RANGE> ranges) {
    return {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE,
            .DescriptorTable = {static_cast<UINT>(ranges.size()), ranges.data()}};
}
constexpr D3D12_DESCRIPTOR_RANGE DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT firstRegister, UINT count = 1) {
    return {type, count, firstRegister, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
}
constexpr D3D12_STATIC_SAMPLER_DESC
StaticSampler(UINT shaderRegister, D3D12_FILTER filter = D3D12_FILTER_MIN_MAG_MIP_POINT,
              D3D12_TEXTURE_ADDRESS_MODE address = D3D12_TEXTURE_ADDRESS_MODE_CLAMP) {
    return {.Filter = filter,
            .AddressU = address,
            .AddressV = address,
            .AddressW = address,
            .MaxAnisotropy = 1,
            .ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER,
            .MaxLOD = D3D12_FLOAT32_MAX,
            .ShaderRegister = shaderRegister};
}

// Triangles into one target, neither culled, blended nor depth-tested.
D3D12_GRAPHICS_PIPELINE_STATE_DESC GraphicsPipelineDesc(ID3D12RootSignature*, D3D12_SHADER_BYTECODE vertexShader,
                                                        D3D12_SHADER_BYTECODE pixelShader,
                                                        DXGI_FORMAT target = DXGI_FORMAT_R8G8B8A8_UNORM);

// The methods that return a structure, in a form that can stand in an expression.
D3D12_RESOURCE_DESC DescOf(ID3D12Resource*);

void Transition(ID3D12GraphicsCommandList*, ID3D12Resource*, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after,
                UINT subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
void UAVBarrier(ID3D12GraphicsCommandList*, ID3D12Resource* = nullptr);

struct Descriptors {
    D3D12_CPU_DESCRIPTOR_HANDLE Cpu(UINT index = 0) const { return {cpuStart.ptr + SIZE_T{index} * increment}; }
    D3D12_GPU_DESCRIPTOR_HANDLE Gpu(UINT index = 0) const { return {gpuStart.ptr + UINT64{index} * increment}; }

    AppRef<ID3D12DescriptorHeap> heap;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuStart;
    D3D12_GPU_DESCRIPTOR_HANDLE gpuStart;
    UINT increment;
};

// A list with an allocator of its own.
struct CommandList {
    ID3D12GraphicsCommandList10* operator->() const { return list.Get(); }
    ID3D12GraphicsCommandList10* Get() const { return list.Get(); }

    AppRef<ID3D12CommandAllocator> allocator;
    AppRef<ID3D12GraphicsCommandList10> list;
};

// For a TEST_F that the path and the road make no difference to.
class D3D12Fixture : public GpuFixture {
public:
    ID3D12Device14* Device();
    ID3D12CommandQueue* Queue();         // a direct queue
    ID3D12GraphicsCommandList10* List(); // a direct list, always open

    // Runs what List() has recorded, waits for it, and opens the list again.
    void Submit();

    // Closes the list and hands it to the queue, or to Queue(), without waiting.
    void Execute(ID3D12GraphicsCommandList*, ID3D12CommandQueue* = nullptr);
    void WaitForIdle(ID3D12CommandQueue* = nullptr);

    AppRef<ID3D12CommandQueue> CreateQueue(D3D12_COMMAND_LIST_TYPE = D3D12_COMMAND_LIST_TYPE_DIRECT);
    CommandList CreateList(D3D12_COMMAND_LIST_TYPE = D3D12_COMMAND_LIST_TYPE_DIRECT);
    AppRef<ID3D12Fence> CreateFence(UINT64 initialValue = 0);

    // Resources begin in the common state, or in the one that their heap type demands.
    AppRef<ID3D12Resource> CreateResource(const D3D12_RESOURCE_DESC&, D3D12_HEAP_TYPE = D3D12_HEAP_TYPE_DEFAULT);
    AppRef<ID3D12Resource> CreatePlacedResource(ID3D12Heap*, UINT64 offset, const D3D12_RESOURCE_DESC&);
    AppRef<ID3D12Resource> CreateReservedResource(const D3D12_RESOURCE_DESC&);
    AppRef<ID3D12Heap> CreateHeap(UINT64 size, D3D12_HEAP_TYPE = D3D12_HEAP_TYPE_DEFAULT,
                                  D3D12_HEAP_FLAGS = D3D12_HEAP_FLAG_NONE);

    // In a default heap, for shaders to write.
    AppRef<ID3D12Resource> CreateUAVBuffer(UINT64 size) {
        return CreateResource(BufferDesc(size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS));
    }

    // In an upload heap, holding the elements.
    template <std::ranges::contiguous_range Elements>
    AppRef<ID3D12Resource> CreateUploadBuffer(const Elements& elements) {
        return CreateUploadBufferOfBytes(std::as_bytes(std::span(elements)));
    }

    // Shader-visible where the type allows it.
    Descriptors CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE, UINT count);

    AppRef<ID3D12RootSignature>
    CreateRootSignature(const std::vector<D3D12_ROOT_PARAMETER>& = {},
                        const std::vector<D3D12_STATIC_SAMPLER_DESC>& = {},
                        D3D12_ROOT_SIGNATURE_FLAGS = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    AppRef<ID3D12PipelineState> CreateComputePipeline(ID3D12RootSignature*, D3D12_SHADER_BYTECODE);
    AppRef<ID3D12PipelineState> CreateGraphicsPipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC&);

    // These two run what List() has recorded first, and wait for their own copy, so no barrier is needed around them.
    // The rows of a texture's subresource lie one after another, without padding.
    template <std::ranges::contiguous_range Elements>
    void Upload(ID3D12Resource* resource, const Elements& elements, UINT subresource = 0) {
        UploadBytes(resource, std::as_bytes(std::span(elements)), subresource);
    }

    template <class Element = uint32_t>
    std::vector<Element> ReadBack(ID3D12Resource* resource, UINT subresource = 0) {
        return ValuesOf<Element>(ReadBackBytes(resource, subresource));
    }

    // Makes the object that a creating method gives, whose last two arguments are left out here.
    template <class Interface, class Method, class... Args>
    AppRef<Interface> Create(Method method, Args... args) {
        AppRef<Interface> object;
        Require((Device()->*method)(args..., IID_PPV_ARGS(object.Put())), testing::internal::GetTypeName<Interface>());
        return object;
    }

    bool UsesJRL() const { return m_variant.jrl; }

protected:
    explicit D3D12Fixture(D3D12Variant = {});
    ~D3D12Fixture() override;

    // What D3D12CreateDevice needs beforehand, for a test that calls it itself.
    void PrepareProcess();

private:
    struct Footprint;

    static void Require(HRESULT, const std::string& what);

    AppRef<ID3D12Resource> CreateUploadBufferOfBytes(std::span<const std::byte>);
    void UploadBytes(ID3D12Resource*, std::span<const std::byte>, UINT subresource);
    std::vector<std::byte> ReadBackBytes(ID3D12Resource*, UINT subresource);

    const D3D12Variant m_variant;
    AppRef<ID3D12Device14> m_device;
    AppRef<ID3D12CommandQueue> m_queue;
    CommandList m_list;
};

class D3D12Test : public testing::WithParamInterface<D3D12Variant>, public D3D12Fixture {
protected:
    D3D12Test() : D3D12Fixture(GetParam()) {}
};

// For a suite with a fixture of its own, derived from D3D12Test.
#define INSTANTIATE_D3D12_TEST_SUITE(Suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(kAllD3D12Variants), testing::PrintToStringParamName())

#define D3D12_TEST_SUITE(Suite)                                                                                        \
    using Suite = D3D12Test;                                                                                           \
    INSTANTIATE_D3D12_TEST_SUITE(Suite)
