// What the device tells a program that it can do.

#include "boundary/log.h"
#include "core/format_table.h"
#include "d3d11/device.h"
#include "dxgi/format_support.h"

namespace {

// Reported both per resource and per process; 48 bits address 256 TiB.
constexpr UINT kAddressBits = 48;

// Direct3D 11 also tells of the levels that GenerateMips makes, which the GPU renders and filters, and of maps, which
// every format's staging textures take.
UINT FormatSupport(DXGI_FORMAT format) {
    // Zero stands for a format without support and stays zero: it gains neither of the bits added
    // below, so it does not appear as one that can only be mapped.
    UINT support = FormatSupportOf(format).support1;
    if (support != 0)
        support |= D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
    constexpr UINT kAutogenNeeds = UINT{D3D11_FORMAT_SUPPORT_RENDER_TARGET} | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    // Compared with the whole mask because both abilities are needed. A format that can be
    // rendered to but not sampled keeps one of the two bits and fails the test.
    if ((support & kAutogenNeeds) == kAutogenNeeds)
        support |= D3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
    return support;
}

// The program's structure, which may be too small.
class FeatureData {
public:
    // Borrows the program's memory, so an instance must not outlive the call that it serves.
    FeatureData(void* data, UINT size) : m_data(data), m_size(size) {}

    // Replaces the whole structure, input fields included, so it suits only features whose
    // structure asks nothing.
    template <class Structure>
    HRESULT Answer(const Structure& answer) const {
        return Amend<Structure>([&](Structure& structure) { structure = answer; });
    }

    // For a structure of which the program's own fields are read or kept.
    template <class Structure>
    HRESULT Amend(auto fill) const {
        // A larger size passes, and the bytes beyond the structure stay as they were. A smaller
        // one fails before anything is written: D3D11_FEATURE_DATA_FORMAT_SUPPORT takes 8 bytes,
        // so a size of 4 gives E_INVALIDARG.
        if (!m_data || m_size < sizeof(Structure))
            return E_INVALIDARG;
        fill(*static_cast<Structure*>(m_data));
        return S_OK;
    }

private:
    void* const m_data;
    const UINT m_size;
};

void FillOptions(D3D11_FEATURE_DATA_D3D11_OPTIONS& options) {
    // The right side is complete before the assignment, so MultisampleRTVWithForcedSampleCountOne
    // is read from the program's structure and put back unchanged. That is why this goes through
    // Amend. Fields not named, such as ExtendedResourceSharing, become FALSE.
    options = {.OutputMergerLogicOp = TRUE,
               .UAVOnlyRenderingForcedSampleCount = TRUE,
               .DiscardAPIsSeenByDriver = TRUE,
               .FlagsForUpdateAndCopySeenByDriver = TRUE,
               .ClearView = TRUE,
               .CopyWithOverlap = TRUE,
               .ConstantBufferPartialUpdate = TRUE,
               .ConstantBufferOffsetting = TRUE,
               .MapNoOverwriteOnDynamicConstantBuffer = TRUE,
               .MapNoOverwriteOnDynamicBufferSRV = TRUE,
               .MultisampleRTVWithForcedSampleCountOne = options.MultisampleRTVWithForcedSampleCountOne,
               .SAD4ShaderInstructions = TRUE};
}

} // namespace

// What an answer leaves out is FALSE, or the tier that means no support.
HRESULT D3D11Device::CheckFeatureSupport(D3D11_FEATURE feature, void* structure, UINT size) {
    // The structure type named in each case also sets the least size that the case accepts.
    const FeatureData data(structure, size);
    switch (feature) {
    case D3D11_FEATURE_THREADING:
        // Programs may take this as leave to create resources on several threads at once, so the
        // creating methods have to stay free of races.
        return data.Answer(D3D11_FEATURE_DATA_THREADING{.DriverConcurrentCreates = TRUE, .DriverCommandLists = TRUE});
    case D3D11_FEATURE_DOUBLES: return data.Answer(D3D11_FEATURE_DATA_DOUBLES{ReportFP64Support});
    case D3D11_FEATURE_FORMAT_SUPPORT:
        // InFormat is the program's question and has to survive, so only the output field is
        // written.
        return data.Amend<D3D11_FEATURE_DATA_FORMAT_SUPPORT>(
            [](auto& format) { format.OutFormatSupport = FormatSupport(format.InFormat); });
    case D3D11_FEATURE_FORMAT_SUPPORT2:
        return data.Amend<D3D11_FEATURE_DATA_FORMAT_SUPPORT2>(
            [](auto& format) { format.OutFormatSupport2 = FormatSupportOf(format.InFormat).support2; });
    case D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS: return data.Answer(D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS{TRUE});
    case D3D11_FEATURE_D3D11_OPTIONS: return data.Amend<D3D11_FEATURE_DATA_D3D11_OPTIONS>(FillOptions);
    // The empty answer says that the GPU is not a tile-based deferred renderer.
    case D3D11_FEATURE_ARCHITECTURE_INFO: return data.Answer(D3D11_FEATURE_DATA_ARCHITECTURE_INFO{});
    case D3D11_FEATURE_D3D9_OPTIONS: return data.Answer(D3D11_FEATURE_DATA_D3D9_OPTIONS{TRUE});
    // The first value is for pixel shaders, the second for all other stages; both offer 16 bits
    // and not 10.
    case D3D11_FEATURE_SHADER_MIN_PRECISION_SUPPORT:
        return data.Answer(D3D11_FEATURE_DATA_SHADER_MIN_PRECISION_SUPPORT{D3D11_SHADER_MIN_PRECISION_16_BIT,
                                                                           D3D11_SHADER_MIN_PRECISION_16_BIT});
    case D3D11_FEATURE_D3D9_SHADOW_SUPPORT: return data.Answer(D3D11_FEATURE_DATA_D3D9_SHADOW_SUPPORT{TRUE});
    // TiledResourcesTier is left out, which reports tiled resources as not supported.
    case D3D11_FEATURE_D3D11_OPTIONS1:
        return data.Answer(D3D11_FEATURE_DATA_D3D11_OPTIONS1{.MinMaxFiltering = SupportFamily10,
                                                             .ClearViewAlsoSupportsDepthOnlyFormats = TRUE});
    case D3D11_FEATURE_D3D9_SIMPLE_INSTANCING_SUPPORT:
        return data.Answer(D3D11_FEATURE_DATA_D3D9_SIMPLE_INSTANCING_SUPPORT{TRUE});
    case D3D11_FEATURE_MARKER_SUPPORT: return data.Answer(D3D11_FEATURE_DATA_MARKER_SUPPORT{});
    case D3D11_FEATURE_D3D9_OPTIONS1: return data.Answer(D3D11_FEATURE_DATA_D3D9_OPTIONS1{TRUE, TRUE, TRUE, TRUE});
    // Conservative rasterization, tiled resources, mapping of default textures and unified memory
    // are left out and so are denied.
    case D3D11_FEATURE_D3D11_OPTIONS2:
        return data.Answer(D3D11_FEATURE_DATA_D3D11_OPTIONS2{.PSSpecifiedStencilRefSupported = TRUE,
                                                             .TypedUAVLoadAdditionalFormats = TRUE,
                                                             .ROVsSupported = TRUE,
                                                             .StandardSwizzle = TRUE});
    // The one field says that any shader stage feeding the rasterizer may choose the viewport and
    // the render target slice.
    case D3D11_FEATURE_D3D11_OPTIONS3: return data.Answer(D3D11_FEATURE_DATA_D3D11_OPTIONS3{TRUE});
    case D3D11_FEATURE_GPU_VIRTUAL_ADDRESS_SUPPORT:
        return data.Answer(D3D11_FEATURE_DATA_GPU_VIRTUAL_ADDRESS_SUPPORT{kAddressBits, kAddressBits});
    case D3D11_FEATURE_D3D11_OPTIONS4: return data.Answer(D3D11_FEATURE_DATA_D3D11_OPTIONS4{});
    case D3D11_FEATURE_SHADER_CACHE: return data.Answer(D3D11_FEATURE_DATA_SHADER_CACHE{});
    case D3D11_FEATURE_D3D11_OPTIONS5: return data.Answer(D3D11_FEATURE_DATA_D3D11_OPTIONS5{});
    // A feature without a case fails whatever the size, and the structure is left untouched.
    default: return E_INVALIDARG;
    }
}

HRESULT D3D11Device::CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
    if (!support)
        return E_INVALIDARG;
    *support = FormatSupport(format);
    return S_OK;
}

HRESULT D3D11Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) {
    return CheckMultisampleQualityLevels1(format, sampleCount, 0, levels);
}

HRESULT D3D11Device::CheckMultisampleQualityLevels1(DXGI_FORMAT format, UINT sampleCount, UINT flags, UINT* levels) {
    if (!levels)
        return E_INVALIDARG;
    *levels = 0;
    if (flags != 0)
        VLM_UNSUPPORTED("D3D11Device::CheckMultisampleQualityLevels1");
    // By now *levels is 0, so the failures from here on leave a defined value. The format is
    // tested first: an unknown format with 0 samples gives E_INVALIDARG and not E_FAIL.
    if (format == DXGI_FORMAT_UNKNOWN)
        return E_INVALIDARG;
    if (sampleCount == 0)
        return E_FAIL;

    // The truth value becomes a count of 1 or 0, so a usable combination has a single quality
    // level, number 0. A sample count that supportSampleCount turns down gives 0 levels and still
    // S_OK.
    const DXGIInfo& info = dxgi_info[format];
    *levels = supportSampleCount(sampleCount) && info.IsSupported() && info.Has(FormatFlagMultisample);
    return S_OK;
}
