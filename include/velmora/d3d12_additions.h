/*
 * Completes the packaged Direct3D 12 declarations with enumerations, structures and interfaces
 * that must match the Windows binary layout, which is why sizes are asserted and virtual functions
 * stand in a fixed order. The feature structures are filled by capability queries. The work graph
 * descriptions go into a state object as subobjects. ID3D12StateObjectProperties1 then yields the
 * program's identifier and ID3D12WorkGraphProperties its memory needs. Both feed SetProgram, which
 * has to precede DispatchGraph on the command list. The asserted sizes assume 8-byte pointers, and
 * the types used here must already be declared by the including header.
 */
#pragma once

// The parts of Direct3D 12 that are newer than the packaged header. Included by d3d12.h.

enum D3D12_LINE_RASTERIZATION_MODE : int32_t {
    // The fixed underlying type makes the enumeration 4 bytes wide, which the structure sizes
    // asserted below depend on. It also makes each 32-bit value a valid value of the type, so a
    // number not listed here can still be stored and compared.
    D3D12_LINE_RASTERIZATION_MODE_ALIASED = 0,
    D3D12_LINE_RASTERIZATION_MODE_ALPHA_ANTIALIASED = 1,
    D3D12_LINE_RASTERIZATION_MODE_QUADRILATERAL_WIDE = 2,
    D3D12_LINE_RASTERIZATION_MODE_QUADRILATERAL_NARROW = 3,
};

// Tiers hold the version as major times ten plus minor, so 1.0 is 10 and a later one compares
// greater. Test for a minimum with `>=`, which also rejects the 0 of an unsupported device.
enum D3D12_WORK_GRAPHS_TIER : int32_t {
    D3D12_WORK_GRAPHS_TIER_NOT_SUPPORTED = 0,
    D3D12_WORK_GRAPHS_TIER_1_0 = 10,
};

enum D3D12_RECREATE_AT_TIER : int32_t {
    D3D12_RECREATE_AT_TIER_NOT_SUPPORTED = 0,
    D3D12_RECREATE_AT_TIER_1 = 1,
};

// Has no value for "not supported": a zero-filled structure names no tier here, and 10 is the
// lowest answer.
enum D3D12_EXECUTE_INDIRECT_TIER : int32_t {
    D3D12_EXECUTE_INDIRECT_TIER_1_0 = 10,
    D3D12_EXECUTE_INDIRECT_TIER_1_1 = 11,
};

// Tells which pointer in the union of D3D12_SHADER_NODE is meant. With NONE, no member of that
// union is.
enum D3D12_NODE_OVERRIDES_TYPE : int32_t {
    D3D12_NODE_OVERRIDES_TYPE_NONE = 0,
    D3D12_NODE_OVERRIDES_TYPE_BROADCASTING_LAUNCH = 1,
    D3D12_NODE_OVERRIDES_TYPE_COALESCING_LAUNCH = 2,
    D3D12_NODE_OVERRIDES_TYPE_THREAD_LAUNCH = 3,
    D3D12_NODE_OVERRIDES_TYPE_COMMON_COMPUTE = 4,
};

enum D3D12_NODE_TYPE : int32_t {
    D3D12_NODE_TYPE_SHADER = 0,
};

enum D3D12_WORK_GRAPH_FLAGS : int32_t {
    D3D12_WORK_GRAPH_FLAG_NONE = 0,
    D3D12_WORK_GRAPH_FLAG_INCLUDE_ALL_AVAILABLE_NODES = 1,
};

// INITIALIZE prepares the backing memory for the graph. It is needed when that memory is first
// used with the graph, or after something else has overwritten it; later calls with the same
// memory can leave it out.
enum D3D12_SET_WORK_GRAPH_FLAGS : int32_t {
    D3D12_SET_WORK_GRAPH_FLAG_NONE = 0,
    D3D12_SET_WORK_GRAPH_FLAG_INITIALIZE = 1,
};

// Starts at 1 and has a gap, so a zero-filled D3D12_SET_PROGRAM_DESC selects none of these types,
// and the values cannot serve as indices into a dense table.
enum D3D12_PROGRAM_TYPE : int32_t {
    D3D12_PROGRAM_TYPE_GENERIC_PIPELINE = 1,
    D3D12_PROGRAM_TYPE_RAYTRACING_PIPELINE = 4,
    D3D12_PROGRAM_TYPE_WORK_GRAPH = 5,
};

// The values form two bits: bit 0 is set for input read by the GPU and bit 1 for several nodes.
// MULTI_NODE_GPU_INPUT is therefore 2 + 1 = 3.
enum D3D12_DISPATCH_MODE : int32_t {
    D3D12_DISPATCH_MODE_NODE_CPU_INPUT = 0,
    D3D12_DISPATCH_MODE_NODE_GPU_INPUT = 1,
    D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT = 2,
    D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT = 3,
};

// New values of older enumerations. Some lie outside the range that C++ gives those types, so that they are no
// constant expressions: compare them with `==`, not in a `case`.
#define D3D_FEATURE_LEVEL_1_0_GENERIC static_cast<D3D_FEATURE_LEVEL>(256)
// A C++ enumeration without a fixed underlying type spans just the bits that its largest
// enumerator needs. One that ends at 1 covers 0 to 1, so 4 lies outside; one that ends at 44
// covers 0 to 63, so 45 lies inside.
#define D3D12_PIPELINE_STATE_FLAG_DYNAMIC_DEPTH_BIAS static_cast<D3D12_PIPELINE_STATE_FLAGS>(4)
#define D3D12_PIPELINE_STATE_FLAG_DYNAMIC_INDEX_BUFFER_STRIP_CUT static_cast<D3D12_PIPELINE_STATE_FLAGS>(8)
// These number the entries of a pipeline state stream, a different series from
// D3D12_STATE_SUBOBJECT_TYPE below: 27 is RASTERIZER1 here but DEPTH_STENCIL1 there.
#define D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER1 static_cast<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE>(27)
#define D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER2 static_cast<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE>(28)
// Each of the D3D12_FEATURE values from here to 57 has a D3D12_FEATURE_DATA structure of the same
// name below. CheckFeatureSupport takes the value, the structure and its size together, so the two
// must be chosen as a pair. The values jump from 53 to 57.
#define D3D12_FEATURE_D3D12_OPTIONS16 static_cast<D3D12_FEATURE>(45)
#define D3D12_FEATURE_D3D12_OPTIONS17 static_cast<D3D12_FEATURE>(46)
#define D3D12_FEATURE_D3D12_OPTIONS18 static_cast<D3D12_FEATURE>(47)
#define D3D12_FEATURE_D3D12_OPTIONS19 static_cast<D3D12_FEATURE>(48)
#define D3D12_FEATURE_D3D12_OPTIONS20 static_cast<D3D12_FEATURE>(49)
#define D3D12_FEATURE_PREDICATION static_cast<D3D12_FEATURE>(50)
#define D3D12_FEATURE_PLACED_RESOURCE_SUPPORT_INFO static_cast<D3D12_FEATURE>(51)
#define D3D12_FEATURE_HARDWARE_COPY static_cast<D3D12_FEATURE>(52)
#define D3D12_FEATURE_D3D12_OPTIONS21 static_cast<D3D12_FEATURE>(53)
#define D3D12_FEATURE_BYTECODE_BYPASS_HASH_SUPPORTED static_cast<D3D12_FEATURE>(57)
#define D3D_ROOT_SIGNATURE_VERSION_1_2 static_cast<D3D_ROOT_SIGNATURE_VERSION>(3)
#define D3D_SHADER_MODEL_NONE static_cast<D3D_SHADER_MODEL>(0)
// Shader models keep the major version in the high hexadecimal digit and the minor one in the low
// digit: 105 is 0x69, or 6.9. Ordered comparison works, and D3D_SHADER_MODEL_NONE sorts below them
// all.
#define D3D_SHADER_MODEL_6_9 static_cast<D3D_SHADER_MODEL>(105)
#define D3D12_HEAP_TYPE_GPU_UPLOAD static_cast<D3D12_HEAP_TYPE>(5)
#define D3D12_HEAP_FLAG_TOOLS_USE_MANUAL_WRITE_TRACKING static_cast<D3D12_HEAP_FLAGS>(8192)
// The filter is a bit pattern. 84 is 0x54, the ordinary anisotropic filter 0x55 without the lowest
// bit, which asks for linear filtering between mips. The reduction kind sits from bit 7 upwards:
// comparison adds 128 for 212, minimum 256 for 340 and maximum 384 for 468.
#define D3D12_FILTER_MIN_MAG_ANISOTROPIC_MIP_POINT static_cast<D3D12_FILTER>(84)
#define D3D12_FILTER_COMPARISON_MIN_MAG_ANISOTROPIC_MIP_POINT static_cast<D3D12_FILTER>(212)
#define D3D12_FILTER_MINIMUM_MIN_MAG_ANISOTROPIC_MIP_POINT static_cast<D3D12_FILTER>(340)
#define D3D12_FILTER_MAXIMUM_MIN_MAG_ANISOTROPIC_MIP_POINT static_cast<D3D12_FILTER>(468)
#define D3D12_SAMPLER_FLAG_NON_NORMALIZED_COORDINATES static_cast<D3D12_SAMPLER_FLAGS>(2)
// Depends on D3D12_EXECUTE_INDIRECT_TIER_1_1, which D3D12_FEATURE_DATA_D3D12_OPTIONS21 reports.
#define D3D12_INDIRECT_ARGUMENT_TYPE_INCREMENTING_CONSTANT static_cast<D3D12_INDIRECT_ARGUMENT_TYPE>(11)
#define D3D12_STATE_SUBOBJECT_TYPE_WORK_GRAPH static_cast<D3D12_STATE_SUBOBJECT_TYPE>(13)
// From here on the types are mostly the parts of a generic program. The type alone tells how the
// untyped description pointer of a subobject is to be read, so DEPTH_STENCIL, DEPTH_STENCIL1 and
// DEPTH_STENCIL2 each need their own value. 25 is not used here.
#define D3D12_STATE_SUBOBJECT_TYPE_STREAM_OUTPUT static_cast<D3D12_STATE_SUBOBJECT_TYPE>(14)
#define D3D12_STATE_SUBOBJECT_TYPE_BLEND static_cast<D3D12_STATE_SUBOBJECT_TYPE>(15)
#define D3D12_STATE_SUBOBJECT_TYPE_SAMPLE_MASK static_cast<D3D12_STATE_SUBOBJECT_TYPE>(16)
#define D3D12_STATE_SUBOBJECT_TYPE_RASTERIZER static_cast<D3D12_STATE_SUBOBJECT_TYPE>(17)
#define D3D12_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL static_cast<D3D12_STATE_SUBOBJECT_TYPE>(18)
#define D3D12_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT static_cast<D3D12_STATE_SUBOBJECT_TYPE>(19)
#define D3D12_STATE_SUBOBJECT_TYPE_IB_STRIP_CUT_VALUE static_cast<D3D12_STATE_SUBOBJECT_TYPE>(20)
#define D3D12_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY static_cast<D3D12_STATE_SUBOBJECT_TYPE>(21)
#define D3D12_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS static_cast<D3D12_STATE_SUBOBJECT_TYPE>(22)
#define D3D12_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT static_cast<D3D12_STATE_SUBOBJECT_TYPE>(23)
#define D3D12_STATE_SUBOBJECT_TYPE_SAMPLE_DESC static_cast<D3D12_STATE_SUBOBJECT_TYPE>(24)
#define D3D12_STATE_SUBOBJECT_TYPE_FLAGS static_cast<D3D12_STATE_SUBOBJECT_TYPE>(26)
#define D3D12_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1 static_cast<D3D12_STATE_SUBOBJECT_TYPE>(27)
#define D3D12_STATE_SUBOBJECT_TYPE_VIEW_INSTANCING static_cast<D3D12_STATE_SUBOBJECT_TYPE>(28)
#define D3D12_STATE_SUBOBJECT_TYPE_GENERIC_PROGRAM static_cast<D3D12_STATE_SUBOBJECT_TYPE>(29)
#define D3D12_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL2 static_cast<D3D12_STATE_SUBOBJECT_TYPE>(30)
#define D3D12_STATE_OBJECT_TYPE_EXECUTABLE static_cast<D3D12_STATE_OBJECT_TYPE>(4)
// The three local kinds have the numbers 4 to 6 both at the beginning and at the end of a pass,
// but in separate enumerations, so the casts must name the right type.
#define D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE_PRESERVE_LOCAL_RENDER                                                  \
    static_cast<D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE>(4)
#define D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE_PRESERVE_LOCAL_SRV                                                     \
    static_cast<D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE>(5)
#define D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE_PRESERVE_LOCAL_UAV                                                     \
    static_cast<D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE>(6)
#define D3D12_RENDER_PASS_ENDING_ACCESS_TYPE_PRESERVE_LOCAL_RENDER static_cast<D3D12_RENDER_PASS_ENDING_ACCESS_TYPE>(4)
#define D3D12_RENDER_PASS_ENDING_ACCESS_TYPE_PRESERVE_LOCAL_SRV static_cast<D3D12_RENDER_PASS_ENDING_ACCESS_TYPE>(5)
#define D3D12_RENDER_PASS_ENDING_ACCESS_TYPE_PRESERVE_LOCAL_UAV static_cast<D3D12_RENDER_PASS_ENDING_ACCESS_TYPE>(6)
#define D3D12_RENDER_PASS_FLAG_BIND_READ_ONLY_DEPTH static_cast<D3D12_RENDER_PASS_FLAGS>(8)
#define D3D12_RENDER_PASS_FLAG_BIND_READ_ONLY_STENCIL static_cast<D3D12_RENDER_PASS_FLAGS>(16)
#define D3D12_BARRIER_SYNC_INDEX_INPUT static_cast<D3D12_BARRIER_SYNC>(4)
#define DXGI_FORMAT_A4B4G4R4_UNORM static_cast<DXGI_FORMAT>(191)

// Unlike the original D3D12_RASTERIZER_DESC, DepthBias is a FLOAT here and not an INT. The size is
// the same, so copying the bytes from one to the other would compile but misread the bias; convert
// the field by value.
struct D3D12_RASTERIZER_DESC1 {
    D3D12_FILL_MODE FillMode;
    D3D12_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    FLOAT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
    UINT ForcedSampleCount;
    D3D12_CONSERVATIVE_RASTERIZATION_MODE ConservativeRaster;
};
// Eleven fields of 4 bytes each.
static_assert(sizeof(D3D12_RASTERIZER_DESC1) == 44);

// One LineRasterizationMode replaces the two BOOLs MultisampleEnable and AntialiasedLineEnable.
// ForcedSampleCount thereby moves from offset 36 to 32 and the size falls from 44 to 40, so the
// two versions cannot be cast to each other and the two flags have to be translated into a mode.
struct D3D12_RASTERIZER_DESC2 {
    D3D12_FILL_MODE FillMode;
    D3D12_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    FLOAT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    D3D12_LINE_RASTERIZATION_MODE LineRasterizationMode;
    UINT ForcedSampleCount;
    D3D12_CONSERVATIVE_RASTERIZATION_MODE ConservativeRaster;
};
static_assert(sizeof(D3D12_RASTERIZER_DESC2) == 40);

// Answers whether D3D12_PIPELINE_STATE_FLAG_DYNAMIC_DEPTH_BIAS and D3D12_HEAP_TYPE_GPU_UPLOAD can
// be used.
struct D3D12_FEATURE_DATA_D3D12_OPTIONS16 {
    BOOL DynamicDepthBiasSupported;
    BOOL GPUUploadHeapSupported;
};
// BOOL is the 4-byte Windows type and not the C++ `bool`. With the latter the structure would
// shrink to 2 bytes and the size given to CheckFeatureSupport would no longer match.
static_assert(sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS16) == 8);

// Answers for D3D12_SAMPLER_FLAG_NON_NORMALIZED_COORDINATES and
// D3D12_HEAP_FLAG_TOOLS_USE_MANUAL_WRITE_TRACKING respectively.
struct D3D12_FEATURE_DATA_D3D12_OPTIONS17 {
    BOOL NonNormalizedCoordinateSamplersSupported;
    BOOL ManualWriteTrackingResourceSupported;
};
static_assert(sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS17) == 8);

struct D3D12_FEATURE_DATA_D3D12_OPTIONS18 {
    BOOL RenderPassesValid;
};
static_assert(sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS18) == 4);

struct D3D12_FEATURE_DATA_D3D12_OPTIONS19 {
    BOOL MismatchingOutputDimensionsSupported;
    UINT SupportedSampleCountsWithNoOutputs;
    BOOL PointSamplingAddressesNeverRoundUp;
    // Governs the use of D3D12_RASTERIZER_DESC2, while the next two fields cover the narrow line
    // mode and the anisotropic filters with point mips.
    BOOL RasterizerDesc2Supported;
    BOOL NarrowQuadrilateralLinesSupported;
    BOOL AnisoFilterWithPointMipSupported;
    UINT MaxSamplerDescriptorHeapSize;
    UINT MaxSamplerDescriptorHeapSizeWithStaticSamplers;
    UINT MaxViewDescriptorHeapSize;
    BOOL ComputeOnlyCustomHeapSupported;
};
static_assert(sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS19) == 40);

struct D3D12_FEATURE_DATA_D3D12_OPTIONS20 {
    BOOL ComputeOnlyWriteWatchSupported;
    D3D12_RECREATE_AT_TIER RecreateAtTier;
};
static_assert(sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS20) == 8);

struct D3D12_FEATURE_DATA_D3D12_OPTIONS21 {
    D3D12_WORK_GRAPHS_TIER WorkGraphsTier;
    D3D12_EXECUTE_INDIRECT_TIER ExecuteIndirectTier;
    BOOL SampleCmpGradientAndBiasSupported;
    BOOL ExtendedCommandInfoSupported;
};
static_assert(sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS21) == 16);

// This structure and the next two have the same layout and size, so a size check cannot tell them
// apart. The D3D12_FEATURE value passed along with them does.
struct D3D12_FEATURE_DATA_PREDICATION {
    BOOL Supported;
};
static_assert(sizeof(D3D12_FEATURE_DATA_PREDICATION) == 4);

struct D3D12_FEATURE_DATA_HARDWARE_COPY {
    BOOL Supported;
};
static_assert(sizeof(D3D12_FEATURE_DATA_HARDWARE_COPY) == 4);

struct D3D12_FEATURE_DATA_BYTECODE_BYPASS_HASH_SUPPORTED {
    BOOL Supported;
};
static_assert(sizeof(D3D12_FEATURE_DATA_BYTECODE_BYPASS_HASH_SUPPORTED) == 4);

// Goes both ways: the caller fills in the format, dimension and heap properties, and the answer
// comes back in Supported. The heap properties take 20 bytes, which gives 4 + 4 + 20 + 4 = 32.
struct D3D12_FEATURE_DATA_PLACED_RESOURCE_SUPPORT_INFO {
    DXGI_FORMAT Format;
    D3D12_RESOURCE_DIMENSION Dimension;
    D3D12_HEAP_PROPERTIES DestHeapProperties;
    BOOL Supported;
};
static_assert(sizeof(D3D12_FEATURE_DATA_PLACED_RESOURCE_SUPPORT_INFO) == 32);

// Has the fields of D3D12_STATIC_SAMPLER_DESC with Flags added at the end. An element grows from
// 52 to 56 bytes, so an array of the older type must be converted element by element.
struct D3D12_STATIC_SAMPLER_DESC1 {
    D3D12_FILTER Filter;
    D3D12_TEXTURE_ADDRESS_MODE AddressU;
    D3D12_TEXTURE_ADDRESS_MODE AddressV;
    D3D12_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D12_COMPARISON_FUNC ComparisonFunc;
    D3D12_STATIC_BORDER_COLOR BorderColor;
    FLOAT MinLOD;
    FLOAT MaxLOD;
    UINT ShaderRegister;
    UINT RegisterSpace;
    D3D12_SHADER_VISIBILITY ShaderVisibility;
    D3D12_SAMPLER_FLAGS Flags;
};
static_assert(sizeof(D3D12_STATIC_SAMPLER_DESC1) == 56);

// Belongs to D3D_ROOT_SIGNATURE_VERSION_1_2. Parameters keep their version 1.1 type, and the
// static samplers are what changed. Each count is followed by 4 bytes of padding before its
// pointer, and Flags by 4 more, which makes 40.
struct D3D12_ROOT_SIGNATURE_DESC2 {
    UINT NumParameters;
    const D3D12_ROOT_PARAMETER1* pParameters;
    UINT NumStaticSamplers;
    const D3D12_STATIC_SAMPLER_DESC1* pStaticSamplers;
    D3D12_ROOT_SIGNATURE_FLAGS Flags;
};
static_assert(sizeof(D3D12_ROOT_SIGNATURE_DESC2) == 40);

// An opaque value to be copied whole. It comes from GetProgramIdentifier and goes unchanged into
// one of the D3D12_SET_ descriptions below.
struct D3D12_PROGRAM_IDENTIFIER {
    UINT64 OpaqueData[4];
};
static_assert(sizeof(D3D12_PROGRAM_IDENTIFIER) == 32);

// Name is a bare pointer, so a copy of this structure shares the string and does not extend its
// life. A node is identified by the name and the array index together.
struct D3D12_NODE_ID {
    LPCWSTR Name;
    UINT ArrayIndex;
};
static_assert(sizeof(D3D12_NODE_ID) == 16);

struct D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS {
    UINT64 MinSizeInBytes;
    UINT64 MaxSizeInBytes;
    UINT SizeGranularityInBytes;
};
static_assert(sizeof(D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS) == 24);

// This and the next three structures wrap a single value so that a state subobject, which holds a
// type and a pointer to a description, can point at it. All are 4 bytes, and the subobject type
// alone tells them apart.
struct D3D12_SAMPLE_MASK {
    UINT SampleMask;
};
static_assert(sizeof(D3D12_SAMPLE_MASK) == 4);

struct D3D12_IB_STRIP_CUT_VALUE {
    D3D12_INDEX_BUFFER_STRIP_CUT_VALUE IndexBufferStripCutValue;
};
static_assert(sizeof(D3D12_IB_STRIP_CUT_VALUE) == 4);

struct D3D12_PRIMITIVE_TOPOLOGY_DESC {
    D3D12_PRIMITIVE_TOPOLOGY_TYPE PrimitiveTopology;
};
static_assert(sizeof(D3D12_PRIMITIVE_TOPOLOGY_DESC) == 4);

struct D3D12_DEPTH_STENCIL_FORMAT {
    DXGI_FORMAT DepthStencilFormat;
};
static_assert(sizeof(D3D12_DEPTH_STENCIL_FORMAT) == 4);

// Optional settings are pointers so that null can mean "keep what the shader declares", which
// differs from a pointer to 0 or FALSE. OutputIndex is a plain value, since it says which output
// is meant.
struct D3D12_NODE_OUTPUT_OVERRIDES {
    UINT OutputIndex;
    const D3D12_NODE_ID* pNewName;
    const BOOL* pAllowSparseNodes;
    const UINT* pMaxRecords;
    const UINT* pMaxRecordsSharedWithOutputIndex;
};
static_assert(sizeof(D3D12_NODE_OUTPUT_OVERRIDES) == 40);

struct D3D12_BROADCASTING_LAUNCH_OVERRIDES {
    const UINT* pLocalRootArgumentsTableIndex;
    const BOOL* pProgramEntry;
    const D3D12_NODE_ID* pNewName;
    const D3D12_NODE_ID* pShareInputOf;
    // Both grids point at three values, for x, y and z, and not at a single number. They put
    // NumOutputOverrides at offset 48, against 32 in the other override structures.
    const UINT* pDispatchGrid;
    const UINT* pMaxDispatchGrid;
    UINT NumOutputOverrides;
    const D3D12_NODE_OUTPUT_OVERRIDES* pOutputOverrides;
};
static_assert(sizeof(D3D12_BROADCASTING_LAUNCH_OVERRIDES) == 64);

struct D3D12_COALESCING_LAUNCH_OVERRIDES {
    const UINT* pLocalRootArgumentsTableIndex;
    const BOOL* pProgramEntry;
    const D3D12_NODE_ID* pNewName;
    const D3D12_NODE_ID* pShareInputOf;
    UINT NumOutputOverrides;
    const D3D12_NODE_OUTPUT_OVERRIDES* pOutputOverrides;
};
static_assert(sizeof(D3D12_COALESCING_LAUNCH_OVERRIDES) == 48);

// Has the same fields as the coalescing and common compute overrides, yet stays a type of its own,
// so the matching OverridesType must go with it.
struct D3D12_THREAD_LAUNCH_OVERRIDES {
    const UINT* pLocalRootArgumentsTableIndex;
    const BOOL* pProgramEntry;
    const D3D12_NODE_ID* pNewName;
    const D3D12_NODE_ID* pShareInputOf;
    UINT NumOutputOverrides;
    const D3D12_NODE_OUTPUT_OVERRIDES* pOutputOverrides;
};
static_assert(sizeof(D3D12_THREAD_LAUNCH_OVERRIDES) == 48);

struct D3D12_COMMON_COMPUTE_NODE_OVERRIDES {
    const UINT* pLocalRootArgumentsTableIndex;
    const BOOL* pProgramEntry;
    const D3D12_NODE_ID* pNewName;
    const D3D12_NODE_ID* pShareInputOf;
    UINT NumOutputOverrides;
    const D3D12_NODE_OUTPUT_OVERRIDES* pOutputOverrides;
};
static_assert(sizeof(D3D12_COMMON_COMPUTE_NODE_OVERRIDES) == 48);

// OverridesType must agree with the union member that is set. All members are pointers, so a
// mismatch goes unnoticed by the compiler, and a broadcasting description read as another kind
// would take pDispatchGrid for the output count.
struct D3D12_SHADER_NODE {
    LPCWSTR Shader;
    D3D12_NODE_OVERRIDES_TYPE OverridesType;
    union {
        const D3D12_BROADCASTING_LAUNCH_OVERRIDES* pBroadcastingLaunchOverrides;
        const D3D12_COALESCING_LAUNCH_OVERRIDES* pCoalescingLaunchOverrides;
        const D3D12_THREAD_LAUNCH_OVERRIDES* pThreadLaunchOverrides;
        const D3D12_COMMON_COMPUTE_NODE_OVERRIDES* pCommonComputeNodeOverrides;
    };
};
static_assert(sizeof(D3D12_SHADER_NODE) == 24);

// The union has one member for now, but it still starts at offset 8 because it holds pointers: 4
// bytes of type, 4 of padding and 24 of shader node make 32.
struct D3D12_NODE {
    D3D12_NODE_TYPE NodeType;
    union {
        D3D12_SHADER_NODE Shader;
    };
};
static_assert(sizeof(D3D12_NODE) == 32);

struct D3D12_WORK_GRAPH_DESC {
    LPCWSTR ProgramName;
    D3D12_WORK_GRAPH_FLAGS Flags;
    UINT NumEntrypoints;
    const D3D12_NODE_ID* pEntrypoints;
    UINT NumExplicitlyDefinedNodes;
    const D3D12_NODE* pExplicitlyDefinedNodes;
};
static_assert(sizeof(D3D12_WORK_GRAPH_DESC) == 40);

// ppSubobjects is an array of pointers to subobjects, not an array of subobjects, so each element
// has to be an address.
struct D3D12_GENERIC_PROGRAM_DESC {
    LPCWSTR ProgramName;
    UINT NumExports;
    LPCWSTR* pExports;
    UINT NumSubobjects;
    const D3D12_STATE_SUBOBJECT* const* ppSubobjects;
};
static_assert(sizeof(D3D12_GENERIC_PROGRAM_DESC) == 40);

// The identifier takes 32 bytes, Flags with padding 8, the memory range 16 and the table with its
// stride 24, which adds up to 80. The size of BackingMemory follows from
// D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS.
struct D3D12_SET_WORK_GRAPH_DESC {
    D3D12_PROGRAM_IDENTIFIER ProgramIdentifier;
    D3D12_SET_WORK_GRAPH_FLAGS Flags;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE BackingMemory;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE NodeLocalRootArgumentsTable;
};
static_assert(sizeof(D3D12_SET_WORK_GRAPH_DESC) == 80);

struct D3D12_SET_RAYTRACING_PIPELINE_DESC {
    D3D12_PROGRAM_IDENTIFIER ProgramIdentifier;
};
static_assert(sizeof(D3D12_SET_RAYTRACING_PIPELINE_DESC) == 32);

struct D3D12_SET_GENERIC_PIPELINE_DESC {
    D3D12_PROGRAM_IDENTIFIER ProgramIdentifier;
};
static_assert(sizeof(D3D12_SET_GENERIC_PIPELINE_DESC) == 32);

// Type selects the union member. The work graph is the largest at 80 bytes and sets the total of
// 88; the other two fill just the first 32 bytes of the union.
struct D3D12_SET_PROGRAM_DESC {
    D3D12_PROGRAM_TYPE Type;
    union {
        D3D12_SET_GENERIC_PIPELINE_DESC GenericPipeline;
        D3D12_SET_RAYTRACING_PIPELINE_DESC RaytracingPipeline;
        D3D12_SET_WORK_GRAPH_DESC WorkGraph;
    };
};
static_assert(sizeof(D3D12_SET_PROGRAM_DESC) == 88);

struct D3D12_NODE_CPU_INPUT {
    UINT EntrypointIndex;
    UINT NumRecords;
    const void* pRecords;
    UINT64 RecordStrideInBytes;
};
static_assert(sizeof(D3D12_NODE_CPU_INPUT) == 24);

// Matches D3D12_NODE_CPU_INPUT field for field, with the address at offset 8 and the stride at 16,
// but the address is a GPU one. The structure itself is also read from GPU memory.
struct D3D12_NODE_GPU_INPUT {
    UINT EntrypointIndex;
    UINT NumRecords;
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE Records;
};
static_assert(sizeof(D3D12_NODE_GPU_INPUT) == 24);

struct D3D12_MULTI_NODE_CPU_INPUT {
    UINT NumNodeInputs;
    const D3D12_NODE_CPU_INPUT* pNodeInputs;
    UINT64 NodeInputStrideInBytes;
};
static_assert(sizeof(D3D12_MULTI_NODE_CPU_INPUT) == 24);

struct D3D12_MULTI_NODE_GPU_INPUT {
    UINT NumNodeInputs;
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE NodeInputs;
};
static_assert(sizeof(D3D12_MULTI_NODE_GPU_INPUT) == 24);

// The CPU modes embed their input here, while the GPU modes carry just the GPU address of a
// D3D12_NODE_GPU_INPUT or D3D12_MULTI_NODE_GPU_INPUT. Mode must match the member that is set, as
// an address and an embedded structure share the same bytes.
struct D3D12_DISPATCH_GRAPH_DESC {
    D3D12_DISPATCH_MODE Mode;
    union {
        D3D12_NODE_CPU_INPUT NodeCPUInput;
        D3D12_GPU_VIRTUAL_ADDRESS NodeGPUInput;
        D3D12_MULTI_NODE_CPU_INPUT MultiNodeCPUInput;
        D3D12_GPU_VIRTUAL_ADDRESS MultiNodeGPUInput;
    };
};
static_assert(sizeof(D3D12_DISPATCH_GRAPH_DESC) == 32);

DEFINE_GUID(IID_ID3D12StateObjectProperties1, 0x460caac7, 0x1d24, 0x446a, 0xa1, 0x84, 0xca, 0x67, 0xdb, 0x49, 0x41,
            0x38);
struct ID3D12StateObjectProperties1 : ID3D12StateObjectProperties {
    // On Windows a method returning such a structure gets the address for it as a hidden argument
    // after `this` and returns that address. Here the argument is spelled out, so an
    // implementation must both fill `result` and return it.
    virtual D3D12_PROGRAM_IDENTIFIER* STDMETHODCALLTYPE GetProgramIdentifier(D3D12_PROGRAM_IDENTIFIER* result,
                                                                             LPCWSTR) = 0;
    // Restores the usual call by value. Being non-virtual it takes no place in the function table.
    // A derived class that overrides the other overload hides this one unless it brings it back
    // with a using-declaration.
    D3D12_PROGRAM_IDENTIFIER GetProgramIdentifier(LPCWSTR name) {
        D3D12_PROGRAM_IDENTIFIER result;
        return *GetProgramIdentifier(&result, name);
    }
};
VLM_DECLARE_UUID(ID3D12StateObjectProperties1, IID_ID3D12StateObjectProperties1)

DEFINE_GUID(IID_ID3D12WorkGraphProperties, 0x065acf71, 0xf863, 0x4b89, 0x82, 0xf4, 0x02, 0xe4, 0xd5, 0x88, 0x67, 0x57);
// Callers reach these functions by position: IUnknown takes slots 0 to 2, GetNumWorkGraphs is 3
// and GetEntrypointRecordAlignmentInBytes is 15. Reordering or inserting a virtual function would
// redirect calls, while the inline overloads do not count.
struct ID3D12WorkGraphProperties : IUnknown {
    virtual UINT STDMETHODCALLTYPE GetNumWorkGraphs() = 0;
    virtual LPCWSTR STDMETHODCALLTYPE GetProgramName(UINT) = 0;
    virtual UINT STDMETHODCALLTYPE GetWorkGraphIndex(LPCWSTR) = 0;
    virtual UINT STDMETHODCALLTYPE GetNumNodes(UINT) = 0;
    virtual D3D12_NODE_ID* STDMETHODCALLTYPE GetNodeID(D3D12_NODE_ID* result, UINT, UINT) = 0;
    D3D12_NODE_ID GetNodeID(UINT graph, UINT node) {
        D3D12_NODE_ID result;
        // The local is left unset because the virtual call fills it. The copy is made from the
        // returned pointer before the local goes out of scope.
        return *GetNodeID(&result, graph, node);
    }
    virtual UINT STDMETHODCALLTYPE GetNodeIndex(UINT, D3D12_NODE_ID) = 0;
    virtual UINT STDMETHODCALLTYPE GetNodeLocalRootArgumentsTableIndex(UINT, UINT) = 0;
    virtual UINT STDMETHODCALLTYPE GetNumEntrypoints(UINT) = 0;
    virtual D3D12_NODE_ID* STDMETHODCALLTYPE GetEntrypointID(D3D12_NODE_ID* result, UINT, UINT) = 0;
    D3D12_NODE_ID GetEntrypointID(UINT graph, UINT entrypoint) {
        D3D12_NODE_ID result;
        return *GetEntrypointID(&result, graph, entrypoint);
    }
    virtual UINT STDMETHODCALLTYPE GetEntrypointIndex(UINT, D3D12_NODE_ID) = 0;
    virtual UINT STDMETHODCALLTYPE GetEntrypointRecordSizeInBytes(UINT, UINT) = 0;
    virtual void STDMETHODCALLTYPE GetWorkGraphMemoryRequirements(UINT, D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS*) = 0;
    virtual UINT STDMETHODCALLTYPE GetEntrypointRecordAlignmentInBytes(UINT, UINT) = 0;
};
VLM_DECLARE_UUID(ID3D12WorkGraphProperties, IID_ID3D12WorkGraphProperties)

DEFINE_GUID(IID_ID3D12Device12, 0x5af5c532, 0x4c91, 0x4cd0, 0xb5, 0x41, 0x15, 0xa4, 0x05, 0x39, 0x5f, 0xc5);
struct ID3D12Device12 : ID3D12Device11 {
    virtual D3D12_RESOURCE_ALLOCATION_INFO* STDMETHODCALLTYPE
    GetResourceAllocationInfo3(D3D12_RESOURCE_ALLOCATION_INFO* result, UINT, UINT, const D3D12_RESOURCE_DESC1*,
                               const UINT32*, const DXGI_FORMAT* const*, D3D12_RESOURCE_ALLOCATION_INFO1*) = 0;
    // The arrays run in parallel: entry i of castableCounts gives the length of the format list at
    // castableFormats[i], and belongs to descs[i].
    D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo3(UINT visibleMask, UINT count,
                                                              const D3D12_RESOURCE_DESC1* descs,
                                                              const UINT32* castableCounts,
                                                              const DXGI_FORMAT* const* castableFormats,
                                                              D3D12_RESOURCE_ALLOCATION_INFO1* infos) {
        D3D12_RESOURCE_ALLOCATION_INFO result;
        return *GetResourceAllocationInfo3(&result, visibleMask, count, descs, castableCounts, castableFormats, infos);
    }
};
VLM_DECLARE_UUID(ID3D12Device12, IID_ID3D12Device12)

DEFINE_GUID(IID_ID3D12Device13, 0x14eecffc, 0x4df8, 0x40f7, 0xa1, 0x18, 0x5c, 0x81, 0x6f, 0x45, 0x69, 0x5e);
struct ID3D12Device13 : ID3D12Device12 {
    // Takes the size as well as the address, unlike the older OpenExistingHeapFromAddress, so the
    // two signatures are not interchangeable.
    virtual HRESULT STDMETHODCALLTYPE OpenExistingHeapFromAddress1(const void*, SIZE_T, const IID&, void**) = 0;
};
VLM_DECLARE_UUID(ID3D12Device13, IID_ID3D12Device13)

DEFINE_GUID(IID_ID3D12Device14, 0x5f6e592d, 0xd895, 0x44c2, 0x8e, 0x4a, 0x88, 0xad, 0x49, 0x26, 0xd3, 0x23);
struct ID3D12Device14 : ID3D12Device13 {
    virtual HRESULT STDMETHODCALLTYPE CreateRootSignatureFromSubobjectInLibrary(UINT, const void*, SIZE_T, LPCWSTR,
                                                                                const IID&, void**) = 0;
};
VLM_DECLARE_UUID(ID3D12Device14, IID_ID3D12Device14)

DEFINE_GUID(IID_ID3D12GraphicsCommandList9, 0x34ed2808, 0xffe6, 0x4c2b, 0xb1, 0x1a, 0xca, 0xbd, 0x2b, 0x0c, 0x59, 0xe1);
struct ID3D12GraphicsCommandList9 : ID3D12GraphicsCommandList8 {
    // The arguments follow the order of the rasterizer fields: bias, clamp, slope-scaled bias. It
    // is meant for pipelines created with D3D12_PIPELINE_STATE_FLAG_DYNAMIC_DEPTH_BIAS.
    virtual void STDMETHODCALLTYPE RSSetDepthBias(FLOAT, FLOAT, FLOAT) = 0;
    virtual void STDMETHODCALLTYPE IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE) = 0;
};
VLM_DECLARE_UUID(ID3D12GraphicsCommandList9, IID_ID3D12GraphicsCommandList9)

DEFINE_GUID(IID_ID3D12GraphicsCommandList10, 0x7013c015, 0xd161, 0x4b63, 0xa0, 0x8c, 0x23, 0x85, 0x52, 0xdd, 0x8a,
            0xcc);
struct ID3D12GraphicsCommandList10 : ID3D12GraphicsCommandList9 {
    virtual void STDMETHODCALLTYPE SetProgram(const D3D12_SET_PROGRAM_DESC*) = 0;
    // Runs the work graph that SetProgram selected, so a description of type WORK_GRAPH must have
    // been set on this list first.
    virtual void STDMETHODCALLTYPE DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC*) = 0;
};
VLM_DECLARE_UUID(ID3D12GraphicsCommandList10, IID_ID3D12GraphicsCommandList10)

#define D3D12_RAYTRACING_GEOMETRY_TYPE_OMM_TRIANGLES static_cast<D3D12_RAYTRACING_GEOMETRY_TYPE>(2)

struct D3D12_RAYTRACING_GEOMETRY_OMM_LINKAGE_DESC {
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE OpacityMicromapIndexBuffer;
    DXGI_FORMAT OpacityMicromapIndexFormat;
    UINT OpacityMicromapBaseLocation;
    D3D12_GPU_VIRTUAL_ADDRESS OpacityMicromapArray;
};
static_assert(sizeof(D3D12_RAYTRACING_GEOMETRY_OMM_LINKAGE_DESC) == 32);

// Stands in the union of a D3D12_RAYTRACING_GEOMETRY_DESC, for which the packaged header has no member of this type.
struct D3D12_RAYTRACING_GEOMETRY_OMM_TRIANGLES_DESC {
    // Refers to the ordinary triangle description instead of containing it, so both pointed-to
    // structures must stay alive while the geometry is in use by a call. At 16 bytes it is smaller
    // than the triangle description and fits in the same union.
    const D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC* pTriangles;
    const D3D12_RAYTRACING_GEOMETRY_OMM_LINKAGE_DESC* pOmmLinkage;
};
static_assert(sizeof(D3D12_RAYTRACING_GEOMETRY_OMM_TRIANGLES_DESC) == 16);

#define D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_OPACITY_MICROMAP_ARRAY                                            \
    static_cast<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE>(2)

// The values equal the bits stored per micro-triangle: 1 for two states, 2 for four.
enum D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT : int32_t {
    D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT_OC1_2_STATE = 1,
    D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT_OC1_4_STATE = 2,
};

// Counts the micromaps that share one subdivision level and format. Level n has 4 to the power n
// micro-triangles, so at level 2 there are 16, taking 2 bytes with two states and 4 bytes with
// four.
struct D3D12_RAYTRACING_OPACITY_MICROMAP_HISTOGRAM_ENTRY {
    UINT Count;
    UINT SubdivisionLevel;
    D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT Format;
};
static_assert(sizeof(D3D12_RAYTRACING_OPACITY_MICROMAP_HISTOGRAM_ENTRY) == 12);

// The inputs of a micromap array point at these through the union of a
// D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS, for which the packaged header has no member of this type.
struct D3D12_RAYTRACING_OPACITY_MICROMAP_ARRAY_DESC {
    // Counts the histogram entries, not the micromaps. The histogram is an ordinary CPU pointer,
    // whereas InputBuffer and PerOmmDescs are GPU addresses, so the data behind them must be in
    // GPU memory when the build runs.
    UINT NumOmmHistogramEntries;
    const D3D12_RAYTRACING_OPACITY_MICROMAP_HISTOGRAM_ENTRY* pOmmHistogram;
    D3D12_GPU_VIRTUAL_ADDRESS InputBuffer;
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE PerOmmDescs;
};
static_assert(sizeof(D3D12_RAYTRACING_OPACITY_MICROMAP_ARRAY_DESC) == 40);
