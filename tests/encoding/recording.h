/*
 * Tests build pipelines with TestPipelines, record them and their arguments into a TestList, and
 * hand that list to TestQueue, which encodes it with the encoder of the device's API. The root
 * signature, RootValues and the shaders' bindings describe one layout three times over, so a
 * change to one needs the same change in the others. TestPipelines owns the pipelines and TestList
 * owns the callbacks, while callers and records hold plain pointers to them. Both objects
 * therefore have to live until the work that uses them is done.
 */
#pragma once

// The least of a front end that the encoder can be driven with: a queue, a list that records are written to directly,
// and shaders that paint columns of a one-row integer target. The benchmarks use them too.

#include "encoding/command_queue.h"
#include "encoding/d3d11_encoder.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/encode_table.h"
#include "platform/converter/root_signatures.h"
#include "shaders/pipelines.h"

class TestQueue final : public VLMCommandQueue {
public:
    explicit TestQueue(VLMDevice* device, bool asynchronous = true)
        : VLMCommandQueue(device, VLMCommandList::Type::Direct, asynchronous, true) {}

    // An initializer list is a contiguous array, so its beginning serves as the array of lists.
    // With braces at the call, that array lives until the calling expression ends.
    uint64_t Execute(std::initializer_list<VLMCommandList*> lists) {
        return ExecuteCommandLists(lists.size(), lists.begin());
    }

private:
    // Any API other than D3D11 gets the Direct3D 12 encoder.
    std::unique_ptr<VLMCommandEncoder> CreateEncoderInstance() override {
        if (GetCoreDevice().GetAPI() == VLMDevice::API::D3D11)
            return std::make_unique<D3D11CommandEncoder>(*this);
        return std::make_unique<D3D12CommandEncoder>(*this);
    }
};

// The root-argument block of every test pipeline.
struct RootValues {
    // These two lead the block in the order of shaders::Paint, which reads them as the two
    // constants of b0.
    uint32_t value = 0, column = 0; // b0
    // The addresses may stay zero for shaders that read only the constants, as kColumnVS and
    // kValuePS do.
    ZRLGPUAddress output = 0;       // u0
    ZRLGPUAddress input = 0;        // t0
    // TestList::TableOf makes such a table, with the single entry that the root signature's range
    // declares.
    ZRLGPUAddress textures = 0;     // the table of t1
};

// The whole width of clip space is divided by this, so a column is one pixel wide only on a target
// 32 pixels wide.
inline constexpr uint32_t kColumns = 32;

namespace shaders {

struct Paint {
    uint value, column;
};

inline float4 ColumnCorner(uint column, uint corner) {
    const bool right = corner == 1 || corner == 4 || corner == 5, bottom = corner == 2 || corner == 3 || corner == 5;
    return float4(2.0f * (column + right) / kColumns - 1, bottom ? -1 : 1, 0.5f, 1);
}

// Each six vertices cover a column: the constant's, plus the vertex buffer's, plus the number of columns before.
inline const Shader kColumnVS =
    VertexShader("encoding.columnVS", [](SV_VertexID id, In<uint, "COLUMN"> offset, ConstantBuffer<Paint, 0> paint) {
        // With a constant of 4 and an offset of 1, vertex 13 is corner 1 of column 4 + 1 + 2 = 7.
        return ColumnCorner(paint.column + offset + id / 6, id % 6);
    });

// The same, with a point for each column and kPointToColumnGS.
inline const Shader kColumnPointVS = VertexShader(
    "encoding.columnPointVS", [](SV_VertexID id, In<uint, "COLUMN"> offset, ConstantBuffer<Paint, 0> paint) {
        // The x is the bare column number and no clip position. kPointToColumnGS has to turn it
        // into one.
        return float4(float(paint.column + offset + id), 0, 0, 1);
    });

inline const Shader kPointToColumnGS = GeometryShader(
    "encoding.pointToColumnGS", {.input = Primitive::Point, .maxVertexCount = 4},
    [](InArray<float4, "SV_Position"> point, Out<float4, "SV_Position"> position, TriangleStream stream) {
        // In a strip these four corners make the triangles 0, 1, 2 and 1, 2, 5, which cover the
        // rectangle with exactly the four vertices that maxVertexCount allows.
        for (uint corner : {0, 1, 2, 5}) {
            position = ColumnCorner(uint(point[0].x), corner);
            stream.Append();
        }
    });

inline const Shader kValuePS =
    PixelShader("encoding.valuePS", [](ConstantBuffer<Paint, 0> paint) { return paint.value; });

// These two add the value to the first texel of t1.
inline const Shader kAddTexelPS =
    PixelShader("encoding.addTexelPS", [](ConstantBuffer<Paint, 0> paint, Texture2D<uint, 1> texture) {
        return texture[uint2(0, 0)] + paint.value;
    });

inline const Shader kAddTexelCS =
    ComputeShader("encoding.addTexelCS", {1, 1, 1},
                  [](ConstantBuffer<Paint, 0> paint, Texture2D<uint, 1> texture, RWStructuredBuffer<uint, 0> out) {
                      // This overwrites the element, where kAddCS adds to it, so a repeated
                      // dispatch leaves the same result.
                      out[paint.column] = texture[uint2(0, 0)] + paint.value;
                  });

// u0[column + x] += value
inline const Shader kAddCS =
    ComputeShader("encoding.addCS", {1, 1, 1},
                  [](SV_DispatchThreadID id, ConstantBuffer<Paint, 0> paint, RWStructuredBuffer<uint, 0> out) {
                      // A group is one thread, so id.x is the group's index and a dispatch of four
                      // groups in x touches four elements in a row. The read and the write are not
                      // atomic: dispatches on the same elements add up only with a barrier between
                      // them.
                      out[paint.column + id.x] = uint(out[paint.column + id.x]) + paint.value;
                  });

} // namespace shaders

// Makes pipelines for the root signature of RootValues, and keeps them.
class TestPipelines {
public:
    explicit TestPipelines(VLMDevice& device) : m_device(device) {
        constexpr D3D12_DESCRIPTOR_RANGE1 kTextures[] = {Range(kSRV, 1, 1)};
        // The parameters stand in the order of RootValues' members: two constants, u0, t0, then
        // the table of t1.
        const RootSignatureDescription description{{Constants(0, 2), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0),
                                                    RootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0), Table(kTextures)}};
        const std::vector<std::byte> blob = description.Serialize();
        // The layout and the ID come from one description and describe the same signature, so
        // neither may be replaced alone.
        m_layout = description.Layout();
        m_id = device.GetCompiler().GetRootSignatureID(blob.data(), blob.size());
    }

    static VLMGraphicsPipelineStateDesc ColumnDesc(const hlsl::Bytecode& pixelShader = shaders::kValuePS) {
        VLMGraphicsPipelineStateDesc desc = TriangleDesc(shaders::kColumnVS, pixelShader);
        desc.rtvFormats[0] = DXGI_FORMAT_R32_UINT;
        AddInput(desc, "COLUMN", {.format = DXGI_FORMAT_R32_UINT});
        return desc;
    }

    // Taken from ColumnDesc, so the pixel shader, the target's format and the COLUMN input stay
    // the same and only the way to the column differs.
    static VLMGraphicsPipelineStateDesc PointDesc() {
        VLMGraphicsPipelineStateDesc desc = ColumnDesc();
        desc.vertexShader = BytecodeOf(shaders::kColumnPointVS);
        desc.geometryShader = BytecodeOf(shaders::kPointToColumnGS);
        desc.primitiveTopologyType = VLMPrimitiveTopologyType::Point;
        return desc;
    }

    // The description is a copy whose root signature is overwritten here, so callers need not set
    // one.
    VLMGraphicsPipelineState* Graphics(VLMGraphicsPipelineStateDesc desc = ColumnDesc()) {
        desc.rootSignature = {&m_layout, m_id};
        return Keep<VLMGraphicsPipelineState>(desc);
    }

    VLMComputePipelineState* Compute(const hlsl::Bytecode& shader) {
        return Keep<VLMComputePipelineState>(VLMComputePipelineStateDesc{{&m_layout, m_id}, BytecodeOf(shader)});
    }

private:
    // The vector holds pointers, so pipelines handed out earlier stay where they are when it
    // grows. Nothing is looked up: equal descriptions give separate pipelines.
    template <class Pipeline>
    Pipeline* Keep(const auto& desc) {
        return static_cast<Pipeline*>(m_pipelines.emplace_back(std::make_unique<Pipeline>(&m_device, desc)).get());
    }

    VLMDevice& m_device;
    ABLayout m_layout;
    uint32_t m_id;
    // Declared after the layout, so the pipelines are destroyed before what their descriptions
    // point to.
    std::vector<std::unique_ptr<VLMPipelineState>> m_pipelines;
};

// A list with an allocator of its own, and short ways to write the records that most tests need.
class TestList final : public VLMCommandListZRL {
public:
    using Callback = std::function<void(VLMCommandEncoder&)>;

    explicit TestList(VLMDevice* device)
        : VLMCommandListZRL(device, Type::Direct, MakeInternalRef<VLMCommandAllocator>(*device).Get()) {
        // Makes EncodeCall the decoder of CallCommand, without which Call's records could not be
        // run.
        EnterDecoders<EncodeCall>();
    }
    // The callbacks are destroyed right after this body, and the encoding thread may still be
    // about to run them.
    ~TestList() override { WaitUntilCanBeReset(); }

    // Runs on the encoding thread, as the decoder of a higher layer would.
    void Call(Callback callback) {
        // The record keeps a bare pointer, so each callback has a heap allocation of its own,
        // which does not move when m_callbacks grows.
        Append<CallCommand>(m_callbacks.emplace_back(std::make_unique<Callback>(std::move(callback))).get());
    }

    template <class Command, class... Fields>
    void AppendAll(std::initializer_list<typename Command::Element> elements, Fields... fields) {
        // The count goes in twice: first to make room for the elements, then as the command's last
        // field, after those given. A clear with two rectangles stores its target, its colour and
        // 2, then the rectangles.
        std::ranges::copy(
            elements,
            Elements(AppendWithElements<Command>(elements.size(), fields..., uint32_t(elements.size()))).begin());
    }

    void Copy(ZRLBuffer* destination, uint64_t destinationOffset, ZRLBuffer* source, uint64_t sourceOffset,
              uint64_t size) {
        Append<CopyBufferRegionCommand>(destination, destinationOffset, source, sourceOffset, size);
    }

    void Transition(VLMResource& resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
        // Only subresource 0 changes state, and the resource is the one that is current while
        // recording.
        Append<TransitionBarrierCommand>(resource.GetResourceType(),
                                         Subresource{resource.GetCurrentEntry().resource.Get(), 0},
                                         ResourceStateFromD3D12(before), ResourceStateFromD3D12(after), kNoOffset);
        RearmPredication();
    }

    void Barrier(D3D12_RESOURCE_BARRIER_TYPE type) {
        // Everything but the type stays zero. For a UAV barrier the null resource means all
        // unordered access.
        AppendAll<D3D12::ResourceBarrierCommand>({{.Type = type}});
        RearmPredication();
    }

    // With a viewport and a scissor that cover the first.
    void SetTargets(std::initializer_list<VLMAttachmentDescriptor> targets,
                    VLMAttachmentDescriptor depthStencil = kNoAttachment) {
        AppendAll<OMSetRenderTargetsCommand>(targets, nullptr, 0u, kNoOffset, depthStencil,
                                             depthStencil.view != nullptr);
        // Needs a colour target or a depth attachment, since one of their views is dereferenced.
        const ZRLTexture& first = *(targets.size() ? targets.begin()->view : depthStencil.view);
        AppendAll<RSSetViewportsCommand>({{0, 0, float(first.width()), float(first.height()), 0, 1}});
        AppendAll<RSSetScissorRectsCommand>({{0, 0, LONG(first.width()), LONG(first.height())}});
    }

    void Clear(const VLMAttachmentDescriptor& target, float value, std::initializer_list<RECT> rects = {}) {
        AppendAll<ClearRenderTargetViewCommand>(rects, target, std::array{value, value, value, value});
    }

    void SetPipeline(VLMGraphicsPipelineState* pipeline) {
        Append<SetGraphicsPipelineStateCommand>(pipeline, false);
        // Replaces whatever topology was set before, so a test that wants another must set it
        // after the pipeline.
        Append<IASetPrimitiveTopologyCommand>(pipeline->Static().topologyClass == ZRLPrimitiveTopologyClass::Point
                                                  ? D3D_PRIMITIVE_TOPOLOGY_POINTLIST
                                                  : D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }
    void SetPipeline(VLMComputePipelineState* pipeline) { Append<SetComputePipelineStateCommand>(pipeline, false); }

    void SetGraphicsRoot(const RootValues& values, D3D12_ROOT_SIGNATURE_FLAGS flags = {}) {
        Append<D3D12::SetGraphicsRootSignatureCommand>(Store(values, flags));
    }
    void SetComputeRoot(const RootValues& values) { Append<D3D12::SetComputeRootSignatureCommand>(Store(values, {})); }

    // With kColumnVS.
    void Paint(uint32_t value, uint32_t column, uint32_t count = 1) {
        // This replaces the whole block, and the addresses in it become zero. Paint(5, 3, 2) then
        // draws 12 vertices, which put 5 into columns 3 and 4.
        SetGraphicsRoot({value, column});
        DrawInstanced(6 * count, 1, 0, 0);
    }

    // For RootValues::textures.
    ZRLGPUAddress TableOf(ZRLTexture* texture) {
        const TransientAllocation table = AllocateTransientMemory(sizeof(ABEntry));
        ABEncoder::SetTexture(*table.As<ABEntry>(), texture->gpuResourceID(), 0);
        return table.gpuAddress;
    }

private:
    // Borrows the type of DispatchGraph, so a TestList cannot record a real one beside it.
    struct CallCommand : CommandOf<VLMCommandType::DispatchGraph> {
        Callback* callback;
    };
    static void EncodeCall(VLMCommandEncoder& encoder, const CallCommand& command) { (*command.callback)(encoder); }

    D3D12::RootArguments Store(const RootValues& values, D3D12_ROOT_SIGNATURE_FLAGS flags) {
        // Each call takes a block of its own, so draws recorded earlier keep their values.
        const TransientAllocation block = AllocateTransientMemory(sizeof values);
        *block.As<RootValues>() = values;
        return {block.buffer, block.offset, sizeof values, flags};
    }

    std::vector<std::unique_ptr<Callback>> m_callbacks;
};

inline VLMAttachmentDescriptor AttachmentOf(const TestTexture& texture) {
    const VLMResourceDesc& desc = texture.GetResourceDesc();
    // The attachment starts at slice 0 and takes in the texture's whole depth or array.
    return {texture.Gpu(), desc.format, 0, desc.depthOrArraySize, 0};
}
