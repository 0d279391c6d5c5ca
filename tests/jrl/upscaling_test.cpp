#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "jrl_fixture.h"

namespace {

using Upscaling = JRLTest;

// The copy of the real frame binds compute slots of its own between the list's dispatches; a later dispatch that
// binds what it bound before must still get it.
TEST_F(Upscaling, AFrameInterpolationLeavesTheListsLaterDispatchesTheirBindings) {
    const Ref<JROFrameInterpolator> interpolator =
        context->newFrameInterpolator({.outputWidth = kSize, .outputHeight = kSize});
    ASSERT_NE(interpolator, nullptr);
    const auto texture = [&](ZRLPixelFormat format) { return Ref<ZRLTexture>(Keep(NewTexture(format, kSize, kSize))); };
    JROFrameInterpolatorEncodeDescriptor frame(texture(ZRLPixelFormat::RGBA32Float), texture(ZRLPixelFormat::R32Float),
                                               texture(ZRLPixelFormat::RG32Float), texture(ZRLPixelFormat::RGBA32Float),
                                               texture(ZRLPixelFormat::RGBA32Float));
    frame.contentWidth = frame.contentHeight = kSize;

    ZRLBuffer *const counted = Buffer(kPixels), *const first = Buffer(Values(kPixels, 1)),
                     *const second = Buffer(Values(kPixels, 7));
    Increment(counted, first);
    ASSERT_TRUE(list->frameInterpolate(interpolator.Get(), frame));
    list->resourceBarrier({scope::kUnorderedAccess, scope::kUnorderedAccess}, counted);
    Increment(counted, second);
    Submit();
    EXPECT_EQ(ValuesOf<uint32_t>(ReadBuffer(*counted)), Values(kPixels, 8));
}

} // namespace
