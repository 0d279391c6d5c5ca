/*
 * Converts a captured frame to 8-bit colour for inspection. SavePNG calls Pixel for each position,
 * row by row, and hands libpng the result without alpha.
 */
#include "host/frame.h"

#include "reference/gpu/texel.h"

#include <png.h>

HostFrame::RGBA8 HostFrame::Pixel(uint32_t x, uint32_t y) const {
    using namespace reference;
    const TexelLayout& layout = LayoutOf(format);
    // Decoding these kinds yields linear light, which must be encoded as sRGB again; other values
    // pass through unchanged.
    const bool decodesToLinear = layout.kind == NumberKind::Srgb || layout.kind == NumberKind::Float;
    // Rows are tightly packed: at width 4 with 4-byte texels, x 1 and y 2 start at byte 36.
    // Widening y first avoids 32-bit overflow.
    const Texel texel = DecodeTexel(layout, &bytes.at((size_t{y} * width + x) * layout.bytes));
    RGBA8 pixel;
    EncodeTexel(decodesToLinear ? ZRLPixelFormat::RGBA8Unorm_sRGB : ZRLPixelFormat::RGBA8Unorm, texel, pixel.data());
    return pixel;
}

bool HostFrame::SavePNG(const std::string& path) const {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const RGBA8 pixel = Pixel(x, y);
            rgb.insert(rgb.end(), pixel.begin(), pixel.end() - 1);
        }
    }
    png_image image{.version = PNG_IMAGE_VERSION, .width = width, .height = height, .format = PNG_FORMAT_RGB};
    return png_image_write_to_file(&image, path.c_str(), /*convert_to_8bit=*/0, rgb.data(), /*row_stride=*/0, nullptr);
}
