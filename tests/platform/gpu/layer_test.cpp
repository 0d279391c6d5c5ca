#include "gpu_test.h"
#include "reference/display/layer.h"

namespace {

using Layers = GpuTest;

uint64_t LiveTextures() {
    return CountGpuObjects().textures;
}

TEST_F(Layers, KeepOnlyDrawablesOfTheCurrentSizeAndFormat) {
    const auto layer = MakeRef<reference::Layer>(device.Get());
    layer->setDrawableSize(8, 8);
    const uint64_t before = LiveTextures();
    {
        const Ref<LYZirelDrawable> first = layer->nextDrawable(), second = layer->nextDrawable();
        ASSERT_TRUE(first && second);
    }
    EXPECT_EQ(LiveTextures(), before + 2) << "a drawable's texture is kept for the next";

    // Both ways of changing what a drawable is give back the memory of the free ones at once.
    layer->setDrawableSize(4, 4);
    EXPECT_EQ(LiveTextures(), before);
    layer->nextDrawable();
    EXPECT_EQ(LiveTextures(), before + 1);
    layer->setPixelFormat(ZRLPixelFormat::RGBA16Float);
    EXPECT_EQ(LiveTextures(), before);

    // One that was out across a resize comes back to be dropped, and the layer goes on with the new size.
    Ref<LYZirelDrawable> old = layer->nextDrawable();
    layer->setDrawableSize(2, 2);
    const Ref<LYZirelDrawable> current = layer->nextDrawable();
    ASSERT_EQ(LiveTextures(), before + 2);
    old = nullptr;
    EXPECT_EQ(LiveTextures(), before + 1);
    EXPECT_EQ(current->texture()->width(), 2u);
    EXPECT_EQ(current->texture()->pixelFormat(), ZRLPixelFormat::RGBA16Float);
}

} // namespace
