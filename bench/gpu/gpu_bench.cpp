/*
 * Times a large blended, textured interface frame on the reference GPU, and measures how much of a
 * big heap becomes resident when nothing writes to it. InterfaceFrame prepares its quads, texture
 * and pipeline in the constructor, so a timed Render holds only the encoding, the commit and the
 * wait for the GPU. Each benchmark runs one iteration and hands its figure to ReportRatio.
 */
#include "reference/gpu/control.h"
#include "reference/gpu/shader.h"
#include "support/floor.h"

namespace {

using namespace reference;

constexpr uint64_t kWidth = 1280, kHeight = 720, kAtlasSize = 256;

struct Vertex {
    Float2 position, uv;
    Float4 color;
};

// A backdrop, six translucent windows and five thousand glyphs: about 2.4 million blended, textured fragments.
class InterfaceFrame {
public:
    InterfaceFrame() {
        AddQuad(0, 0, kWidth, kHeight);
        for (int window = 0; window < 6; ++window)
            AddQuad(float(window * 150), float(window * 50), 480, 360);
        // The glyphs fill 40 rows of 125: glyph 4999 is in column 124 of row 39 and spans x 1240
        // to 1248 and y 702 to 715, still inside the target.
        for (int glyph = 0; glyph < 5000; ++glyph)
            AddQuad(float(glyph % 125 * 10), float(glyph / 125 * 18), 8, 13);
        // The buffer takes its size from m_vertices here, and Render takes its vertex count from
        // there later, so all quads must be added before this line.
        m_buffer = m_device->newBufferWithBytes(m_vertices.data(), m_vertices.size() * sizeof(Vertex), {});

        const std::vector<uint32_t> texels(kAtlasSize * kAtlasSize, 0xC0FFFFFF);
        m_atlas->replaceRegion({{}, {kAtlasSize, kAtlasSize, 1}}, 0, 0, texels.data(), kAtlasSize * 4, 0);
        m_pass.colorAttachments[0].texture = m_device->newTextureWithDescriptor({.width = kWidth, .height = kHeight});
        // Without the clear, each repeated render would blend over the frame before it.
        m_pass.colorAttachments[0].loadAction = ZRLLoadAction::Clear;

        const Ref<ZRLLibrary> library =
            MakeLibrary({{"vertex", VertexFunction(Transform)}, {"fragment", FragmentFunction(Shade)}});
        ZRLRenderPipelineDescriptor pipeline{
            {}, library->newFunctionWithName("vertex"), library->newFunctionWithName("fragment")};
        pipeline.colorAttachments[0] = {ZRLPixelFormat::RGBA8Unorm, true, ZRLBlendFactor::SourceAlpha,
                                        ZRLBlendFactor::OneMinusSourceAlpha};
        m_pipeline = m_device->newRenderPipelineStateWithDescriptor(pipeline);
    }

    void Render() const {
        const Ref<ZRLCommandBuffer> commands = m_queue->commandBuffer();
        const Ref<ZRLRenderCommandEncoder> encoder = commands->renderCommandEncoderWithDescriptor(m_pass);
        encoder->setRenderPipelineState(m_pipeline.Get());
        encoder->setBuffer(ZRLStage::Vertex, m_buffer.Get(), 0, 0);
        encoder->setFragmentTexture(m_atlas.Get(), 0);
        constexpr size_t kVerticesPerDraw = 600;
        // 600 vertices are 100 whole quads, so no triangle is split between draws. The 5,007 quads
        // give 30,042 vertices: 50 full draws and a last one of 42.
        for (size_t first = 0; first < m_vertices.size(); first += kVerticesPerDraw)
            encoder->drawPrimitives(ZRLPrimitiveType::Triangle, first,
                                    std::min(kVerticesPerDraw, m_vertices.size() - first));
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    }

private:
    static void Transform(ShaderContext& gpu, const VertexInput& in, VertexOutput& out) {
        const auto vertex = gpu.Argument<Vertex>(0, in.vertexID);
        // Pixels with y pointing down become clip coordinates with y pointing up: (0, 0) goes to
        // (-1, 1) and (640, 360) to (0, 0).
        out.position = {vertex.position[0] / kWidth * 2 - 1, 1 - vertex.position[1] / kHeight * 2, 0, 1};
        out.varyingCount = 2;
        // Shade reads the varyings by the same indices: 0 for the texture coordinates, 1 for the
        // colour.
        out.varyings[0] = {vertex.uv[0], vertex.uv[1]};
        out.varyings[1] = vertex.color;
    }

    static void Shade(ShaderContext& gpu, const FragmentInput& in, FragmentOutput& out) {
        static constexpr ZRLSamplerDescriptor kBilinear{ZRLSamplerMinMagFilter::Linear, ZRLSamplerMinMagFilter::Linear};
        Float4 color = gpu.Sample(gpu.Texture(0), kBilinear, {{in.varyings[0][0], in.varyings[0][1]}}).AsFloat();
        for (size_t i = 0; i < 4; ++i)
            color[i] *= in.varyings[1][i];
        out.SetColor(0, Texel::FromFloat(color));
    }

    void AddQuad(float left, float top, float width, float height) {
        // Two triangles share the diagonal from the top right to the bottom left corner.
        for (const auto& [x, y] : {Float2{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}})
            m_vertices.push_back({{left + x * width, top + y * height}, {x / 3, y / 3}, {0.2f, 0.4f, 0.6f, 0.9f}});
    }

    // Must stay above the queue and the atlas, whose initialisers use it.
    const Ref<ZRLDevice> m_device = ZRLCopyAllDevices().front();
    const Ref<ZRLCommandQueue> m_queue = m_device->newCommandQueue();
    const Ref<ZRLTexture> m_atlas = m_device->newTextureWithDescriptor({.width = kAtlasSize, .height = kAtlasSize});
    std::vector<Vertex> m_vertices;
    Ref<ZRLBuffer> m_buffer;
    Ref<ZRLRenderPipelineState> m_pipeline;
    ZRLRenderPassDescriptor m_pass;
};

// The ratio is to one second.
void UserInterfaceFrame(benchmark::State& state) {
    const InterfaceFrame frame;
    for (auto _ : state)
        ReportRatio(state, NanosecondsPerCall(1, [&] { frame.Render(); }, 3), 1e9, 1);
    if (!TakeReports().empty())
        state.SkipWithError("validation reported a fault");
}
BENCHMARK(UserInterfaceFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The ratio is of the memory that becomes resident to the size of the heap.
void UntouchedHeap(benchmark::State& state) {
    constexpr uint64_t kSize = 256 << 20;
    const Ref<ZRLDevice> device = ZRLCopyAllDevices().front();
    device->newHeapWithDescriptor({4096})->newBufferWithLength(4096, {}, 0); // pages in the code
    for (auto _ : state) {
        const uint64_t before = ResidentBytes();
        const Ref<ZRLBuffer> buffer = device->newHeapWithDescriptor({kSize})->newBufferWithLength(kSize, {}, 0);
        // The subtraction is in doubles because the resident size can also fall, and an unsigned
        // difference would wrap. Growth of 1 MiB gives a ratio of 1/256.
        ReportRatio(state, double(ResidentBytes()) - double(before), kSize, 0);
    }
}
BENCHMARK(UntouchedHeap)->Iterations(1);

} // namespace
