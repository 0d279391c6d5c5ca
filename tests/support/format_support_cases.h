/*
 * Pairs each format with the support bits that a device's answer must contain and those it must
 * not, split over the two words in which Direct3D reports them. The constants first name groups of
 * bits, then combine them into profiles such as kFull and kInteger, from which the rows of
 * kFormats are put together. Missing tells which required bits an answer lacks; a refused mask is
 * broken by a single bit in common with the answer. A bit that a row names in neither mask is left
 * open, so a device may answer either way. No row may name a bit in both masks of one word, or no
 * answer could meet it.
 */
#pragma once

// What Direct3D requires a device of feature level 11 to support of each format, and what it rules out, in the support
// bits that Direct3D 11 and 12 number alike: a program chooses its formats by these answers, and must not be told of
// what the device would then refuse. Shared by the Direct3D 11 and 12 tests.

#include <d3d12.h>

namespace format_support_cases {

// The first enumerator is converted to UINT so that each | that follows has a plain integer on its
// left and the result needs no conversion back from the enumeration. Sampling is left out, because
// integer textures can be loaded but not filtered.
inline constexpr UINT kTexture =
    UINT{D3D12_FORMAT_SUPPORT1_TEXTURE2D} | D3D12_FORMAT_SUPPORT1_SHADER_LOAD | D3D12_FORMAT_SUPPORT1_MIP;
// Only the R32_UINT and R16_UINT rows require kIndices. No row refuses it, so an answer that
// offers it for another format passes.
inline constexpr UINT kVertices = D3D12_FORMAT_SUPPORT1_IA_VERTEX_BUFFER,
                      kIndices = D3D12_FORMAT_SUPPORT1_IA_INDEX_BUFFER;
// Kept apart from kTexture because kNotInteger refuses this bit while integer rows still require
// the load.
inline constexpr UINT kSample = D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE;
// As a requirement this asks for both bits; as a refusal it is broken by either one.
inline constexpr UINT kCompare =
    UINT{D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE_COMPARISON} | D3D12_FORMAT_SUPPORT1_SHADER_GATHER_COMPARISON;
// Two constants, since integer formats must be render targets and yet must not blend.
inline constexpr UINT kTarget = D3D12_FORMAT_SUPPORT1_RENDER_TARGET, kBlend = D3D12_FORMAT_SUPPORT1_BLENDABLE;
// Rendering to a multisampled texture and loading its samples in a shader are required together.
// Resolving is a separate question, answered by kResolve.
inline constexpr UINT kMultisample =
    UINT{D3D12_FORMAT_SUPPORT1_MULTISAMPLE_RENDERTARGET} | D3D12_FORMAT_SUPPORT1_MULTISAMPLE_LOAD;
// Required only in the rows that name it and refused in none. R32_FLOAT, for example, must be
// multisampled, but its row says nothing of resolving.
inline constexpr UINT kResolve = D3D12_FORMAT_SUPPORT1_MULTISAMPLE_RESOLVE;
// Says that a typed view can be made; that a shader can write through it is kStore, in the second
// word. Rows that require one require the other too.
inline constexpr UINT kUnordered = D3D12_FORMAT_SUPPORT1_TYPED_UNORDERED_ACCESS_VIEW;
// Rows that require kDisplay refuse kDepth | kCompare in place of kNotColour, which contains
// kDisplay and would contradict them.
inline constexpr UINT kDisplay = D3D12_FORMAT_SUPPORT1_DISPLAY, kDepth = D3D12_FORMAT_SUPPORT1_DEPTH_STENCIL;

// From here to kLogicOp the bits belong to the second word and may stand only in required2 and
// refused2. The two words reuse the same values, and all masks are UINT, so the compiler does not
// notice a mix-up: 0x80 is a typed store here but a cube texture in the first word.
inline constexpr UINT kStore = D3D12_FORMAT_SUPPORT2_UAV_TYPED_STORE;
// All six kinds of atomic operation, required together for R32_UINT and R32_SINT. Where the mask
// is refused, an answer with even one of the six breaks the row.
inline constexpr UINT kAtomics =
    UINT{D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_ADD} | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_BITWISE_OPS |
    D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_COMPARE_STORE_OR_COMPARE_EXCHANGE | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_EXCHANGE |
    D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_SIGNED_MIN_OR_MAX | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_UNSIGNED_MIN_OR_MAX;
// Required wherever kInteger is, and refused for floats, blocks and depth formats. Normalised
// colour rows such as R8G8B8A8_UNORM name it in neither mask.
inline constexpr UINT kLogicOp = D3D12_FORMAT_SUPPORT2_OUTPUT_MERGER_LOGIC_OP;

// What colour formats never have, and integer ones besides. Logic operations act on the bits of integers and of
// normalised values, never on floats; atomic operations on 32-bit integers alone.
inline constexpr UINT kNotColour = kDepth | kCompare | kDisplay, kNotInteger = kNotColour | kSample | kBlend;

// Filtered, rendered to, blended, multisampled and written by shaders.
inline constexpr UINT kFull = kTexture | kVertices | kSample | kTarget | kBlend | kMultisample | kUnordered;
// This is kFull without kSample and kBlend, the same two bits that kNotInteger adds to kNotColour.
// A change to one of the pair must be matched in the other, or integer rows would require what
// they refuse.
inline constexpr UINT kInteger = kTexture | kVertices | kTarget | kMultisample | kUnordered;
// This is kFull without vertex buffers and unordered access. The B8G8R8A8 and B8G8R8X8 rows build
// on it as well, but leave unordered access open where the 16-bit rows refuse it.
inline constexpr UINT kPacked16 = kTexture | kSample | kTarget | kBlend | kMultisample;
// Block-compressed data can be read and filtered, but not drawn to or written by shaders, so these
// rows also refuse kTarget, kUnordered and kStore.
inline constexpr UINT kBlocks = kTexture | kSample;
// Takes the 2D texture bit alone, since kTexture would also demand shader loads, which belong to
// the plane view formats at the end of the table. The multisampled target bit is distinct from
// kTarget, so the depth rows can require the one and refuse the other.
inline constexpr UINT kDepthTarget = D3D12_FORMAT_SUPPORT1_TEXTURE2D | kDepth | kMultisample;

// A device meets a row when Missing gives 0 for both required masks and neither answer shares a
// bit with its refused mask. For BC1_UNORM required1 is 0x1320: 2D texture 0x20, load 0x100,
// sample 0x200 and mip levels 0x1000.
struct Expected {
    DXGI_FORMAT format;
    // The digit is the support word. Rows are initialised by position, both requirements before
    // both refusals, and values in the wrong order would still compile.
    UINT required1, required2, refused1, refused2;
};

// clang-format off
inline constexpr Expected kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, kFull, kStore, kNotColour, kAtomics | kLogicOp},
    {DXGI_FORMAT_R32G32B32A32_UINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R32G32B32A32_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R32G32B32_FLOAT, kVertices | D3D12_FORMAT_SUPPORT1_SHADER_LOAD, 0, kNotColour, kAtomics | kLogicOp},
    {DXGI_FORMAT_R32G32B32_UINT, kVertices | D3D12_FORMAT_SUPPORT1_SHADER_LOAD, 0, kNotInteger, kAtomics},
    {DXGI_FORMAT_R32G32B32_SINT, kVertices | D3D12_FORMAT_SUPPORT1_SHADER_LOAD, 0, kNotInteger, kAtomics},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, kFull | kResolve | kDisplay, kStore, kDepth | kCompare,
     kAtomics | kLogicOp},
    {DXGI_FORMAT_R16G16B16A16_UNORM, kFull, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R16G16B16A16_UINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R16G16B16A16_SNORM, kFull, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R16G16B16A16_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R32G32_FLOAT, kFull, kStore, kNotColour, kAtomics | kLogicOp},
    {DXGI_FORMAT_R32G32_UINT, kInteger, kStore | kLogicOp, kNotInteger, 0},
    {DXGI_FORMAT_R32G32_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R10G10B10A2_UNORM, kFull | kResolve | kDisplay, kStore, kDepth | kCompare, kAtomics},
    {DXGI_FORMAT_R10G10B10A2_UINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R11G11B10_FLOAT, kFull | kResolve, kStore, kNotColour, kAtomics | kLogicOp},
    {DXGI_FORMAT_R8G8B8A8_UNORM, kFull | kResolve | kDisplay, kStore, kDepth | kCompare, kAtomics},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, kTexture | kSample | kTarget | kBlend | kMultisample | kResolve | kDisplay, 0,
     kDepth | kCompare, kAtomics},
    {DXGI_FORMAT_R8G8B8A8_UINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R8G8B8A8_SNORM, kFull | kResolve, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R8G8B8A8_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R16G16_FLOAT, kFull | kResolve, kStore, kNotColour, kAtomics | kLogicOp},
    {DXGI_FORMAT_R16G16_UNORM, kFull, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R16G16_UINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R16G16_SNORM, kFull, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R16G16_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    // The colour formats in which a depth plane is read compare, but are no depth targets.
    {DXGI_FORMAT_R32_FLOAT, kFull | kCompare, kStore, kDepth | kDisplay, kAtomics | kLogicOp},
    {DXGI_FORMAT_R32_UINT, kInteger | kIndices, kStore | kAtomics | kLogicOp, kNotInteger, 0},
    {DXGI_FORMAT_R32_SINT, kInteger, kStore | kAtomics | kLogicOp, kNotInteger, 0},
    {DXGI_FORMAT_R8G8_UNORM, kFull | kResolve, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R8G8_UINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R8G8_SNORM, kFull | kResolve, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R8G8_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R16_FLOAT, kFull | kResolve, kStore, kDepth | kDisplay, kAtomics | kLogicOp},
    {DXGI_FORMAT_R16_UNORM, kFull | kCompare, kStore, kDepth | kDisplay, kAtomics},
    {DXGI_FORMAT_R16_UINT, kInteger | kIndices, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R16_SNORM, kFull, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R16_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R8_UNORM, kFull | kResolve, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R8_UINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_R8_SNORM, kFull | kResolve, kStore, kNotColour, kAtomics},
    {DXGI_FORMAT_R8_SINT, kInteger, kStore | kLogicOp, kNotInteger, kAtomics},
    {DXGI_FORMAT_A8_UNORM, kTexture | kSample | kTarget | kBlend | kMultisample, 0, kNotColour, kAtomics},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, kTexture | kSample, 0, kNotColour, kAtomics | kLogicOp},
    {DXGI_FORMAT_BC1_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC1_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC2_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC2_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC3_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC3_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC4_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC4_SNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC5_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC5_SNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC6H_UF16, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC6H_SF16, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC7_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_BC7_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_B5G6R5_UNORM, kPacked16, 0, kNotColour | kUnordered, kAtomics | kStore},
    {DXGI_FORMAT_B5G5R5A1_UNORM, kPacked16, 0, kNotColour | kUnordered, kAtomics | kStore},
    {DXGI_FORMAT_B4G4R4A4_UNORM, kPacked16, 0, kNotColour | kUnordered, kAtomics | kStore},
    {DXGI_FORMAT_B8G8R8A8_UNORM, kPacked16 | kResolve | kDisplay, 0, kDepth | kCompare, kAtomics},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, kPacked16 | kResolve | kDisplay, 0, kDepth | kCompare, kAtomics},
    {DXGI_FORMAT_B8G8R8X8_UNORM, kPacked16 | kResolve, 0, kNotColour, kAtomics},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, kPacked16 | kResolve, 0, kNotColour, kAtomics},
    // Depth-stencil targets, which shaders never see in these formats.
    {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, kDepthTarget, 0, kTarget | kDisplay, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_D32_FLOAT, kDepthTarget, 0, kTarget | kDisplay, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, kDepthTarget, 0, kTarget | kDisplay, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_D16_UNORM, kDepthTarget, 0, kTarget | kDisplay, kAtomics | kLogicOp | kStore},
    // Views of one plane of a depth-stencil texture.
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, kTexture | kSample | kCompare, 0, kDepth | kTarget | kDisplay,
     kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, kTexture | kSample | kCompare, 0, kDepth | kTarget | kDisplay,
     kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, kTexture, 0, kNotInteger | kTarget, kAtomics | kLogicOp | kStore},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, kTexture, 0, kNotInteger | kTarget, kAtomics | kLogicOp | kStore},
};
// clang-format on

inline UINT Missing(UINT answer, UINT required) {
    // Keeps the required bits that are clear in the answer and ignores extra ones. With 0x1320
    // required and an answer of 0x0320 it gives 0x1000, the mip bit; with nothing required it
    // gives 0.
    return required & ~answer;
}

} // namespace format_support_cases
