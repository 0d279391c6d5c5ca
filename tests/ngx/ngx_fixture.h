#pragma once

// Features as a program uses them: blocks made and filled through the exports, features created and evaluated on a
// list, and textures of four-float texels whose pixels are read back.

#include "d3d12/d3d12_fixture.h"
#include "reference/fx/control.h"
#include "vendor/ngx/entry_points.h"

#include <functional>

using Texel = std::array<float, 4>;
using Image = std::vector<Texel>;

// A block that the program owns.
class NgxBlock {
public:
    NgxBlock() { EXPECT_EQ(NVSDK_NGX_D3D12_AllocateParameters(&m_block), NVSDK_NGX_Result_Success); }
    ~NgxBlock() { NVSDK_NGX_D3D12_DestroyParameters(m_block); }
    NgxBlock(const NgxBlock&) = delete;

    NVSDK_NGX_Parameter* operator->() const { return m_block; }
    NVSDK_NGX_Parameter* Get() const { return m_block; }

private:
    NVSDK_NGX_Parameter* m_block = nullptr;
};

// A texel of value `base + x + y / 8` in every colour channel, and alpha 1: each pixel tells where it came from.
inline Texel PatternAt(uint32_t x, uint32_t y, float base = 0) {
    const float value = base + float(x) + float(y) / 8;
    return {value, value, value, 1};
}

inline Image Pattern(uint32_t width, uint32_t height, float base = 0) {
    Image image;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            image.push_back(PatternAt(x, y, base));
    }
    return image;
}

// A square image whose texels `at` gives, from their place and the image's size.
template <class At>
Image Drawn(UINT size, At at) {
    Image image;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x)
            image.push_back(at(x, y, size));
    }
    return image;
}

inline Image Filled(uint32_t width, uint32_t height, Texel value) {
    return Image(size_t{width} * height, value);
}

// A square image with its rows and columns exchanged.
inline Image Transposed(const Image& image, UINT size) {
    Image transposed(image.size());
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x)
            transposed[x * size + y] = image[y * size + x];
    }
    return transposed;
}

// The texel-by-texel mean of two images of one size, as a history of equal weight makes it.
inline Image Mean(const Image& a, const Image& b) {
    Image mean(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t channel = 0; channel < 4; ++channel)
            mean[i][channel] = (a[i][channel] + b[i][channel]) / 2;
    }
    return mean;
}

// `image` placed at (x, y) in a larger one of `width` × `height`, around which lies `around`; its edge cuts the image.
inline Image Placed(const Image& image, UINT imageWidth, UINT width, UINT height, uint32_t x, uint32_t y,
                    Texel around) {
    Image placed = Filled(width, height, around);
    for (size_t i = 0; i < image.size(); ++i) {
        const size_t column = x + i % imageWidth, row = y + i / imageWidth;
        if (column < width && row < height)
            placed[row * width + column] = image[i];
    }
    return placed;
}

class NgxTest : public D3D12Test {
protected:
    static constexpr DXGI_FORMAT kColorFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;

    AppRef<ID3D12Resource> CreateTexture(UINT width, UINT height, const Image& contents,
                                         DXGI_FORMAT format = kColorFormat) {
        AppRef<ID3D12Resource> texture =
            CreateResource(Texture2DDesc(format, width, height, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS));
        if (!contents.empty())
            Upload(texture.Get(), contents);
        return texture;
    }

    // A square texture of `channels` floats a texel, each the first of the image's texel.
    AppRef<ID3D12Resource> CreateSquareTexture(DXGI_FORMAT format, UINT channels, UINT size, const Image& image) {
        AppRef<ID3D12Resource> texture =
            CreateResource(Texture2DDesc(format, size, size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS));
        std::vector<float> floats;
        for (const Texel& texel : image)
            floats.insert(floats.end(), texel.begin(), texel.begin() + channels);
        Upload(texture.Get(), floats);
        return texture;
    }

    Image ReadImage(ID3D12Resource* texture) { return ReadBack<Texel>(texture); }

    // How many effects the framework has made, once the device has made what it makes of them for itself.
    uint64_t EffectsMade() {
        Device();
        return reference::CountEffects().made;
    }

    // A feature of the list, or null.
    NVSDK_NGX_Handle* CreateFeature(uint32_t feature, const NgxBlock& block) {
        NVSDK_NGX_Handle* handle = nullptr;
        const NVSDK_NGX_Result result = NVSDK_NGX_D3D12_CreateFeature(List(), feature, block.Get(), &handle);
        EXPECT_EQ(result == NVSDK_NGX_Result_Success, handle != nullptr);
        return handle;
    }

    NVSDK_NGX_Result Evaluate(NVSDK_NGX_Handle* feature, const NgxBlock& block,
                              ID3D12GraphicsCommandList* list = nullptr) {
        return NVSDK_NGX_D3D12_EvaluateFeature(list ? list : List(), feature, block.Get(), nullptr);
    }

    // Evaluates `feature` on `list` and releases it, so that only the recording holds what the evaluation made.
    void RecordAndRelease(NVSDK_NGX_Handle* feature, const NgxBlock& block, const CommandList& list) {
        ASSERT_EQ(Evaluate(feature, block, list.Get()), NVSDK_NGX_Result_Success);
        NVSDK_NGX_D3D12_ReleaseFeature(feature);
    }

    // Hands a list that has already run to the queue again, and waits for it.
    void ExecuteAgain(const CommandList& list) {
        ID3D12CommandList* const lists[] = {list.Get()};
        Queue()->ExecuteCommandLists(1, lists);
        WaitForIdle();
    }

    // Runs `recorded` twice, with `cleared` put back into `output` in between: each run writes `expected` there.
    void ExpectEachRunWrites(const CommandList& recorded, ID3D12Resource* output, const Image& expected,
                             const Image& cleared) {
        Execute(recorded.Get());
        WaitForIdle();
        EXPECT_EQ(ReadImage(output), expected) << "the first run";
        Upload(output, cleared);
        ExecuteAgain(recorded);
        EXPECT_EQ(ReadImage(output), expected) << "the second run";
    }

    // `recorded` holds the one effect alive, that of a feature released since it was recorded. A recording that never
    // runs, of another feature from `create` evaluated with `block`, holds its own effect too; each lets go of its
    // effect when its allocator is reset.
    void ExpectRecordingsHoldTheirEffectsUntilReset(const CommandList& recorded,
                                                    const std::function<NVSDK_NGX_Handle*()>& create,
                                                    const NgxBlock& block) {
        CommandList unused = CreateList();
        ASSERT_NO_FATAL_FAILURE(RecordAndRelease(create(), block, unused));
        EXPECT_EQ(reference::CountEffects().alive, 2u);
        ASSERT_OK(unused->Close());
        ASSERT_OK(unused.allocator->Reset());
        EXPECT_EQ(reference::CountEffects().alive, 1u);
        ASSERT_OK(recorded.allocator->Reset());
        EXPECT_EQ(reference::CountEffects().alive, 0u);
    }
};

// Each scenario runs on the direct list, through both call roads. For a suite with a fixture of its own, derived from
// NgxTest.
#define INSTANTIATE_NGX_TEST_SUITE(Suite)                                                                              \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(D3D12Variant{false, false}, D3D12Variant{false, true}),          \
                             testing::PrintToStringParamName())

#define NGX_TEST_SUITE(Suite)                                                                                          \
    using Suite = NgxTest;                                                                                             \
    INSTANTIATE_NGX_TEST_SUITE(Suite)
