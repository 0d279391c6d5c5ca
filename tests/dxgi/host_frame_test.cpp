/*
 * Checks how captured frames are read back, pixel by pixel in red, green, blue, alpha order and as
 * a PNG file on disk.
 */
#include "host/frame.h"

#include "support/process.h"

#include <gmock/gmock.h>
#include <png.h>

#include <span>

namespace {

using testing::ElementsAre;

// The bytes are copied into the frame, since the parameter they come from is gone once this
// returns.
HostFrame FrameOf(ZRLPixelFormat format, uint32_t width, uint32_t height, std::vector<uint8_t> bytes) {
    const auto view = std::as_bytes(std::span(bytes));
    return {.width = width, .height = height, .format = format, .bytes{view.begin(), view.end()}};
}

TEST(HostFrames, PixelsAreWhatAMonitorWouldShow) {
    using enum ZRLPixelFormat;
    // Stored as blue 1, green 2, red 130, alpha 4, and read as 130, 2, 1, 4. Half floats below go
    // through the sRGB curve: 0.25 becomes about 0.537, and 0.537 × 255 rounds to 137, while 2 is
    // clamped to 255.
    EXPECT_THAT(FrameOf(BGRA8Unorm, 1, 1, {1, 2, 130, 4}).Pixel(0, 0), ElementsAre(130, 2, 1, 4));
    EXPECT_THAT(FrameOf(BGRA8Unorm_sRGB, 1, 1, {1, 2, 130, 4}).Pixel(0, 0), ElementsAre(130, 2, 1, 4));
    // Linear 0.25, 2, 0 and 1.
    EXPECT_THAT(FrameOf(RGBA16Float, 1, 1, {0, 0x34, 0, 0x40, 0, 0, 0, 0x3C}).Pixel(0, 0),
                ElementsAre(137, 255, 0, 255));
}

TEST(HostFrames, AreSavedAsPNG) {
    const HostFrame frame = FrameOf(ZRLPixelFormat::BGRA8Unorm, 1, 2, {1, 2, 3, 0, 4, 5, 6, 255});
    const std::string path = TestDirectory() / "frame.png";
    ASSERT_TRUE(frame.SavePNG(path));
    EXPECT_FALSE(frame.SavePNG(TestDirectory() / "missing" / "frame.png"));

    png_image image{.version = PNG_IMAGE_VERSION};
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    ASSERT_EQ(image.height, 2u);
    // Two pixels of three bytes each make 6: alpha, 0 in one pixel and 255 in the other, is not in
    // the file.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_THAT(pixels, ElementsAre(3, 2, 1, 6, 5, 4));
}

} // namespace
