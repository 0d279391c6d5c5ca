#include "core/core_fixture.h"
#include "core/format_table.h"
#include "reference/gpu/texel.h"
#include "support/vertex_input.h"

#include <set>

// The GPU vertex format of each row reads an element as Direct3D does, or the row has none: then the stage-in function
// that the converter makes from the element's DXGI format unpacks it.
TEST(VertexFormatTest, EachRowReadsElementsAsDirect3DOrHasNoVertexFormat) {
    DXGIInitFormatTable(*ZRLCreateSystemDefaultDevice());
    // No GPU vertex format gives the four unsigned integers of 10:10:10:2.
    const std::set<DXGI_FORMAT> withoutVertexFormat = {DXGI_FORMAT_R10G10B10A2_UINT};
    std::set<DXGI_FORMAT> elementFormats;
    for (const vertex_input::FormatRow& row : vertex_input::FormatRows()) {
        elementFormats.insert(row.format);
        const ZRLVertexFormat vertexFormat = dxgi_info[row.format].vertexFormat;
        if (withoutVertexFormat.contains(row.format)) {
            EXPECT_EQ(vertexFormat, ZRLVertexFormat::Invalid) << row.name;
            continue;
        }
        ASSERT_NE(vertexFormat, ZRLVertexFormat::Invalid) << row.name;
        const reference::Texel texel = reference::DecodeTexel(reference::LayoutOf(vertexFormat), row.bytes.data());
        EXPECT_TRUE(vertex_input::SawComponents(row, texel.bits)) << "as the GPU fetches it";
    }

    // Formats that no element may have have no vertex format, but for two that the GPU can fetch although Direct3D
    // does not take them for elements.
    const std::set<DXGI_FORMAT> fetchedAnyway = {DXGI_FORMAT_A8_UNORM, DXGI_FORMAT_R9G9B9E5_SHAREDEXP};
    for (uint32_t format = 0; format < 192; ++format) {
        if (!elementFormats.contains(DXGI_FORMAT(format)) && !fetchedAnyway.contains(DXGI_FORMAT(format))) {
            EXPECT_EQ(dxgi_info[format].vertexFormat, ZRLVertexFormat::Invalid) << format;
        }
    }
}
