/*
 * Answers a program's questions about what the device can do. CheckFeatureSupport wraps the
 * caller's buffer in a FeatureQuery and picks a case by feature. Structures that carry a question
 * go through Answer to a small function that edits them in place, and the others are overwritten
 * whole by Report. Both compare the size first, so a wrong size leaves the buffer untouched. Some
 * answers depend on the static switches and on the application, so they are built anew for each
 * query, after the device has set its switches.
 */
#include "d3d12/device.h"

#include "boundary/log.h"
#include "core/application.h"
#include "core/format_table.h"
#include "dxgi/format_support.h"

#include <algorithm>
#include <span>

namespace {

// Given both as the limit for one resource and as the limit for the whole process, so that the two
// queries that report it agree.
constexpr UINT kVirtualAddressBits = 64;
// Reported as the minimum and the maximum alike, which tells programs that the wave size never
// varies and that they need no shader variants for others.
constexpr UINT kWaveLaneCount = 32;
constexpr UINT kMaxSamplerHeapSize = 2048;
constexpr UINT kMaxViewHeapSize = 1'000'000;

// The caller's buffer. It is touched only when it has exactly the size of the feature's structure.
class FeatureQuery {
public:
    // Checks nothing itself. A null pointer has to be turned away before, as CheckFeatureSupport
    // does, because a matching size alone leads to a write.
    FeatureQuery(void* data, UINT size) : m_data(data), m_size(size) {}

    template <class Data, class... Context>
    HRESULT Answer(HRESULT (*fill)(Data&, const Context&...), const Context&... context) const {
        // The size is compared before the cast, so that `fill` never sees a structure that is
        // shorter than its type. Sizes must match exactly: D3D12_FEATURE_DATA_ARCHITECTURE has 16
        // bytes and its successor 20, and asking for the first with 20 gives E_INVALIDARG. The
        // result of `fill` is passed on as it is.
        return m_size == sizeof(Data) ? fill(*static_cast<Data*>(m_data), context...) : E_INVALIDARG;
    }

    // For a structure that has nothing to read.
    template <class Data>
    HRESULT Report(const Data& answer) const {
        // The type of the answer decides the size expected, so each case must build the structure
        // that belongs to its feature.
        if (m_size != sizeof(Data))
            return E_INVALIDARG;
        *static_cast<Data*>(m_data) = answer;
        return S_OK;
    }

private:
    void* m_data;
    UINT m_size;
};

HRESULT FormatSupport(D3D12_FEATURE_DATA_FORMAT_SUPPORT& data) {
    FormatSupportMasks masks = FormatSupportOf(data.Format);
    // Buffers without a typed format are described with UNKNOWN, so the first mask is replaced by
    // buffer support alone. The second mask stays as it was looked up. An unsupported format is no
    // failure here: the masks tell, and the result is S_OK.
    if (data.Format == DXGI_FORMAT_UNKNOWN)
        masks.support1 = D3D12_FORMAT_SUPPORT1_BUFFER;
    data.Support1 = static_cast<D3D12_FORMAT_SUPPORT1>(masks.support1);
    data.Support2 = static_cast<D3D12_FORMAT_SUPPORT2>(masks.support2);
    return S_OK;
}

// Every format holds one sample, and those that the GPU renders or loads with several hold more.
bool HoldsSamples(DXGI_FORMAT format, UINT count) {
    // The count of 1 is tested first, so UNKNOWN passes with one sample and fails with more. A
    // count of 0 must be kept out by the caller.
    return count == 1 || (format != DXGI_FORMAT_UNKNOWN && dxgi_info[format].Has(FormatFlagMultisample));
}

HRESULT MultisampleQualityLevels(D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS& data, const D3D12Device& device) {
    // Cleared before the checks, so that a program which ignores the failure code still reads "not
    // supported".
    data.NumQualityLevels = 0;
    // Formats after B4G4R4A4_UNORM fail before the format table is indexed. The cast makes a
    // negative value a very large one, so a single comparison covers both ends.
    if (data.SampleCount == 0 || static_cast<UINT>(data.Format) > DXGI_FORMAT_B4G4R4A4_UNORM)
        return E_FAIL;
    // A format that cannot hold several samples is not an error: the call succeeds with 0 levels,
    // which is how Direct3D 12 says that a combination is unsupported. Otherwise the device
    // decides by the count alone.
    if (HoldsSamples(data.Format, data.SampleCount))
        data.NumQualityLevels = device.supportSampleCount(data.SampleCount);
    return S_OK;
}

HRESULT FormatInfo(D3D12_FEATURE_DATA_FORMAT_INFO& data) {
    data.PlaneCount = 0;
    // UNKNOWN is answered ahead of the table, as buffers have one plane. For an unsupported format
    // the count stays at the 0 set above and the call fails.
    if (data.Format == DXGI_FORMAT_UNKNOWN)
        data.PlaneCount = 1;
    else if (dxgi_info[data.Format].IsSupported())
        data.PlaneCount = static_cast<UINT8>(dxgi_info[data.Format].PlaneCount());
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT PlacedResourceSupport(D3D12_FEATURE_DATA_PLACED_RESOURCE_SUPPORT_INFO& data) {
    data.Supported = dxgi_info[data.Format].IsSupported();
    return S_OK;
}

// The GPU is tile based and shares memory with the CPU, but programs behave best when told of a discrete one.
HRESULT Architecture(D3D12_FEATURE_DATA_ARCHITECTURE& data) {
    if (data.NodeIndex != 0)
        return E_INVALIDARG;
    // Clears TileBasedRenderer, UMA and CacheCoherentUMA to FALSE, which together describe a
    // discrete GPU. The node index is already 0 at this point, so clearing it loses nothing.
    data = {};
    return S_OK;
}

// For the structures whose every answer is "none", whichever node is asked for.
template <class Data>
HRESULT NothingForNode(Data& data) {
    // The old index is read before the assignment takes place, so it survives while all other
    // members become zero. For the list of session types this also sets the count to 0 and the
    // pointer to null. The index is not checked: a query for node 5 succeeds with the same answer.
    data = {.NodeIndex = data.NodeIndex};
    return S_OK;
}

HRESULT FeatureLevels(D3D12_FEATURE_DATA_FEATURE_LEVELS& data) {
    // The maximum of an empty range is undefined, so an empty list has to be refused before it is
    // taken.
    if (data.NumFeatureLevels == 0 || !data.pFeatureLevelsRequested)
        return E_INVALIDARG;
    // The highest level asked for is granted without a cap of our own: a list of 11_0 and 12_1
    // gives 12_1. The order of the list does not matter.
    data.MaxSupportedFeatureLevel = std::ranges::max(std::span(data.pFeatureLevelsRequested, data.NumFeatureLevels));
    return S_OK;
}

HRESULT ShaderModel(D3D12_FEATURE_DATA_SHADER_MODEL& data) {
    // Programs ask with the highest model they know and try a lower one when the call fails, so
    // values outside the known range must fail and not be clamped.
    if (data.HighestShaderModel < D3D_SHADER_MODEL_5_1 || data.HighestShaderModel > D3D_SHADER_MODEL_6_9)
        return E_INVALIDARG;
    // The answer is never higher than the question: 6_9 becomes 6_8, while 6_0 stays 6_0.
    data.HighestShaderModel = std::min(data.HighestShaderModel, D3D_SHADER_MODEL_6_8);
    return S_OK;
}

HRESULT RootSignatureVersion(D3D12_FEATURE_DATA_ROOT_SIGNATURE& data) {
    // The version asked for is left in place as the answer, so 1_0 gives 1_0 and 1_1 gives 1_1.
    // Any other version is refused, after which a program can ask again with an older one.
    const bool known =
        data.HighestVersion == D3D_ROOT_SIGNATURE_VERSION_1_0 || data.HighestVersion == D3D_ROOT_SIGNATURE_VERSION_1_1;
    return known ? S_OK : E_INVALIDARG;
}

HRESULT QueuePriority(D3D12_FEATURE_DATA_COMMAND_QUEUE_PRIORITY& data) {
    // Holds for every list type and priority, neither of which is looked at.
    data.PriorityForTypeIsSupported = TRUE;
    return S_OK;
}

HRESULT QueryMetaCommand(D3D12_FEATURE_DATA_QUERY_META_COMMAND& data) {
    // The output members are emptied before the refusal, so that a caller which ignores the result
    // finds no data to read.
    data.pQueryOutputData = nullptr;
    data.QueryOutputDataSizeInBytes = 0;
    return E_INVALIDARG;
}

D3D12_FEATURE_DATA_D3D12_OPTIONS BaseOptions() {
    // A function and not a constant, because tiledSupport gets its value only while the device is
    // made. Members that are not named here are zero, which means FALSE or the lowest tier, so a
    // capability must be listed to be reported.
    return {.DoublePrecisionFloatShaderOps = VLMDevice::ReportFP64Support,
            .OutputMergerLogicOp = TRUE,
            .MinPrecisionSupport = D3D12_SHADER_MIN_PRECISION_SUPPORT_16_BIT,
            .TiledResourcesTier = static_cast<D3D12_TILED_RESOURCES_TIER>(D3D12Device::tiledSupport),
            .ResourceBindingTier = D3D12_RESOURCE_BINDING_TIER_3,
            .PSSpecifiedStencilRefSupported = TRUE,
            .TypedUAVLoadAdditionalFormats = TRUE,
            .ROVsSupported = TRUE,
            .MaxGPUVirtualAddressBitsPerResource = kVirtualAddressBits,
            .VPAndRTArrayIndexFromAnyShaderFeedingRasterizerSupportedWithoutGSEmulation = TRUE,
            .ResourceHeapTier = D3D12_RESOURCE_HEAP_TIER_2};
}

} // namespace

HRESULT D3D12Device::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) {
    if (!data)
        return E_INVALIDARG;

    const FeatureQuery query(data, size);
    // The value comes from the program and may lie outside the enumeration, so it is switched on
    // as a plain number. What matches no case drops out of the switch to the log line at the end.
    switch (static_cast<UINT>(feature)) {
    case D3D12_FEATURE_ARCHITECTURE: return query.Answer(Architecture);
    // Unlike the older structure above, this one accepts any node index and hands it back.
    case D3D12_FEATURE_ARCHITECTURE1: return query.Answer(NothingForNode<D3D12_FEATURE_DATA_ARCHITECTURE1>);
    case D3D12_FEATURE_FEATURE_LEVELS: return query.Answer(FeatureLevels);
    case D3D12_FEATURE_FORMAT_SUPPORT: return query.Answer(FormatSupport);
    case D3D12_FEATURE_FORMAT_INFO: return query.Answer(FormatInfo);
    case D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS: return query.Answer(MultisampleQualityLevels, *this);
    case D3D12_FEATURE_PLACED_RESOURCE_SUPPORT_INFO: return query.Answer(PlacedResourceSupport);
    case D3D12_FEATURE_SHADER_MODEL: return query.Answer(ShaderModel);
    case D3D12_FEATURE_ROOT_SIGNATURE: return query.Answer(RootSignatureVersion);
    case D3D12_FEATURE_COMMAND_QUEUE_PRIORITY: return query.Answer(QueuePriority);
    case D3D12_FEATURE_QUERY_META_COMMAND: return query.Answer(QueryMetaCommand);
    case D3D12_FEATURE_PROTECTED_RESOURCE_SESSION_SUPPORT:
        return query.Answer(NothingForNode<D3D12_FEATURE_DATA_PROTECTED_RESOURCE_SESSION_SUPPORT>);
    case D3D12_FEATURE_PROTECTED_RESOURCE_SESSION_TYPE_COUNT:
        return query.Answer(NothingForNode<D3D12_FEATURE_DATA_PROTECTED_RESOURCE_SESSION_TYPE_COUNT>);
    case D3D12_FEATURE_PROTECTED_RESOURCE_SESSION_TYPES:
        return query.Answer(NothingForNode<D3D12_FEATURE_DATA_PROTECTED_RESOURCE_SESSION_TYPES>);

    case D3D12_FEATURE_GPU_VIRTUAL_ADDRESS_SUPPORT:
        return query.Report(D3D12_FEATURE_DATA_GPU_VIRTUAL_ADDRESS_SUPPORT{kVirtualAddressBits, kVirtualAddressBits});
    case D3D12_FEATURE_SHADER_CACHE:
        return query.Report(D3D12_FEATURE_DATA_SHADER_CACHE{
            D3D12_SHADER_CACHE_SUPPORT_LIBRARY | D3D12_SHADER_CACHE_SUPPORT_AUTOMATIC_INPROC_CACHE |
            D3D12_SHADER_CACHE_SUPPORT_AUTOMATIC_DISK_CACHE | D3D12_SHADER_CACHE_SUPPORT_DRIVER_MANAGED_CACHE});
    case D3D12_FEATURE_EXISTING_HEAPS: return query.Report(D3D12_FEATURE_DATA_EXISTING_HEAPS{});
    case D3D12_FEATURE_PREDICATION: return query.Report(D3D12_FEATURE_DATA_PREDICATION{.Supported = TRUE});
    case D3D12_FEATURE_HARDWARE_COPY: return query.Report(D3D12_FEATURE_DATA_HARDWARE_COPY{});

    case D3D12_FEATURE_D3D12_OPTIONS: return query.Report(BaseOptions());
    case D3D12_FEATURE_D3D12_OPTIONS1:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS1{.WaveOps = TRUE,
                                                              .WaveLaneCountMin = kWaveLaneCount,
                                                              .WaveLaneCountMax = kWaveLaneCount,
                                                              .TotalLaneCount = 1024,
                                                              .ExpandedComputeResourceStates = TRUE,
                                                              .Int64ShaderOps = TRUE});
    case D3D12_FEATURE_D3D12_OPTIONS2:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS2{.DepthBoundsTestSupported = TRUE,
                                                              .ProgrammableSamplePositionsTier =
                                                                  D3D12_PROGRAMMABLE_SAMPLE_POSITIONS_TIER_1});
    case D3D12_FEATURE_D3D12_OPTIONS3:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS3{.CastingFullyTypedFormatSupported = TRUE,
                                                              .WriteBufferImmediateSupportFlags =
                                                                  D3D12_COMMAND_LIST_SUPPORT_FLAG_DIRECT |
                                                                  D3D12_COMMAND_LIST_SUPPORT_FLAG_COMPUTE |
                                                                  D3D12_COMMAND_LIST_SUPPORT_FLAG_COPY,
                                                              .ViewInstancingTier = D3D12_VIEW_INSTANCING_TIER_2,
                                                              .BarycentricsSupported = TRUE});
    case D3D12_FEATURE_D3D12_OPTIONS4:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS4{
            .MSAA64KBAlignedTextureSupported = TRUE,
            .SharedResourceCompatibilityTier = D3D12_SHARED_RESOURCE_COMPATIBILITY_TIER_2,
            .Native16BitShaderOpsSupported = VLMDetectApplication().Has(AppFlag::Native16BitShaderOps)});
    // The raytracing tier follows DXREnabled, which the device settles once, so the answer stays
    // the same for the whole run.
    case D3D12_FEATURE_D3D12_OPTIONS5:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS5{
            .RenderPassesTier = D3D12_RENDER_PASS_TIER_2,
            .RaytracingTier = DXREnabled ? D3D12_RAYTRACING_TIER_1_1 : D3D12_RAYTRACING_TIER_NOT_SUPPORTED});
    case D3D12_FEATURE_D3D12_OPTIONS6:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS6{.BackgroundProcessingSupported = TRUE});
    case D3D12_FEATURE_D3D12_OPTIONS7:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS7{.MeshShaderTier = D3D12_MESH_SHADER_TIER_1});
    // An empty structure still matters: the query succeeds and says no to each capability. Without
    // the case it would be logged and fail, which a program could take for an outdated runtime.
    // The same goes for the other empty ones.
    case D3D12_FEATURE_D3D12_OPTIONS8: return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS8{});
    case D3D12_FEATURE_D3D12_OPTIONS9:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS9{.MeshShaderPipelineStatsSupported = TRUE,
                                                              .MeshShaderSupportsFullRangeRenderTargetArrayIndex = TRUE,
                                                              .AtomicInt64OnTypedResourceSupported = TRUE,
                                                              .AtomicInt64OnGroupSharedSupported = TRUE});
    case D3D12_FEATURE_D3D12_OPTIONS10: return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS10{});
    case D3D12_FEATURE_D3D12_OPTIONS11:
        // The switch fills the first member by position, and the remaining members become zero.
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS11{AtomicInt64OnDescriptorHeapResourceSupported});
    case D3D12_FEATURE_D3D12_OPTIONS12:
        // UNKNOWN has to be spelled out, since its value is -1 and a member left at zero would
        // claim a definite FALSE.
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS12{.MSPrimitivesPipelineStatisticIncludesCulledPrimitives =
                                                                   D3D12_TRI_STATE_UNKNOWN,
                                                               .EnhancedBarriersSupported = TRUE});
    case D3D12_FEATURE_D3D12_OPTIONS13:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS13{.UnrestrictedBufferTextureCopyPitchSupported = TRUE,
                                                               .UnrestrictedVertexElementAlignmentSupported = TRUE});
    case D3D12_FEATURE_D3D12_OPTIONS14: return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS14{});
    case D3D12_FEATURE_D3D12_OPTIONS15: return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS15{});
    case D3D12_FEATURE_D3D12_OPTIONS16:
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS16{.GPUUploadHeapSupported = TRUE});
    case D3D12_FEATURE_D3D12_OPTIONS17: return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS17{});
    case D3D12_FEATURE_D3D12_OPTIONS18: return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS18{});
    case D3D12_FEATURE_D3D12_OPTIONS19:
        // Both sampler limits are the same, so a program need not leave room in its heap for
        // static samplers.
        return query.Report(
            D3D12_FEATURE_DATA_D3D12_OPTIONS19{.PointSamplingAddressesNeverRoundUp = TRUE,
                                               .MaxSamplerDescriptorHeapSize = kMaxSamplerHeapSize,
                                               .MaxSamplerDescriptorHeapSizeWithStaticSamplers = kMaxSamplerHeapSize,
                                               .MaxViewDescriptorHeapSize = kMaxViewHeapSize});
    case D3D12_FEATURE_D3D12_OPTIONS20: return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS20{});
    case D3D12_FEATURE_D3D12_OPTIONS21:
        // The work graph tier comes from a compile-time switch that is false, so NOT_SUPPORTED is
        // the answer given.
        return query.Report(D3D12_FEATURE_DATA_D3D12_OPTIONS21{
            .WorkGraphsTier = WorkGraphsEnabled ? D3D12_WORK_GRAPHS_TIER_1_0 : D3D12_WORK_GRAPHS_TIER_NOT_SUPPORTED,
            .ExecuteIndirectTier = D3D12_EXECUTE_INDIRECT_TIER_1_0,
            .SampleCmpGradientAndBiasSupported = TRUE,
            .ExtendedCommandInfoSupported = TRUE});
    }
    // Reached only by features without a case, as each case returns. The number is logged so that
    // a new query shows up by its value, and the caller's buffer is left as it was.
    VLM_UNSUPPORTED("CheckFeatureSupport, unhandled support query %d", static_cast<int>(feature));
    return E_INVALIDARG;
}
