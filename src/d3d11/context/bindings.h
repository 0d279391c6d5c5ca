/*
 * Holds the bound objects by counted references or in slot tables, next to the plain values set
 * with them. The setters' raw arrays pass through the Reader functions, Accepted and
 * BlendFactorFrom, which also settle what a null pointer means. The equality operators and
 * IndexBuffer::Is tell whether a setter would change anything.
 */
#pragma once

// What a program has bound to a context, immediate or deferred: all that the getters can show.

#include "d3d11/context/slot_table.h"
#include "d3d11/queries.h"
#include "d3d11/shader.h"
#include "d3d11/states.h"
#include "d3d11/views.h"
#include "shaders/pipeline_state.h"

#include <span>

inline constexpr std::array kD3D11ShaderStages{D3DShaderStage::Vertex, D3DShaderStage::Hull,
                                               D3DShaderStage::Domain, D3DShaderStage::Geometry,
                                               D3DShaderStage::Pixel,  D3DShaderStage::Compute};

template <class T>
struct PerStage : std::array<T, kD3D11ShaderStages.size()> {
    // The stage's value is the index and is not checked, so the six stages must have the values 0
    // to 5.
    T& operator[](D3DShaderStage stage) { return this->data()[size_t(stage)]; }
    const T& operator[](D3DShaderStage stage) const { return this->data()[size_t(stage)]; }
};

// As the initial count of an unordered-access view, and as the offset of a stream-output target.
inline constexpr UINT kKeepCounter = 0xFFFFFFFF, kAppend = 0xFFFFFFFF;

// Counted in constants of 16 bytes, not in bytes. The default of 4096 constants spans 64 KiB, the
// most that a shader can see of one buffer.
struct ConstantRange {
    static constexpr uint32_t kConstantSize = 16;

    // Reads the two arrays of a setter, either of which may be null.
    static auto Reader(const UINT* firsts, const UINT* counts) {
        // Captures the pointers and not what they point to, so the reader must be used up before
        // the setter returns.
        return [=](uint32_t i) {
            return ConstantRange{firsts ? firsts[i] : 0, counts ? counts[i] : D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT};
        };
    }

    bool operator==(const ConstantRange&) const = default;

    uint32_t first = 0, count = D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT;
};

struct VertexStream {
    static auto Reader(const UINT* strides, const UINT* offsets) {
        // A missing array reads as zeros.
        return [=](uint32_t i) { return VertexStream{strides ? strides[i] : 0, offsets ? offsets[i] : 0}; };
    }

    bool operator==(const VertexStream&) const = default;

    uint32_t stride = 0, offset = 0;
};

using ConstantBufferTable = SlotTable<D3D11Buffer, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, ConstantRange>;
using ShaderResourceTable = SlotTable<D3D11ShaderResourceView, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT>;
using UnorderedAccessTable = SlotTable<D3D11UnorderedAccessView, D3D11_1_UAV_SLOT_COUNT>;
using SamplerTable = SlotTable<D3D11SamplerState, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT>;
using VertexBufferTable = SlotTable<D3D11Buffer, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT, VertexStream>;
using RenderTargetTable = SlotTable<D3D11RenderTargetView, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT>;
using StreamOutputTable = SlotTable<D3D11Buffer, D3D11_SO_BUFFER_SLOT_COUNT>;

// The viewports, or the scissor rectangles.
template <class Rectangle>
class RectangleList {
public:
    static constexpr uint32_t kCapacity = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;

    // As much of a setter's array as the list can hold.
    static std::span<const Rectangle> Accepted(UINT count, const Rectangle* rectangles) {
        // A null array gives an empty list whatever the count, and a count of 20 is cut to the
        // capacity of 16.
        return {rectangles, rectangles ? std::min(count, kCapacity) : 0};
    }

    std::span<const Rectangle> All() const { return {m_rectangles.data(), m_count}; }

    // Does not check the size, so the span must hold at most kCapacity rectangles, as one from
    // Accepted does. Older rectangles past the new count stay in the array, but neither All nor
    // Get shows them.
    void Assign(std::span<const Rectangle> rectangles) {
        std::ranges::copy(rectangles, m_rectangles.begin());
        m_count = uint32_t(rectangles.size());
    }

    void Get(UINT* count, Rectangle* rectangles) const {
        if (!count)
            return;
        // On entry `*count` is the room in the caller's array, on return the number held. With 2
        // held and room for 4, two are copied, two are zeroed and the count becomes 2. Without an
        // array, only the count is given.
        for (UINT i = 0; rectangles && i < *count; ++i)
            rectangles[i] = i < m_count ? m_rectangles[i] : Rectangle{};
        *count = m_count;
    }

private:
    uint32_t m_count = 0;
    std::array<Rectangle, kCapacity> m_rectangles{};
};

struct D3D11Bindings {
    using BlendFactor = std::array<float, 4>;
    static constexpr BlendFactor kDefaultBlendFactor{1, 1, 1, 1};
    static constexpr UINT kAllSamples = 0xFFFFFFFF;

    struct Stage {
        AppRef<D3D11Shader> shader;
        ConstantBufferTable constantBuffers;
        ShaderResourceTable shaderResources;
        UnorderedAccessTable unorderedAccessViews; // those of a draw are the pixel stage's
        SamplerTable samplers;
    };

    struct IndexBuffer {
        AppRef<D3D11Buffer> buffer;
        DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
        UINT offset = 0;

        // All three must agree: the same buffer at another offset is a different binding.
        bool Is(const D3D11Buffer* other, DXGI_FORMAT otherFormat, UINT otherOffset) const {
            return buffer == other && format == otherFormat && offset == otherOffset;
        }
    };

    // Those of a new context.
    static const D3D11Bindings& Default() {
        // Made on first use and never deleted, so references to it hold even while the process
        // exits.
        static const D3D11Bindings* const bindings = new D3D11Bindings;
        return *bindings;
    }

    static BlendFactor BlendFactorFrom(const float* factor) {
        // Reads exactly four floats. Null means all ones, as in a new context.
        return factor ? BlendFactor{factor[0], factor[1], factor[2], factor[3]} : kDefaultBlendFactor;
    }

    // Without a rasterizer state, Direct3D's default applies, which has the scissor test off.
    bool ScissorEnabled() const { return rasterizerState && rasterizerState->ScissorEnabled(); }

    // The slots from `count` on are emptied.
    template <class Replaced>
    void AssignRenderTargets(UINT count, ID3D11RenderTargetView* const* views, Replaced&& replaced) {
        // With a count of 2, slots 0 and 1 are taken from `views` and slots 2 to 7 are emptied.
        // The count must not exceed kSize.
        renderTargets.Assign({0, count}, views, replaced);
        // The interface is spelled out because a plain nullptr gives the template no type to
        // deduce.
        renderTargets.Assign<ID3D11RenderTargetView>({count, RenderTargetTable::kSize}, nullptr, replaced);
    }

    PerStage<Stage> stages;

    AppRef<D3D11InputLayout> inputLayout;
    VertexBufferTable vertexBuffers;
    IndexBuffer indexBuffer;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;

    StreamOutputTable streamOutput;
    std::array<UINT, StreamOutputTable::kSize> streamOutputOffsets{}; // with which to bind the targets again

    AppRef<D3D11RasterizerState> rasterizerState;
    RectangleList<D3D11_VIEWPORT> viewports;
    RectangleList<D3D11_RECT> scissors;

    RenderTargetTable renderTargets;
    AppRef<D3D11DepthStencilView> depthStencilView;
    AppRef<D3D11BlendState> blendState;
    BlendFactor blendFactor = kDefaultBlendFactor;
    UINT sampleMask = kAllSamples;
    AppRef<D3D11DepthStencilState> depthStencilState;
    UINT stencilReference = 0;

    // While this is null, nothing is predicated, whatever the value below.
    AppRef<D3D11Query> predicate;
    BOOL predicateValue = FALSE;
};
