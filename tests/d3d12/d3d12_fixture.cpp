/*
 * Gives Direct3D 12 tests a device, a queue and an open command list, each made on first use, and
 * turns a failed creation into an exception. Bytes travel to and from the GPU through a staging
 * buffer whose layout Footprint works out, and both directions end in Submit. Submit closes the
 * shared list, runs it, waits and reopens it, so whatever was bound on that list must be bound
 * again afterwards. PrepareProcess has to run before the device is created, which Device() sees
 * to.
 */
#include "d3d12/d3d12_fixture.h"

#include "boundary/tables/d3d12/interfaces.h"
#include "host/host.h"
#include "reference/os/control.h"
#include "support/call_roads.h"

// clang-format off
#define D3D12_CLASSES(X) \
    X(D3D12Device, ID3D12Device14) \
    X(D3D12DebugDevice, ID3D12DebugDevice2) \
    X(D3D12DeviceFactory, ID3D12DeviceFactory) \
    X(D3D12SDKConfiguration1, ID3D12SDKConfiguration1) \
    X(D3D12CommandQueue, ID3D12CommandQueue) \
    X(D3D12CommandAllocator, ID3D12CommandAllocator) \
    X(D3D12GraphicsCommandListZRL, ID3D12GraphicsCommandList10) \
    X(D3D12GraphicsCommandListJRL, ID3D12GraphicsCommandList10) \
    X(D3D12CommandBundle, ID3D12GraphicsCommandList6) \
    X(D3D12CommandSignature, ID3D12CommandSignature) \
    X(D3D12CommandSignatureJRL, ID3D12CommandSignature) \
    X(D3D12StateObject, ID3D12StateObject) \
    X(D3D12StateObjectProperties, ID3D12StateObjectProperties) \
    X(D3D12QueryHeap, ID3D12QueryHeap) \
    X(D3D12QueryHeapJRL, ID3D12QueryHeap) \
    X(D3D12Buffer, ID3D12Resource2) \
    X(D3D12Texture, ID3D12Resource2) \
    X(D3D12Heap, ID3D12Heap1) \
    X(D3D12DescriptorHeap, ID3D12DescriptorHeap) \
    X(D3D12Fence, ID3D12Fence1) \
    X(D3D12PipelineState, ID3D12PipelineState) \
    X(D3D12PipelineLibrary, ID3D12PipelineLibrary1) \
    X(D3D12RootSignature, ID3D12RootSignature) \
    X(D3D12RootSignatureDeserializer, ID3D12RootSignatureDeserializer) \
    X(D3D12VersionedRootSignatureDeserializer, ID3D12VersionedRootSignatureDeserializer)
// clang-format on

#define DECLARE(Class, Interface) DECLARE_TABLE_EXPORTS(Class);
// The same list is walked again in RouteThroughUnpackTables, so a class added to D3D12_CLASSES is
// both declared and routed. DECLARE drops the interface, which only ROUTE passes on.
D3D12_CLASSES(DECLARE)

namespace {

void RouteThroughUnpackTables(){
#define ROUTE(Class, Interface) ROUTE_THROUGH_UNPACK_TABLE(Class, Interface);
    D3D12_CLASSES(ROUTE)}

// Direct3D fixes the state of upload and readback resources at creation and rejects others, so the
// heap type decides here. Other heap types start in the common state.
D3D12_RESOURCE_STATES InitialState(D3D12_HEAP_TYPE type) {
    if (type == D3D12_HEAP_TYPE_UPLOAD)
        return D3D12_RESOURCE_STATE_GENERIC_READ;
    return type == D3D12_HEAP_TYPE_READBACK ? D3D12_RESOURCE_STATE_COPY_DEST : D3D12_RESOURCE_STATE_COMMON;
}

// Maps subresource 0, the only one a buffer has. The null read range declares that the CPU may
// read all of it, as ReadBackBytes does. The pointer holds until the caller unmaps the buffer.
std::byte* Mapped(ID3D12Resource* buffer) {
    void* bytes = nullptr;
    EXPECT_OK(buffer->Map(0, nullptr, &bytes));
    return static_cast<std::byte*>(bytes);
}

} // namespace

// The text also becomes the suffix of the test's name, so it must be unique for each variant and
// free of spaces and punctuation: Direct, JRL, DirectUnpacked and JRLUnpacked.
void PrintTo(const D3D12Variant& variant, std::ostream* out) {
    *out << (variant.jrl ? "JRL" : "Direct") << (variant.unpacked ? "Unpacked" : "");
}

D3D12_GRAPHICS_PIPELINE_STATE_DESC GraphicsPipelineDesc(ID3D12RootSignature* rootSignature,
                                                        D3D12_SHADER_BYTECODE vertexShader,
                                                        D3D12_SHADER_BYTECODE pixelShader, DXGI_FORMAT target) {
    // Fields left out are zero, which turns blending and depth testing off. The sample mask must
    // be given, since zero would discard every sample. A target of DXGI_FORMAT_UNKNOWN compares as
    // false and gives zero render targets, otherwise there is one.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{.pRootSignature = rootSignature,
                                            .VS = vertexShader,
                                            .PS = pixelShader,
                                            .SampleMask = D3D12_DEFAULT_SAMPLE_MASK,
                                            .RasterizerState = {.FillMode = D3D12_FILL_MODE_SOLID,
                                                                .CullMode = D3D12_CULL_MODE_NONE,
                                                                .DepthClipEnable = TRUE},
                                            .PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
                                            .NumRenderTargets = target != DXGI_FORMAT_UNKNOWN,
                                            .RTVFormats = {target},
                                            .SampleDesc = {1, 0}};
    // A zero write mask would let the pipeline draw without changing the target.
    for (D3D12_RENDER_TARGET_BLEND_DESC& blend : desc.BlendState.RenderTarget)
        blend.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    return desc;
}

D3D12_RESOURCE_DESC DescOf(ID3D12Resource* resource) {
    // GetDesc fills the structure it is handed and returns a pointer to it, so the result is
    // copied out before the local one goes away.
    D3D12_RESOURCE_DESC desc;
    return *resource->GetDesc(&desc);
}

void Transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                D3D12_RESOURCE_STATES after, UINT subresource) {
    // The structure takes the subresource before the two states, unlike the parameters of this
    // function.
    const D3D12_RESOURCE_BARRIER barrier{.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION,
                                         .Transition = {resource, subresource, before, after}};
    list->ResourceBarrier(1, &barrier);
}

void UAVBarrier(ID3D12GraphicsCommandList* list, ID3D12Resource* resource) {
    // A null resource makes the barrier cover all unordered accesses, not those of one resource.
    const D3D12_RESOURCE_BARRIER barrier{.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV, .UAV = {resource}};
    list->ResourceBarrier(1, &barrier);
}

D3D12Fixture::D3D12Fixture(D3D12Variant variant) : m_variant(variant) {}

D3D12Fixture::~D3D12Fixture() = default;

// Anything but S_OK throws, including success codes such as S_FALSE. The exception leaves the test
// body, so code after a failed helper does not run.
void D3D12Fixture::Require(HRESULT result, const std::string& what) {
    if (result != S_OK)
        throw std::runtime_error((testing::Message() << what << ": 0x" << std::hex << result).GetString());
}

void D3D12Fixture::PrepareProcess() {
    // Written for both paths and with overwriting on, so a value inherited from the shell cannot
    // choose the path.
    setenv("VLM_ZRL4", m_variant.jrl ? "1" : "0", true);
    if (m_variant.unpacked)
        RouteThroughUnpackTables();
    Host::Install();
}

ID3D12Device14* D3D12Fixture::Device() {
    // The setup and the creation happen once per fixture. A test that wants to influence them must
    // do so before its first call that needs a device, and nearly every helper does, through
    // Create.
    if (!m_device) {
        PrepareProcess();
        Require(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(m_device.Put())), "D3D12CreateDevice");
    }
    return m_device.Get();
}

ID3D12CommandQueue* D3D12Fixture::Queue() {
    if (!m_queue)
        m_queue = CreateQueue();
    return m_queue.Get();
}

ID3D12GraphicsCommandList10* D3D12Fixture::List() {
    // A list comes out of CreateCommandList already open, so it can be recorded into at once.
    // Submit keeps it that way.
    if (!m_list.list)
        m_list = CreateList();
    return m_list.Get();
}

// The order matters: an allocator may not be reset while the GPU still runs its commands or while
// a list is recording into it, so closing and waiting come first. The list is reopened without a
// pipeline, and its root signature and bindings are gone too.
void D3D12Fixture::Submit() {
    Execute(List());
    WaitForIdle();
    Require(m_list.allocator->Reset(), "Reset of the allocator");
    Require(m_list->Reset(m_list.allocator.Get(), nullptr), "Reset of the list");
}

void D3D12Fixture::Execute(ID3D12GraphicsCommandList* list, ID3D12CommandQueue* queue) {
    // Errors made while recording are reported by Close, so this is where a bad command ends the
    // test. Since nothing waits here, the list's allocator and the resources it uses must live
    // until the queue is idle.
    Require(list->Close(), "Close");
    ID3D12CommandList* const lists[] = {list};
    (queue ? queue : Queue())->ExecuteCommandLists(1, lists);
}

void D3D12Fixture::WaitForIdle(ID3D12CommandQueue* queue) {
    // A new fence starts at 0, so the value 1 is reached only once the queue has finished the work
    // submitted before the signal. With a null event, SetEventOnCompletion blocks until then.
    const AppRef<ID3D12Fence> fence = CreateFence();
    Require((queue ? queue : Queue())->Signal(fence.Get(), 1), "Signal");
    Require(fence->SetEventOnCompletion(1, nullptr), "SetEventOnCompletion");
}

AppRef<ID3D12CommandQueue> D3D12Fixture::CreateQueue(D3D12_COMMAND_LIST_TYPE type) {
    const D3D12_COMMAND_QUEUE_DESC desc{type};
    return Create<ID3D12CommandQueue>(&ID3D12Device::CreateCommandQueue, &desc);
}

CommandList D3D12Fixture::CreateList(D3D12_COMMAND_LIST_TYPE type) {
    // The allocator must have the same type as the list, and the returned pair keeps it alive for
    // as long as the list.
    const auto allocator = Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, type);
    return {allocator,
            Create<ID3D12GraphicsCommandList10>(&ID3D12Device::CreateCommandList, 0, type, allocator.Get(), nullptr)};
}

AppRef<ID3D12Fence> D3D12Fixture::CreateFence(UINT64 initialValue) {
    return Create<ID3D12Fence>(&ID3D12Device::CreateFence, initialValue, D3D12_FENCE_FLAG_NONE);
}

AppRef<ID3D12Resource> D3D12Fixture::CreateResource(const D3D12_RESOURCE_DESC& desc, D3D12_HEAP_TYPE type) {
    const D3D12_HEAP_PROPERTIES properties{type};
    return Create<ID3D12Resource>(&ID3D12Device::CreateCommittedResource, &properties, D3D12_HEAP_FLAG_NONE, &desc,
                                  InitialState(type), nullptr);
}

AppRef<ID3D12Resource> D3D12Fixture::CreatePlacedResource(ID3D12Heap* heap, UINT64 offset,
                                                          const D3D12_RESOURCE_DESC& desc) {
    // The resource inherits its heap type from the heap it is placed in, so the initial state
    // follows from the heap's own description.
    D3D12_HEAP_DESC heapDesc;
    return Create<ID3D12Resource>(&ID3D12Device::CreatePlacedResource, heap, offset, &desc,
                                  InitialState(heap->GetDesc(&heapDesc)->Properties.Type), nullptr);
}

// Has no memory behind it until the test maps tiles of a heap to it.
AppRef<ID3D12Resource> D3D12Fixture::CreateReservedResource(const D3D12_RESOURCE_DESC& desc) {
    return Create<ID3D12Resource>(&ID3D12Device::CreateReservedResource, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr);
}

AppRef<ID3D12Heap> D3D12Fixture::CreateHeap(UINT64 size, D3D12_HEAP_TYPE type, D3D12_HEAP_FLAGS flags) {
    const D3D12_HEAP_DESC desc{.SizeInBytes = size, .Properties = {type}, .Flags = flags};
    return Create<ID3D12Heap>(&ID3D12Device::CreateHeap, &desc);
}

Descriptors D3D12Fixture::CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count) {
    // Direct3D refuses the shader-visible flag for render target and depth stencil heaps. For
    // those, gpuStart has no use and only Cpu() applies.
    const bool visible = type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    const D3D12_DESCRIPTOR_HEAP_DESC desc{
        type, count, visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE};
    Descriptors result{.heap = Create<ID3D12DescriptorHeap>(&ID3D12Device::CreateDescriptorHeap, &desc),
                       .increment = Device()->GetDescriptorHandleIncrementSize(type)};
    result.heap->GetCPUDescriptorHandleForHeapStart(&result.cpuStart);
    result.heap->GetGPUDescriptorHandleForHeapStart(&result.gpuStart);
    return result;
}

AppRef<ID3D12RootSignature> D3D12Fixture::CreateRootSignature(const std::vector<D3D12_ROOT_PARAMETER>& parameters,
                                                              const std::vector<D3D12_STATIC_SAMPLER_DESC>& samplers,
                                                              D3D12_ROOT_SIGNATURE_FLAGS flags) {
    const D3D12_ROOT_SIGNATURE_DESC desc{static_cast<UINT>(parameters.size()), parameters.data(),
                                         static_cast<UINT>(samplers.size()), samplers.data(), flags};
    AppRef<ID3DBlob> blob;
    // Serializing copies the parameters, the samplers and the ranges that tables point to, so the
    // caller's arrays need to live only until this call returns.
    Require(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.Put(), nullptr), "Serializing");
    return Create<ID3D12RootSignature>(&ID3D12Device::CreateRootSignature, 0, blob->GetBufferPointer(),
                                       blob->GetBufferSize());
}

AppRef<ID3D12PipelineState> D3D12Fixture::CreateComputePipeline(ID3D12RootSignature* rootSignature,
                                                                D3D12_SHADER_BYTECODE shader) {
    const D3D12_COMPUTE_PIPELINE_STATE_DESC desc{rootSignature, shader};
    return Create<ID3D12PipelineState>(&ID3D12Device::CreateComputePipelineState, &desc);
}

AppRef<ID3D12PipelineState> D3D12Fixture::CreateGraphicsPipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) {
    return Create<ID3D12PipelineState>(&ID3D12Device::CreateGraphicsPipelineState, &desc);
}

AppRef<ID3D12Resource> D3D12Fixture::CreateUploadBufferOfBytes(std::span<const std::byte> bytes) {
    AppRef<ID3D12Resource> buffer = CreateResource(BufferDesc(bytes.size()), D3D12_HEAP_TYPE_UPLOAD);
    // Upload memory can be written directly by the CPU, so no command list takes part here.
    std::ranges::copy(bytes, Mapped(buffer.Get()));
    buffer->Unmap(0, nullptr);
    return buffer;
}

// How a subresource lies in a staging buffer. A buffer is a single row.
struct D3D12Fixture::Footprint {
    Footprint(ID3D12Device* device, ID3D12Resource* resource, UINT subresource)
        : resource(resource), subresource(subresource) {
        const D3D12_RESOURCE_DESC desc = DescOf(resource);
        isBuffer = desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
        // With a base offset of 0, the subresource starts at the beginning of its staging buffer,
        // whatever its index.
        device->GetCopyableFootprints(&desc, subresource, 1, 0, &layout, &rowCount, &rowSize, &stagingSize);
        // GetCopyableFootprints returns no HRESULT; it reports an invalid description or
        // subresource by setting the sizes to UINT64_MAX.
        Require(stagingSize != UINT64_MAX ? S_OK : E_INVALIDARG, "GetCopyableFootprints");
        // The slices of a 3D texture follow one another at the same row pitch, so they can be
        // treated as more rows: 4 rows and a depth of 2 make 8.
        rowCount *= layout.Footprint.Depth;
    }

    D3D12_TEXTURE_COPY_LOCATION InTexture() const {
        return {
            .pResource = resource, .Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, .SubresourceIndex = subresource};
    }
    D3D12_TEXTURE_COPY_LOCATION InBuffer(ID3D12Resource* staging) const {
        return {.pResource = staging, .Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, .PlacedFootprint = layout};
    }

    ID3D12Resource* resource;
    UINT subresource;
    bool isBuffer;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout;
    UINT rowCount;
    // rowSize is the row's data without padding, while stagingSize includes the padding between
    // rows.
    UINT64 rowSize, stagingSize;
};

void D3D12Fixture::UploadBytes(ID3D12Resource* resource, std::span<const std::byte> bytes, UINT subresource) {
    const Footprint footprint(Device(), resource, subresource);
    const size_t size = footprint.rowCount * footprint.rowSize;
    // A texture subresource must be given whole. A buffer may get fewer bytes, which fill its
    // beginning and leave the rest as it was.
    Require(bytes.size() == size || (footprint.isBuffer && bytes.size() < size) ? S_OK : E_INVALIDARG,
            "The size of an upload");

    // Work recorded earlier finishes first, so the copy lands after it.
    Submit();
    AppRef<ID3D12Resource> staging;
    if (footprint.isBuffer) {
        staging = CreateUploadBufferOfBytes(bytes);
        List()->CopyBufferRegion(resource, 0, staging.Get(), 0, bytes.size());
    } else {
        // Rows in the staging buffer start at multiples of the 256-byte aligned pitch. A 4x4
        // texture with 4-byte texels has 64 bytes of data, but its rows go to 0, 256, 512 and 768,
        // and the buffer ends after the last one at 784.
        std::vector<std::byte> padded(footprint.stagingSize);
        for (size_t row = 0; row < footprint.rowCount; ++row)
            std::memcpy(&padded[row * footprint.layout.Footprint.RowPitch], &bytes[row * footprint.rowSize],
                        footprint.rowSize);
        staging = CreateUploadBufferOfBytes(padded);
        const D3D12_TEXTURE_COPY_LOCATION to = footprint.InTexture(), from = footprint.InBuffer(staging.Get());
        List()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    // Waiting here lets staging be released on return, as a command list holds no reference to the
    // resources it uses.
    Submit();
}

std::vector<std::byte> D3D12Fixture::ReadBackBytes(ID3D12Resource* resource, UINT subresource) {
    const Footprint footprint(Device(), resource, subresource);
    const AppRef<ID3D12Resource> staging = CreateResource(BufferDesc(footprint.stagingSize), D3D12_HEAP_TYPE_READBACK);

    Submit();
    const D3D12_TEXTURE_COPY_LOCATION to = footprint.InBuffer(staging.Get()), from = footprint.InTexture();
    if (footprint.isBuffer)
        List()->CopyBufferRegion(staging.Get(), 0, resource, 0, footprint.rowSize);
    else
        List()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // The staging buffer may be read only after the copy has finished, which Submit waits for.
    Submit();

    const std::byte* padded = Mapped(staging.Get());
    // Packs the rows tightly again, the reverse of the padding in UploadBytes. A buffer goes
    // through the loop once, as a single row.
    std::vector<std::byte> bytes(footprint.rowCount * footprint.rowSize);
    for (size_t row = 0; row < footprint.rowCount; ++row)
        std::memcpy(&bytes[row * footprint.rowSize], padded + row * footprint.layout.Footprint.RowPitch,
                    footprint.rowSize);
    staging->Unmap(0, nullptr);
    return bytes;
}
