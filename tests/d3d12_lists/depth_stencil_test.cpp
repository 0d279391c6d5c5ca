// Depth and stencil state as a program sees it: which pixels a draw leaves, and the depth and stencil values that it
// stores, for every comparison function, every stencil operation on either face, the masks and the depth bias.

#include "d3d12_lists/depth_stencil_fixture.h"

using namespace depth_stencil_rules;

namespace {

// The macro makes DepthStencil another name for the fixture, so every test here uses its helpers.
// A test records clears and draws into List(), one column or row of pixels per case, then reads
// the targets back and compares them with values that depth_stencil_rules works out on the CPU.
// Where a test numbers its draws, it counts from 1, which leaves 0 in the colour target for a
// pixel that no draw painted.
DEPTH_STENCIL_TEST_SUITE(DepthStencil);

// Each row draws a rectangle over the viewport twice, with and without its bias, and compares the depths pixel by
// pixel.
TEST_P(DepthStencil, DepthBiasMovesDepthByDirect3DsUnitOnEveryDepthFormat) {
    // CreatePipeline follows the form that this loop has set, so the pipelines have to be created
    // inside the lambda. One created outside would have the same form in all three rounds.
    ForEachPipelineForm([&] {
        constexpr UINT kWidth = 8;
        // The draws of all rows are recorded before the first target is read, so each pair of
        // targets is stored beside its row until the second loop compares them.
        struct Drawn {
            BiasCase row;
            Target biased, plain;
        };
        std::vector<Drawn> drawn;
        for (const BiasCase& row : kBiasCases) {
            // One description serves both pipelines. The plain one must be created before the bias
            // fields are filled in, and then the two differ in nothing but the bias.
            auto desc = DepthDesc(row.format.format, D3D12_COMPARISON_FUNC_ALWAYS);
            ID3D12PipelineState* const plain = Keep(CreatePipeline(desc));
            desc.RasterizerState.DepthBias = row.bias;
            desc.RasterizerState.SlopeScaledDepthBias = row.slopeScale;
            desc.RasterizerState.DepthBiasClamp = row.clamp;
            ID3D12PipelineState* const biased = Keep(CreatePipeline(desc));

            // The reference holds until the next emplace_back, which may move the elements, so it
            // is used within this iteration only.
            Drawn& pair = drawn.emplace_back(Drawn{row, CreateDepthTarget(row.format.format, kWidth, 1),
                                                   CreateDepthTarget(row.format.format, kWidth, 1)});
            const auto rectangle = Rectangle(row.depth, row.tilt);
            // Both targets get the same vertices, so whatever the rasterizer does to the depth of
            // a tilted rectangle is in both and cancels out in the subtraction.
            for (const auto& [target, pipeline] : {std::pair{&pair.biased, biased}, {&pair.plain, plain}}) {
                DrawDepth(*target, pipeline, rectangle);
            }
        }

        for (const Drawn& pair : drawn) {
            SCOPED_TRACE(testing::PrintToString(pair.row));
            const std::vector<double> biased = ReadDepth(pair.biased, pair.row.format),
                                      plain = ReadDepth(pair.plain, pair.row.format);
            std::vector<double> moved;
            for (UINT x = 0; x < kWidth; ++x)
                moved.push_back(biased[x] - plain[x]);
            // Floating-point depths lie further apart the larger they are, so the step is taken at
            // the depth plus the size of the tilt, not at the middle of the rectangle.
            const double step = StepAt(pair.row.format, pair.row.depth + std::fabs(pair.row.tilt));
            // Both depths were rounded to the format before they were subtracted, so even an exact
            // bias can come out about one step off. The tolerance of two steps leaves room for
            // that.
            EXPECT_THAT(moved, testing::Each(testing::DoubleNear(ExpectedBias(pair.row, kWidth), 2 * step)))
                << "in steps of the format: " << moved[0] / step;
        }
    });
}

// In one pass, each draw's bias differs from the one before in one field only, and each column shows its own.
TEST_P(DepthStencil, EachDrawInAPassHasTheDepthBiasOfItsPipeline) {
    ForEachPipelineForm([&] {
        // One pixel column per entry of the sequence, so the width follows the table when entries
        // are added.
        constexpr auto kWidth = UINT(std::size(kBiasSequence));
        // Both arrays are indexed by the bool of the loop below: element 0 is the plain half and
        // element 1 the biased one.
        const Target colours[] = {CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, 1),
                                  CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, 1)};
        // These targets are always kD16, while the pipelines take their format from the row. An
        // entry of kBiasSequence in another format would not match the target that it draws into.
        const Target depths[] = {CreateDepthTarget(kD16.format, kWidth, 1), CreateDepthTarget(kD16.format, kWidth, 1)};
        // The list needs its pipelines until it has run, so the vector lives past the readbacks
        // below. Its growth moves the references but not the pipelines that they point to.
        std::vector<AppRef<ID3D12PipelineState>> pipelines;
        for (const bool biased : {true, false}) {
            // Bound once for the whole half. Binding again between draws would split the pass, and
            // a bias left over from the draw before could then go unnoticed.
            BindTarget(List(), colours[biased], &depths[biased]);
            for (UINT x = 0; x < kWidth; ++x) {
                const BiasCase& row = kBiasSequence[x];
                auto desc = DepthDesc(row.format.format);
                if (biased) {
                    desc.RasterizerState.DepthBias = row.bias;
                    desc.RasterizerState.SlopeScaledDepthBias = row.slopeScale;
                    desc.RasterizerState.DepthBiasClamp = row.clamp;
                }
                pipelines.push_back(CreatePipeline(desc));
                // Column x in clip space, which runs from -1 to 1. With four columns, x = 1 would
                // give a rectangle from -0.5 to 0, which is the second pixel.
                const float left = 2.0f * x / kWidth - 1;
                Draw(pipelines.back().Get(), Rectangle(row.depth, row.tilt, true, left, left + 2.0f / kWidth));
            }
        }
        const std::vector<double> biased = ReadDepth(depths[true], kD16), plain = ReadDepth(depths[false], kD16);
        for (UINT x = 0; x < kWidth; ++x) {
            const BiasCase& row = kBiasSequence[x];
            // Column x was written by draw x alone, so a bias carried over from its neighbour
            // shows up as a wrong difference in this column.
            EXPECT_NEAR(biased[x] - plain[x], ExpectedBias(row, kWidth), 2 * StepAt(row.format, row.depth)) << row;
        }
    });
}

// The JRL path takes a bias set on the list for the draws that follow, until a pipeline is set again, also into another
// target of the same formats; the direct path reports RSSetDepthBias as unsupported. RSSetDepthBias takes the clamp
// before the slope scale.
TEST_P(DepthStencil, ABiasSetOnTheListMovesDepthByDirect3DsUnitOnTheJRLPath) {
    if (!UsesJRL())
        GTEST_SKIP() << "the direct path does not take a bias from the list";
    constexpr UINT kWidth = 8;
    // The fields are format, depth, tilt, bias, slope scale and clamp. In Direct3D a positive
    // clamp is an upper limit, a negative one a lower limit, and zero means no limit. The negative
    // clamp can therefore hold back the bias of -1000 in the third row, but leaves the bias of
    // 1000 in the fourth row whole.
    constexpr BiasCase kRows[] = {
        {kD16, 0.25f, 0, 20, 0, 0},
        {kD24, 0.25f, 0, 1000, 0, 0},
        {kD24, 0.1f, 0, -1000, 0, k24BitSteps(-300)},
        {kD24, 0.1f, 0, 1000, 0, -k24BitSteps(300)},
        {kD24, 0.5f, 0.0625f, 300, 1, 0.02f},
        {kD32, 0.25f, 0, 1000, 0, 0},
        {kD32, 0.25f, 0.0625f, 0, 2, 1e-3f},
        {kD32S8, 0.4f, 0, 1000, 0, 0},
    };
    for (const BiasCase& row : kRows) {
        SCOPED_TRACE(testing::PrintToString(row));
        // This pipeline keeps the bias fields that DepthDesc gives it and draws all three targets,
        // so the difference between them can come only from the bias set on the list.
        const AppRef<ID3D12PipelineState> pipeline = CreatePipeline(DepthDesc(row.format.format));
        const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, 1);
        // Two biased targets, since the bias has to survive the change from the first to the
        // second. The colour target is shared by all three draws because nothing reads it.
        const Target plain = CreateDepthTarget(row.format.format, kWidth, 1),
                     biased[] = {CreateDepthTarget(row.format.format, kWidth, 1),
                                 CreateDepthTarget(row.format.format, kWidth, 1)};
        BindTarget(List(), colour, &plain);
        // The plain draw has to come before RSSetDepthBias. It also leaves the root signature,
        // pipeline, topology, vertex buffer and root constant on the list for the draws below.
        Draw(pipeline.Get(), Rectangle(row.depth, row.tilt));
        // This has to follow Draw, which sets the pipeline and would thereby end a bias set
        // earlier.
        List()->RSSetDepthBias(FLOAT(row.bias), row.clamp, row.slopeScale);
        for (const Target& target : biased) {
            BindTarget(List(), colour, &target);
            // Six vertices are the two triangles of the rectangle that Draw bound. Calling Draw
            // here instead would set the pipeline again and lose the bias.
            List()->DrawInstanced(6, 1, 0, 0);
        }

        const std::vector<double> unmoved = ReadDepth(plain, row.format);
        // The largest depth that the tilted rectangle can reach sets the tolerance, as the spacing
        // of a floating-point format is widest there.
        const double step = StepAt(row.format, row.depth + std::fabs(row.tilt));
        for (const Target& target : biased) {
            const std::vector<double> depths = ReadDepth(target, row.format);
            std::vector<double> moved;
            for (UINT x = 0; x < kWidth; ++x)
                moved.push_back(depths[x] - unmoved[x]);
            EXPECT_THAT(moved, testing::Each(testing::DoubleNear(ExpectedBias(row, kWidth), 2 * step)))
                << "in steps of the format: " << moved[0] / step;
        }
    }
}

// Each row draws at depth 0.5 over pixels that hold 0.25, 0.5 and 0.75, and paints its number where the test passes;
// on each depth format, and through a view that only reads depth.
TEST_P(DepthStencil, EachDepthFunctionPassesAndWritesAsDirect3DSays) {
    ForEachPipelineForm([&] {
        constexpr std::array kStored{0.25f, 0.5f, 0.75f};
        constexpr float kIncoming = 0.5f;
        // One pixel row of the targets per Row, and one column per stored depth.
        struct Row {
            BOOL enable;
            D3D12_DEPTH_WRITE_MASK write;
            D3D12_COMPARISON_FUNC function;
            bool readOnlyView = false;
        };
        std::vector<Row> rows;
        for (D3D12_COMPARISON_FUNC function : kComparisons)
            rows.push_back({TRUE, D3D12_DEPTH_WRITE_MASK_ALL, function});
        // With the write mask at zero, 0.5 is greater than the stored 0.25, so that pixel is
        // painted but still holds 0.25.
        rows.push_back({TRUE, D3D12_DEPTH_WRITE_MASK_ZERO, D3D12_COMPARISON_FUNC_GREATER});
        // Without the test nothing is written either.
        rows.push_back({FALSE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_NEVER});
        // The pipeline may write depth here, but the view may not: 0.5 passes over 0.25 and over
        // 0.5, and the stored 0.25 has to stay.
        rows.push_back({TRUE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_GREATER_EQUAL, true});

        for (const DepthFormat& format : kDepthFormats) {
            SCOPED_TRACE(format.name);
            const auto width = UINT(kStored.size()), height = UINT(rows.size());
            const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, width, height),
                         depth = CreateDepthTarget(format.format, width, height);
            // A second view of the same depth texture, which differs from the target's own view in
            // the read-only flag.
            const Descriptors readOnly = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1);
            const D3D12_DEPTH_STENCIL_VIEW_DESC readOnlyDesc{format.format, D3D12_DSV_DIMENSION_TEXTURE2D,
                                                             D3D12_DSV_FLAG_READ_ONLY_DEPTH};
            Device()->CreateDepthStencilView(depth.Get(), &readOnlyDesc, readOnly.cpuStart);
            for (UINT x = 0; x < width; ++x) {
                const D3D12_RECT column{LONG(x), 0, LONG(x) + 1, LONG(height)};
                // The rectangle limits the clear to one column over all rows, so every draw meets
                // the same three stored depths.
                List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, kStored[x], 0, 1, &column);
            }
            std::vector<AppRef<ID3D12PipelineState>> pipelines;
            for (UINT y = 0; y < height; ++y) {
                auto desc = DepthDesc(format.format, rows[y].function);
                desc.DepthStencilState.DepthEnable = rows[y].enable;
                desc.DepthStencilState.DepthWriteMask = rows[y].write;
                pipelines.push_back(CreatePipeline(desc));
                // The views are set for each row because the depth view may change from one row to
                // the next.
                List()->OMSetRenderTargets(1, &colour.views.cpuStart, FALSE,
                                           rows[y].readOnlyView ? &readOnly.cpuStart : &depth.views.cpuStart);
                // A viewport one pixel high confines the draw to row y, though the rectangle's
                // vertices are the same for every row.
                SetViewport(List(), {0, float(y), float(width), 1, 0, 1});
                Draw(pipelines.back().Get(), Rectangle(kIncoming), y + 1);
            }

            const std::vector<uint32_t> painted = ReadBack(colour.Get());
            const std::vector<double> depths = ReadDepth(depth, format);
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                for (UINT x = 0; x < width; ++x) {
                    // A disabled depth test lets every pixel through, whatever the function says.
                    // The row with NEVER and the test disabled is therefore painted in full.
                    const bool passes = !row.enable || Passes(row.function, kIncoming, kStored[x]);
                    // Four conditions must hold for a write. With LESS, an incoming 0.5 over 0.75
                    // passes and stores 0.5, while over 0.25 it fails and the pixel keeps 0.25.
                    const bool writes =
                        row.enable && passes && row.write == D3D12_DEPTH_WRITE_MASK_ALL && !row.readOnlyView;
                    SCOPED_TRACE(testing::Message()
                                 << "function " << row.function << ", enabled " << row.enable << ", write mask "
                                 << row.write << ", read-only view " << row.readOnlyView << ", stored " << kStored[x]);
                    EXPECT_EQ(painted[y * width + x], passes ? y + 1 : 0);
                    const float expected = writes ? kIncoming : kStored[x];
                    // Normalized formats cannot hold these depths exactly: 0.5 times 65535 is
                    // 32767.5, which D16 has to store as a neighbouring whole number. Hence a
                    // tolerance of one step.
                    EXPECT_NEAR(depths[y * width + x], expected, StepAt(format, expected));
                }
            }
        }
    });
}

// Pixels hold stencil 0, 5 and 255, twice. One draw covers the first three with a rectangle that faces the viewer
// and the last three with one that faces away, and the two faces do different things. Each row puts one operation
// in one of the three places of the front face, and its neighbour in the list in the same place of the back face.
TEST_P(DepthStencil, EachStencilOperationActsOnItsOwnFaceAndOutcome) {
    ForEachPipelineForm([&] {
        constexpr UINT8 kReference = 3;
        // Names which of a face's three operations a row reaches. The stencil function and the
        // depth function below are chosen to force that outcome on every pixel.
        enum class Outcome { StencilFails, DepthFails, Passes };
        struct Row {
            Outcome outcome;
            D3D12_STENCIL_OP front, back;
        };
        std::vector<Row> rows;
        for (Outcome outcome : {Outcome::StencilFails, Outcome::DepthFails, Outcome::Passes}) {
            // The remainder wraps the last operation around to the first, so front and back differ
            // in each row and every operation also gets its turn on the back face.
            for (size_t i = 0; i < kStencilOps.size(); ++i)
                rows.push_back({outcome, kStencilOps[i], kStencilOps[(i + 1) % kStencilOps.size()]});
        }

        for (const DXGI_FORMAT format : {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
            SCOPED_TRACE(testing::Message() << "format " << format);
            const UINT width = 2 * kStencilStarts.size(), height = UINT(rows.size());
            const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, width, height),
                         target = CreateDepthTarget(format, width, height);
            for (UINT x = 0; x < width; ++x) {
                const D3D12_RECT column{LONG(x), 0, LONG(x) + 1, LONG(height)};
                // The column index wraps at the number of start values, so both halves of the
                // target begin with the same stencil values.
                List()->ClearDepthStencilView(target.View(), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 0.5f,
                                              kStencilStarts[x % kStencilStarts.size()], 1, &column);
            }
            BindTarget(List(), colour, &target);
            // The reference belongs to the list and not to a pipeline, so setting it once before
            // the loop serves all rows.
            List()->OMSetStencilRef(kReference);

            // In clip space -1 to 0 is the left half, pixels 0 to 2, and 0 to 1 is the right half,
            // pixels 3 to 5. Both rectangles go into one vertex list, so a single draw has to use
            // both face descriptions of its pipeline.
            std::vector<float4> faces = Rectangle(0.25f, 0, true, -1, 0), back = Rectangle(0.25f, 0, false, 0, 1);
            faces.insert(faces.end(), back.begin(), back.end());
            std::vector<AppRef<ID3D12PipelineState>> pipelines;
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                // The places that the row does not reach do something else.
                const auto face = [&](D3D12_STENCIL_OP op) {
                    // The filler has to differ from the operation under test, or a wrong place
                    // would go unnoticed. For KEEP on a stored 5 the right place leaves 5, while
                    // the INVERT in the others would leave 250.
                    const D3D12_STENCIL_OP other =
                        op == D3D12_STENCIL_OP_INVERT ? D3D12_STENCIL_OP_ZERO : D3D12_STENCIL_OP_INVERT;
                    // The order is stencil fail, depth fail, pass, then the function. NEVER makes
                    // the stencil test fail, and the depth test then has no say in which operation
                    // runs.
                    return D3D12_DEPTH_STENCILOP_DESC{
                        row.outcome == Outcome::StencilFails ? op : other,
                        row.outcome == Outcome::DepthFails ? op : other, row.outcome == Outcome::Passes ? op : other,
                        row.outcome == Outcome::StencilFails ? D3D12_COMPARISON_FUNC_NEVER
                                                             : D3D12_COMPARISON_FUNC_ALWAYS};
                };
                // NEVER and ALWAYS ignore the depths that they compare, so neither the 0.25 of the
                // rectangles nor the 0.5 in the target decides the outcome.
                auto desc = DepthDesc(format, row.outcome == Outcome::DepthFails ? D3D12_COMPARISON_FUNC_NEVER
                                                                                 : D3D12_COMPARISON_FUNC_ALWAYS);
                desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
                desc.DepthStencilState.StencilEnable = TRUE;
                // Full masks let the whole value through, so what is read back is the plain result
                // of the operation.
                desc.DepthStencilState.StencilReadMask = desc.DepthStencilState.StencilWriteMask = 0xFF;
                desc.DepthStencilState.FrontFace = face(row.front);
                desc.DepthStencilState.BackFace = face(row.back);
                pipelines.push_back(CreatePipeline(desc));
                SetViewport(List(), {0, float(y), float(width), 1, 0, 1});
                Draw(pipelines.back().Get(), faces, y + 1);
            }

            const std::vector<uint8_t> stencil = ReadStencil(target);
            const std::vector<uint32_t> painted = ReadBack(colour.Get());
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                for (UINT x = 0; x < width; ++x) {
                    const bool front = x < kStencilStarts.size();
                    const uint8_t start = kStencilStarts[x % kStencilStarts.size()];
                    // The casts make a failure print numbers, as a uint8_t would be printed as a
                    // character.
                    EXPECT_EQ(int(stencil[y * width + x]), int(Apply(front ? row.front : row.back, start, kReference)))
                        << (front ? "front " : "back ") << (front ? row.front : row.back) << " from " << int(start)
                        << " where "
                        << (row.outcome == Outcome::StencilFails ? "the stencil test fails"
                            : row.outcome == Outcome::DepthFails ? "the depth test fails"
                                                                 : "both pass");
                    // A failed test still changes the stencil value but keeps the draw's number
                    // out of the colour target, so the two targets are checked separately.
                    EXPECT_EQ(painted[y * width + x], row.outcome == Outcome::Passes ? y + 1 : 0);
                }
            }
        }
    });
}

// Each row tests stencil values 0, 5 and 255 against the reference through the read mask, and replaces the passing ones
// through the write mask.
TEST_P(DepthStencil, StencilFunctionsCompareThroughTheReadMaskAndWriteThroughTheWriteMask) {
    ForEachPipelineForm([&] {
        // One pixel row per Row. The operation is REPLACE on a pass and KEEP otherwise, so a
        // changed stencil value also shows that the test passed.
        struct Row {
            D3D12_COMPARISON_FUNC function;
            UINT8 reference, readMask, writeMask;
            bool readOnlyView = false;
        };
        std::vector<Row> rows;
        for (D3D12_COMPARISON_FUNC function : kComparisons)
            rows.push_back({function, 5, 0xFF, 0xFF});
        // Through the mask 0x0F both 0x85 and a stored 5 become 5 and are equal. A stored 255
        // becomes 15 and a stored 0 stays 0, so those two fail.
        rows.push_back({D3D12_COMPARISON_FUNC_EQUAL, 0x85, 0x0F, 0xFF});  // 5 and 255 match in their low bits
        rows.push_back({D3D12_COMPARISON_FUNC_LESS, 0x04, 0xFC, 0xFF});   // 5 counts as 4, and is not above it
        rows.push_back({D3D12_COMPARISON_FUNC_ALWAYS, 0xA6, 0xFF, 0x0F}); // only the low half of the reference lands
        // The test passes everywhere and the pixels are painted, yet a write mask of zero keeps
        // every stored value.
        rows.push_back({D3D12_COMPARISON_FUNC_ALWAYS, 0xA6, 0xFF, 0x00});
        // The reference 0xA6 is 166, which is greater than 0 and 5 but not than 255. The first two
        // pixels are painted and all three keep their stencil values.
        rows.push_back({D3D12_COMPARISON_FUNC_GREATER, 0xA6, 0xFF, 0xFF, true}); // tests, and writes nothing

        for (const DXGI_FORMAT format : {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
            SCOPED_TRACE(testing::Message() << "format " << format);
            const auto width = UINT(kStencilStarts.size()), height = UINT(rows.size());
            const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, width, height),
                         target = CreateDepthTarget(format, width, height);
            for (UINT x = 0; x < width; ++x) {
                const D3D12_RECT column{LONG(x), 0, LONG(x) + 1, LONG(height)};
                // The flag selects stencil alone, so the depth value of 1 in this call has no
                // effect.
                List()->ClearDepthStencilView(target.View(), D3D12_CLEAR_FLAG_STENCIL, 1, kStencilStarts[x], 1,
                                              &column);
            }
            const Descriptors readOnly = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1);
            const D3D12_DEPTH_STENCIL_VIEW_DESC readOnlyDesc{format, D3D12_DSV_DIMENSION_TEXTURE2D,
                                                             D3D12_DSV_FLAG_READ_ONLY_STENCIL};
            Device()->CreateDepthStencilView(target.Get(), &readOnlyDesc, readOnly.cpuStart);
            std::vector<AppRef<ID3D12PipelineState>> pipelines;
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                List()->OMSetRenderTargets(1, &colour.views.cpuStart, FALSE,
                                           row.readOnlyView ? &readOnly.cpuStart : &target.views.cpuStart);
                auto desc = DepthDesc(format);
                // DepthDesc turns the depth test on. It is off here so that the stencil test alone
                // decides which pixels pass.
                desc.DepthStencilState.DepthEnable = FALSE;
                desc.DepthStencilState.StencilEnable = TRUE;
                desc.DepthStencilState.StencilReadMask = row.readMask;
                desc.DepthStencilState.StencilWriteMask = row.writeMask;
                // Both faces get the same description, so the result does not depend on the way
                // the rectangle faces.
                desc.DepthStencilState.FrontFace = desc.DepthStencilState.BackFace = {
                    D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_REPLACE, row.function};
                pipelines.push_back(CreatePipeline(desc));
                SetViewport(List(), {0, float(y), float(width), 1, 0, 1});
                // The reference changes with the row and is not part of the pipeline, so it has to
                // be set before each draw.
                List()->OMSetStencilRef(row.reference);
                Draw(pipelines.back().Get(), Rectangle(0.5f), y + 1);
            }

            const std::vector<uint8_t> stencil = ReadStencil(target);
            const std::vector<uint32_t> painted = ReadBack(colour.Get());
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                for (UINT x = 0; x < width; ++x) {
                    const uint8_t start = kStencilStarts[x];
                    // Both sides go through the read mask, and the reference is the left operand.
                    // For LESS with reference 4 and mask 0xFC, a stored 5 gives 4 < 4 and fails,
                    // while 255 gives 4 < 252 and passes.
                    const bool passes =
                        Passes(row.function, uint8_t(row.reference & row.readMask), uint8_t(start & row.readMask));
                    // Bits outside the write mask keep their old value. With reference 0xA6 and
                    // mask 0x0F, a stored 5 becomes 0x06 and a stored 255 becomes 0xF6.
                    const uint8_t written = uint8_t((start & ~row.writeMask) | (row.reference & row.writeMask));
                    SCOPED_TRACE(testing::Message()
                                 << "function " << row.function << ", reference " << int(row.reference) << ", masks "
                                 << int(row.readMask) << " and " << int(row.writeMask) << ", read-only view "
                                 << row.readOnlyView << ", stored " << int(start));
                    EXPECT_EQ(painted[y * width + x], passes ? y + 1 : 0);
                    EXPECT_EQ(int(stencil[y * width + x]), int(passes && !row.readOnlyView ? written : start));
                }
            }
        }
    });
}

// A stream without rasterizer or depth-stencil subobjects culls back faces and tests depth with LESS, writing it.
// Pixels hold depth 0.25, 0.5, 0.75 and 0.75; one draw at 0.5 faces the viewer over the first three and away over the
// last.
TEST_P(DepthStencil, AStreamWithoutStatesTakesDirect3DsDefaults) {
    // The fourth pixel holds the same 0.75 as the third, so the depth test would let the draw
    // through there too, and only culling can keep it unpainted.
    constexpr std::array kStored{0.25f, 0.5f, 0.75f, 0.75f};
    constexpr auto kWidth = UINT(kStored.size());
    const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, 1),
                 depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, kWidth, 1);
    for (UINT x = 0; x < kWidth; ++x) {
        const D3D12_RECT pixel{LONG(x), 0, LONG(x) + 1, 1};
        List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, kStored[x], 0, 1, &pixel);
    }
    BindTarget(List(), colour, &depth);
    // Clip space -1 to 0.5 covers three of the four pixels, and 0.5 to 1 covers the last.
    std::vector<float4> faces = Rectangle(0.5f, 0, true, -1, 0.5f), away = Rectangle(0.5f, 0, false, 0.5f, 1);
    faces.insert(faces.end(), away.begin(), away.end());
    // NEVER is the opposite of what the test expects: if this state reached the pipeline, no pixel
    // would be painted.
    auto desc = DepthDesc(DXGI_FORMAT_D32_FLOAT, D3D12_COMPARISON_FUNC_NEVER);
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_FRONT; // left out of the stream
    Draw(Keep(CreateStreamPipeline(desc, PipelineForm::StreamWithoutStates)), faces);

    // At depth 0.5, LESS fails over 0.25 and over 0.5 and passes over 0.75. The last pixel belongs
    // to the rectangle that faces away and is culled.
    EXPECT_THAT(ReadBack(colour.Get()), testing::ElementsAre(0, 0, 1, 0));
    // Quarters are exact in a 32-bit float, so the depths can be compared without a tolerance.
    EXPECT_THAT(ReadBack<float>(depth.Get()), testing::ElementsAre(0.25f, 0.5f, 0.5f, 0.75f));
}

// A pipeline is built for the depth-stencil format that it names, whether given by a description or by a stream's
// DEPTH_STENCIL_FORMAT subobject: drawing into a target of that format then needs no pipeline beyond the one made with
// it.
TEST_P(DepthStencil, APipelineIsBuiltForTheDepthStencilFormatThatItNames) {
    // The list includes StreamWithoutStates, which ForEachPipelineForm leaves out, so the loop
    // names the form itself and does not go through CreatePipeline.
    for (const PipelineForm form : {PipelineForm::Description, PipelineForm::Stream,
                                    PipelineForm::StreamWithDepthStencil1, PipelineForm::StreamWithoutStates}) {
        for (const DepthFormat& format : kDepthFormats) {
            SCOPED_TRACE(testing::Message() << format.name << ", pipeline form " << int(form));
            const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, 1, 1),
                         depth = CreateDepthTarget(format.format, 1, 1);
            // Far, so that the default depth test of a stream without states passes too.
            List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, 1, 0, 0, nullptr);
            // Counted before the pipeline is created, so the difference below includes the one
            // made at creation as well as any that the draw adds.
            const uint64_t before = reference::CountGpuObjects().pipelinesMade;
            const auto desc = DepthDesc(format.format);
            ID3D12PipelineState* pipeline = Keep(form == PipelineForm::Description ? CreateGraphicsPipeline(desc)
                                                                                   : CreateStreamPipeline(desc, form));
            ASSERT_NE(pipeline, nullptr);
            BindTarget(List(), colour, &depth);
            Draw(pipeline, Rectangle(0.5f));
            EXPECT_THAT(ReadBack(colour.Get()), testing::ElementsAre(1));
            // This has to come after the readback, which needs the draw to have run. A pipeline
            // made as late as the draw is then counted too and raises the difference above 1.
            EXPECT_EQ(reference::CountGpuObjects().pipelinesMade - before, 1u);
        }
    }
}

// A bundle draws with the cull mode, winding, depth test and stencil operations of the pipeline that it sets, and with
// the list's targets, viewport and stencil reference. Pixels hold depth 0.5 and stencil 5. Counter-clockwise is the
// front here: the clockwise rectangle over the first two pixels is culled, the third pixel passes the depth test and
// the fourth fails it.
TEST_P(DepthStencil, ABundleDrawsWithThePipelineStateThatItSets) {
    constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
    // With 0.5 stored, LESS lets the rectangle at 0.25 through and stops the one at 0.75. Depth
    // writes are off, so the stored value stays as it was cleared.
    auto desc = DepthDesc(kFormat, D3D12_COMPARISON_FUNC_LESS);
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    desc.DepthStencilState.StencilEnable = TRUE;
    desc.DepthStencilState.StencilReadMask = desc.DepthStencilState.StencilWriteMask = 0xFF;
    // Each outcome leaves its own value from a stored 5: 0 if the stencil test fails, 6 if the
    // depth test fails, and the reference 3 if both pass.
    desc.DepthStencilState.FrontFace = {D3D12_STENCIL_OP_ZERO, D3D12_STENCIL_OP_INCR, D3D12_STENCIL_OP_REPLACE,
                                        D3D12_COMPARISON_FUNC_ALWAYS};
    // Nothing should reach these operations, since back faces are culled. A back face that was
    // drawn after all would turn its pixels to 0.
    desc.DepthStencilState.BackFace = {D3D12_STENCIL_OP_ZERO, D3D12_STENCIL_OP_ZERO, D3D12_STENCIL_OP_ZERO,
                                       D3D12_COMPARISON_FUNC_ALWAYS};
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_BACK;
    // This swaps the meaning of the two windings, so the rectangle made with true is now the back
    // face, and those made with false are the front.
    desc.RasterizerState.FrontCounterClockwise = TRUE;
    ID3D12PipelineState* const pipeline = Keep(CreatePipeline(desc));

    std::vector<float4> faces = Rectangle(0.25f, 0, true, -1, 0);
    // The two rectangles take one pixel each: 0 to 0.5 in clip space is the third pixel, at depth
    // 0.25, and 0.5 to 1 is the fourth, at depth 0.75.
    for (const auto& [depth, left] : {std::pair{0.25f, 0.0f}, {0.75f, 0.5f}}) {
        const std::vector<float4> front = Rectangle(depth, 0, false, left, left + 0.5f);
        faces.insert(faces.end(), front.begin(), front.end());
    }

    // The same draw goes straight into the list first, with the same expected values, so a failure
    // in the second round alone points to the bundle.
    for (const bool bundled : {false, true}) {
        SCOPED_TRACE(bundled ? "from a bundle" : "from the list");
        const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, 4, 1), target = CreateDepthTarget(kFormat, 4, 1);
        List()->ClearDepthStencilView(target.View(), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 0.5f, 5, 0,
                                      nullptr);
        BindTarget(List(), colour, &target);
        List()->OMSetStencilRef(3);
        // Allocator and bundle are locals of the loop body and live past the readbacks, because
        // the list that executes the bundle needs both until it has run.
        const AppRef<ID3D12CommandAllocator> allocator =
            Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_BUNDLE);
        const AppRef<ID3D12GraphicsCommandList> bundle = Create<ID3D12GraphicsCommandList>(
            &ID3D12Device::CreateCommandList, 0, D3D12_COMMAND_LIST_TYPE_BUNDLE, allocator.Get(), nullptr);
        if (bundled) {
            // A bundle inherits neither the pipeline nor the primitive topology from the list that
            // executes it. Record sets both inside the bundle, along with the root signature,
            // vertex buffer and constant.
            Record(bundle.Get(), pipeline, faces);
            // A bundle must be closed before a list may execute it.
            ASSERT_OK(bundle->Close());
            List()->ExecuteBundle(bundle.Get());
        } else {
            Draw(pipeline, faces);
        }
        // The culled pixels keep 5, the third takes the reference 3 by REPLACE, and the fourth
        // fails the depth test and goes from 5 to 6 by INCR.
        EXPECT_THAT(ReadStencil(target), testing::ElementsAre(5, 5, 3, 6));
        EXPECT_THAT(ReadBack(colour.Get()), testing::ElementsAre(0, 0, 1, 0));
    }
}

} // namespace
