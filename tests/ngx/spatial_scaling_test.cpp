/*
 * Compares the pixels of a spatial scale, read back from the output, with images computed on the
 * CPU. A test fills textures, names them and a rectangle by key in a parameter block, makes a
 * processor on the current list, evaluates it, submits and reads back. Evaluation only records
 * into the list, so submission has to come before the read. The fixture picks one of two processor
 * classes by the list's type, and the same type decides where the expected image lies in the
 * output. Outputs start out filled with a border value, so that texels which should stay untouched
 * can be told from written ones.
 */
#include "d3d12/lists/jrl_list.h"
#include "d3d12/lists/zrl_list.h"
#include "ngx_fixture.h"
#include "reference/os/control.h"
#include "support/process.h"
#include "support/shaders.h"
#include "vendor/ngx/image_signal_processor.h"
#include "vendor/ngx/image_signal_processor_jrl.h"
#include "vendor/own_object.h"

namespace {

// The factor of exactly two lets each input texel cover a block of 2 × 2 output texels, so results
// are compared for equality and not within a tolerance.
constexpr UINT kInput = 4, kOutput = 8;
// Outputs are filled with this before a scale; a texel expected to keep it shows that the scale
// wrote nothing there.
constexpr Texel kBorder{-1, -1, -1, -1};

// Each output texel of a 2× scale is the input texel under it; `at` gives that texel.
Image Doubled(auto at) {
    // Texels are appended row by row, so (x, y) lies at index y * 8 + x, the layout that Placed
    // reads. Integer division does the doubling: columns 6 and 7 both ask `at` for column 3.
    Image image;
    for (uint32_t y = 0; y < kOutput; ++y) {
        for (uint32_t x = 0; x < kOutput; ++x)
            image.push_back(at(x / 2, y / 2));
    }
    return image;
}

// The expected image wherever the input rectangle holds just the 4 × 4 pattern; Placed then moves
// it to where a larger output should show it.
const Image kDoubledPattern = Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); });

// A `size` × `size` texture of border with the output-sized image at (x, y), cut by the texture's edge.
Image Placed(const Image& image, UINT size, uint32_t x, uint32_t y) {
    // Both loops stop at the texture's edge, so an overhanging image loses its last rows or
    // columns and does not wrap into the next row. With size 9 at (2, 1), columns 0 to 6 are
    // copied and column 7 is cut, while all eight rows fit.
    Image placed = Filled(size, size, kBorder);
    for (uint32_t row = 0; row < kOutput && y + row < size; ++row) {
        for (uint32_t column = 0; column < kOutput && x + column < size; ++column)
            placed[(y + row) * size + x + column] = image[row * kOutput + column];
    }
    return placed;
}

// A colour texture of `size` with the 4 × 4 pattern at (x, y) and 99 elsewhere.
Image PatternIn(UINT size, uint32_t x, uint32_t y) {
    // The 99s stand for colour outside the rectangle: a scale that read from a wrong offset would
    // carry them into the output. Nothing is cut here, so x + 4 and y + 4 must not exceed `size`.
    Image color = Filled(size, size, {99, 99, 99, 99});
    for (uint32_t row = 0; row < kInput; ++row) {
        for (uint32_t column = 0; column < kInput; ++column)
            color[(y + row) * size + x + column] = PatternAt(column, row);
    }
    return color;
}

// The image signal processor, which no entry point makes: the test makes it as CreateFeature makes the others, and
// the program then has it evaluated and released through the exports.
class SpatialScaling : public NgxTest {
protected:
    // Picks the class by the dynamic type of the list behind List(). A list of neither type leaves
    // `made` empty and gives a null handle, just as a failed Create does, so callers check for
    // null.
    NVSDK_NGX_Handle* CreateProcessor(const NgxBlock& creation) {
        const AppRef<D3D12GraphicsCommandList> list = FindOwnObject<D3D12GraphicsCommandList>(List());
        std::unique_ptr<ngx::Feature> made;
        if (auto* direct = dynamic_cast<D3D12GraphicsCommandListZRL*>(list.Get()))
            made = ngx::ImageSignalProcessor::Create(*direct, *creation.Get());
        else if (auto* jrl = dynamic_cast<D3D12GraphicsCommandListJRL*>(list.Get()))
            made = ngx::ImageSignalProcessorJRL::Create(*jrl, *creation.Get());
        // The unique_ptr gives up ownership here, and from then on the feature is reached through
        // its handle alone. The caller must pass that handle to NVSDK_NGX_D3D12_ReleaseFeature.
        return made ? made.release()->Handle() : nullptr;
    }

    // Older systems record on the direct path whatever the test asks for.
    bool RecordsThroughJRL() {
        // Asks the list itself and not the test's parameter, so that Expected fits the path really
        // taken. The temporary reference lives until the end of the full expression, which keeps
        // the object valid during the cast.
        return dynamic_cast<D3D12GraphicsCommandListJRL*>(FindOwnObject<D3D12GraphicsCommandList>(List()).Get());
    }

    // Makes a processor for 4 × 4 to 8 × 8. The creation block is gone once this returns, so a
    // processor can't go back to it during evaluation.
    NVSDK_NGX_Handle* CreateProcessor() {
        NgxBlock creation;
        Size(creation);
        return CreateProcessor(creation);
    }

    // Tests that want another size call this first and then set single keys again, since the later
    // value replaces the earlier one.
    static void Size(const NgxBlock& creation) {
        creation->Set("Width", kInput);
        creation->Set("Height", kInput);
        creation->Set("OutWidth", kOutput);
        creation->Set("OutHeight", kOutput);
    }

    // The rectangle's size is 4 × 4 whatever the offset. A test with another size sets "Rect.W"
    // and "Rect.H" after this call, not before it.
    static void Name(const NgxBlock& block, ID3D12Resource* color, ID3D12Resource* output, uint32_t x = 0,
                     uint32_t y = 0) {
        block->Set("Color", color);
        block->Set("Output", output);
        block->Set("Rect.X", x);
        block->Set("Rect.Y", y);
        block->Set("Rect.W", kInput);
        block->Set("Rect.H", kInput);
    }

    // Scales once, and reads the output back.
    Image Scale(NVSDK_NGX_Handle* processor, const NgxBlock& block) {
        // A failed evaluation is noted but doesn't stop the test here: the fatal assertions of
        // GoogleTest return without a value, which a function that returns an Image doesn't allow.
        EXPECT_EQ(Evaluate(processor, block), NVSDK_NGX_Result_Success);
        Submit();
        // The texture is looked up in the block, so the image read is that of the output named
        // last.
        return ReadImage(block.Get()->GetOr<ID3D12Resource*>("Output", nullptr));
    }

    // On the JRL path one offset serves the input and the output.
    Image Expected(const Image& scaled, UINT outputSize, uint32_t x, uint32_t y) {
        // The direct path takes the offset for the input only and writes from the output's origin.
        // With offset (2, 1), the first scaled texel is expected at (2, 1) on the JRL path and at
        // (0, 0) on the direct one.
        return RecordsThroughJRL() ? Placed(scaled, outputSize, x, y) : Placed(scaled, outputSize, 0, 0);
    }
};

// On both Direct3D 12 paths, through both call roads.
INSTANTIATE_D3D12_TEST_SUITE(SpatialScaling);

TEST_P(SpatialScaling, TwiceTheSizeOfAKnownPatternGivesItsPixels) {
    const AppRef<ID3D12Resource> color = CreateTexture(kInput, kInput, Pattern(kInput, kInput));
    const AppRef<ID3D12Resource> output = CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, kBorder));
    // Taken before the processor is made, so that the differences below count the scalers of this
    // test alone, whether creation or evaluation makes them.
    const uint64_t effectsBefore = EffectsMade();
    NgxBlock creation;
    Size(creation);
    NVSDK_NGX_Handle* processor = CreateProcessor(creation);
    ASSERT_NE(processor, nullptr);
    // Only the direct path's processor leaves the render-preset hints, as the super sampler does.
    EXPECT_EQ(creation->GetOr("DLSS.Hint.Render.Preset.DLAA", 0u), UsesJRL() ? 0u : 0x80000006u);

    NgxBlock block;
    block->Set("Color", color.Get());
    block->Set("Output", output.Get());
    // The JRL path takes the rectangle's size from creation where the block gives none.
    if (!UsesJRL()) {
        block->Set("Rect.W", kInput);
        block->Set("Rect.H", kInput);
    }
    // The two equal calls must share one scaler, which the count of 1 below shows; the second also
    // shows that nothing of the first run changes its result.
    EXPECT_EQ(Scale(processor, block), kDoubledPattern);
    EXPECT_EQ(Scale(processor, block), kDoubledPattern);
    EXPECT_EQ(EffectsMade() - effectsBefore, 1u) << "one scaler serves the formats that it was made for";

    // An output of another format, with the same colour, is given a scaler of its own. The pattern's values are
    // whole halves.
    const AppRef<ID3D12Resource> halves = CreateTexture(kOutput, kOutput, {}, DXGI_FORMAT_R16G16B16A16_FLOAT);
    // Only the output is replaced; colour and rectangle stay as set, so the second scaler can be
    // due to nothing but the output's format.
    block->Set("Output", halves.Get());
    EXPECT_EQ(Evaluate(processor, block), NVSDK_NGX_Result_Success);
    Submit();
    Image read;
    // This output holds four 16-bit floats to a texel, so it is read as raw words and widened to
    // floats before the comparison; Scale, which reads an Image, is not used for it.
    const std::vector<uint16_t> bits = ReadBack<uint16_t>(halves.Get());
    // Steps by whole texels of four words. An empty read leaves `read` empty, which then fails the
    // comparison and doesn't pass unnoticed.
    for (size_t texel = 0; texel + 4 <= bits.size(); texel += 4) {
        const auto channel = [&](size_t at) { return float(std::bit_cast<_Float16>(bits[texel + at])); };
        read.push_back({channel(0), channel(1), channel(2), channel(3)});
    }
    EXPECT_EQ(read, kDoubledPattern);
    EXPECT_EQ(EffectsMade() - effectsBefore, 2u);
    EXPECT_EQ(NVSDK_NGX_D3D12_ReleaseFeature(processor), NVSDK_NGX_Result_Success);
}

TEST_P(SpatialScaling, AnOffsetRectangleGivesTheSamePixelsWithAndWithoutSubRectangles) {
    // The target is one column too narrow for the JRL path: 2 + 8 is 10 against 9, so the last
    // scaled column is cut. Down the side 1 + 8 is just 9 and all rows fit.
    constexpr UINT kSource = 8, kTarget = 9;
    constexpr uint32_t kX = 2, kY = 1;
    // Each system version is set in a child process of its own, so the profile of one round
    // doesn't carry over to the next or to other tests.
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {os, 1, 0}});
            const AppRef<ID3D12Resource> color = CreateTexture(kSource, kSource, PatternIn(kSource, kX, kY));
            const AppRef<ID3D12Resource> output = CreateTexture(kTarget, kTarget, Filled(kTarget, kTarget, kBorder));
            NgxBlock block;
            Name(block, color.Get(), output.Get(), kX, kY);
            NVSDK_NGX_Handle* processor = CreateProcessor();
            // The rest of the output stays as it was; on the JRL path the scaled image overhangs it and is cut.
            EXPECT_EQ(Scale(processor, block), Expected(kDoubledPattern, kTarget, kX, kY));
            NVSDK_NGX_D3D12_ReleaseFeature(processor);
        });
    }
}

// Rectangles of each shape and place: each output texel is the colour's texel under it, at the rectangle's X and Y and
// in its width and height, each from its own key.
TEST_P(SpatialScaling, EachSideOfTheRectangleIsItsOwn) {
    // Large enough that no rectangle below leaves the colour and no scaled image leaves the
    // output: the furthest reach is 3 + 8 = 11 of 12.
    constexpr UINT kSource = 12, kTarget = 12;
    struct Rectangle {
        uint32_t x, y, width, height;
    };
    // In each row x differs from y and width from height, so a mix-up of two keys changes the
    // pixels. The sides also give different factors: 2 to 8 is fourfold, 4 to 8 twofold and 8 to 8
    // none.
    constexpr Rectangle kRectangles[] = {{2, 1, 4, 2}, {1, 3, 2, 4}, {0, 2, 8, 4}, {3, 0, 4, 8}};
    // Every texel tells where it lies.
    const Image source = Drawn(kSource, [](uint32_t x, uint32_t y, UINT) {
        // Unique for each texel because x stays below 16: (3, 2) gives 35, and no other place
        // does.
        const float value = float(x + 16 * y);
        return Texel{value, value, value, 1};
    });
    const AppRef<ID3D12Resource> color = CreateTexture(kSource, kSource, source);
    NVSDK_NGX_Handle* processor = CreateProcessor();
    ASSERT_NE(processor, nullptr);
    // One processor, made for a 4 × 4 input, serves all rows; the block's own width and height
    // hold, even at 8.
    for (const auto [x, y, width, height] : kRectangles) {
        const AppRef<ID3D12Resource> output = CreateTexture(kTarget, kTarget, Filled(kTarget, kTarget, kBorder));
        NgxBlock block;
        Name(block, color.Get(), output.Get(), x, y);
        block->Set("Rect.W", width);
        block->Set("Rect.H", height);
        const Image scaled = Drawn(kOutput, [&](uint32_t column, uint32_t row, UINT) {
            // Multiplying before dividing keeps the integer steps right: with height 2, output row
            // 5 reads 5 * 2 / 8 = 1, the second row of the rectangle.
            return source[(y + row * height / kOutput) * kSource + x + column * width / kOutput];
        });
        EXPECT_EQ(Scale(processor, block), Expected(scaled, kTarget, x, y))
            << "at (" << x << ", " << y << "), " << width << " x " << height;
    }
    NVSDK_NGX_D3D12_ReleaseFeature(processor);
}

// A processor made for an output of each shape scales the rectangle to that output's sides, each its own, and leaves
// the rest of a larger output texture as it was.
TEST_P(SpatialScaling, TheOutputOfCreationGivesEachSideOfTheScale) {
    struct Output {
        uint32_t width, height;
    };
    // One side is doubled and the other keeps its 4 texels, so exchanging "OutWidth" and
    // "OutHeight" would show in the pixels.
    constexpr Output kOutputs[] = {{8, 4}, {4, 8}};
    const AppRef<ID3D12Resource> color = CreateTexture(kInput, kInput, Pattern(kInput, kInput));
    for (const auto [width, height] : kOutputs) {
        NgxBlock creation;
        Size(creation);
        creation->Set("OutWidth", width);
        creation->Set("OutHeight", height);
        NVSDK_NGX_Handle* processor = CreateProcessor(creation);
        ASSERT_NE(processor, nullptr);
        const AppRef<ID3D12Resource> output = CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, kBorder));
        NgxBlock block;
        Name(block, color.Get(), output.Get());
        const Image scaled = Drawn(kOutput, [&](uint32_t column, uint32_t row, UINT) {
            // Must come first: beyond the created output there is no input texel to compare with,
            // and the larger texture has to keep its border there.
            if (column >= width || row >= height)
                return kBorder;
            return PatternAt(column * kInput / width, row * kInput / height);
        });
        EXPECT_EQ(Scale(processor, block), scaled) << width << " x " << height;
        NVSDK_NGX_D3D12_ReleaseFeature(processor);
    }
}

// On the JRL path a block that gives no rectangle's size takes the render size of creation, each side from its own key;
// the direct path, which needs the size, is given the same one.
TEST_P(SpatialScaling, ARectangleWithoutASizeTakesEachSideFromCreation) {
    struct Render {
        uint32_t width, height;
    };
    constexpr Render kRenders[] = {{4, 2}, {2, 4}};
    const Image source = Drawn(kOutput, [](uint32_t x, uint32_t y, UINT) {
        const float value = float(x + 16 * y);
        return Texel{value, value, value, 1};
    });
    // The colour is larger than either render size, so a processor that fell back on the texture's
    // size, and not on that of creation, would give other pixels.
    const AppRef<ID3D12Resource> color = CreateTexture(kOutput, kOutput, source);
    for (const auto [width, height] : kRenders) {
        NgxBlock creation;
        Size(creation);
        creation->Set("Width", width);
        creation->Set("Height", height);
        NVSDK_NGX_Handle* processor = CreateProcessor(creation);
        ASSERT_NE(processor, nullptr);
        const AppRef<ID3D12Resource> output = CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, kBorder));
        NgxBlock block;
        block->Set("Color", color.Get());
        block->Set("Output", output.Get());
        if (!RecordsThroughJRL()) {
            block->Set("Rect.W", width);
            block->Set("Rect.H", height);
        }
        const Image scaled = Drawn(kOutput, [&](uint32_t column, uint32_t row, UINT) {
            // For a render size of 2 × 4, output texel (5, 5) reads column 5 * 2 / 8 = 1 and row 5
            // * 4 / 8 = 2, whose value is 33.
            return source[(row * height / kOutput) * kOutput + column * width / kOutput];
        });
        EXPECT_EQ(Scale(processor, block), scaled) << width << " x " << height;
        NVSDK_NGX_D3D12_ReleaseFeature(processor);
    }
}

TEST_P(SpatialScaling, AListRunsTwiceAfterItsFeatureIsReleasedAndLeaksNothing) {
    // The scaled image fits the output on both paths, 3 + 8 across and 2 + 8 down, so nothing is
    // cut in what each run is compared with.
    constexpr UINT kSource = 8, kTarget = 12;
    constexpr uint32_t kX = 3, kY = 2;
    const AppRef<ID3D12Resource> color = CreateTexture(kSource, kSource, PatternIn(kSource, kX, kY));
    const AppRef<ID3D12Resource> output = CreateTexture(kTarget, kTarget, Filled(kTarget, kTarget, kBorder));
    NgxBlock block;
    Name(block, color.Get(), output.Get(), kX, kY);
    CommandList recorded = CreateList();
    // A fatal assertion inside a helper leaves only that helper; the macro stops the test as well,
    // so that a list that wasn't recorded properly is not run.
    ASSERT_NO_FATAL_FAILURE(RecordAndRelease(CreateProcessor(), block, recorded));
    ExpectEachRunWrites(recorded, output.Get(), Expected(kDoubledPattern, kTarget, kX, kY),
                        Filled(kTarget, kTarget, kBorder));
    // Takes a way to make processors and not a handle, as the one recorded above is already
    // released.
    ExpectRecordingsHoldTheirEffectsUntilReset(recorded, [&] { return CreateProcessor(); }, block);
}

TEST_P(SpatialScaling, ADeclinedScalerFailsTheEvaluationAndTheNextOneRetries) {
    const AppRef<ID3D12Resource> color = CreateTexture(kInput, kInput, Pattern(kInput, kInput));
    const AppRef<ID3D12Resource> output = CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, kBorder));
    NgxBlock block;
    Name(block, color.Get(), output.Get());
    NVSDK_NGX_Handle* processor = CreateProcessor();
    // Set after the processor is made and just before the evaluation, since it is the evaluation
    // that asks for the scaler. The count of one is then used up, and the later call with the same
    // handle succeeds.
    reference::DeclineNextEffects(1);
    EXPECT_EQ(Evaluate(processor, block), NVSDK_NGX_Result_Fail);
    // The list is submitted although the evaluation failed, to show that nothing which writes the
    // output was left in it.
    Submit();
    EXPECT_EQ(ReadImage(output.Get()), Filled(kOutput, kOutput, kBorder));
    EXPECT_EQ(Scale(processor, block), kDoubledPattern);
    NVSDK_NGX_D3D12_ReleaseFeature(processor);
}

TEST_P(SpatialScaling, WhatCannotBeScaledFailsAndRecordsNothing) {
    const AppRef<ID3D12Resource> color = CreateTexture(kInput, kInput, Pattern(kInput, kInput));
    const AppRef<ID3D12Resource> output = CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, kBorder));
    const AppRef<ID3D12Resource> buffer = CreateResource(BufferDesc(256));
    const AppRef<ID3D12Resource> volume = CreateResource(Texture3DDesc(kColorFormat, kInput, kInput, 2));
    NVSDK_NGX_Handle* processor = CreateProcessor();
    struct Case {
        const char* why;
        // Run after Name has filled a valid block, so each case fails for the one thing that it
        // changes.
        std::function<void(const NgxBlock&)> spoil;
        bool onBothPaths = true; // the JRL path takes a missing or empty size from creation
    };
    const Case kCases[] = {
        {"a null colour", [](const NgxBlock& block) { block->Set("Color", static_cast<ID3D12Resource*>(nullptr)); }},
        {"a buffer for the output", [&](const NgxBlock& block) { block->Set("Output", buffer.Get()); }},
        {"a volume for the colour", [&](const NgxBlock& block) { block->Set("Color", volume.Get()); }},
        {"a rectangle wider than the output", [](const NgxBlock& block) { block->Set("Rect.W", kOutput + 1); }},
        {"a rectangle of no height", [](const NgxBlock& block) { block->Set("Rect.H", 0u); }, false},
        {"no rectangle",
         [&](const NgxBlock& block) {
             // The reset clears the textures too. They are named again so that the rectangle is
             // all that the block lacks.
             block->Reset();
             block->Set("Color", color.Get());
             block->Set("Output", output.Get());
         },
         false},
    };
    for (const Case& c : kCases) {
        if (UsesJRL() && !c.onBothPaths)
            continue;
        NgxBlock block;
        Name(block, color.Get(), output.Get());
        c.spoil(block);
        EXPECT_EQ(Evaluate(processor, block), NVSDK_NGX_Result_Fail) << c.why;
    }
    // One submission covers all the cases: had any of them recorded a scale, the border would no
    // longer be whole.
    Submit();
    EXPECT_EQ(ReadImage(output.Get()), Filled(kOutput, kOutput, kBorder));
    NVSDK_NGX_D3D12_ReleaseFeature(processor);
}

// Reads one texel of a texture into a buffer.
const shaders::Shader kPeekCS = shaders::ComputeShader(
    "ngx.peekCS", {1, 1, 1},
    [](shaders::Texture2D<shaders::float4, 0> in, shaders::RWStructuredBuffer<shaders::float4, 0> out) {
        out[0] = in[shaders::uint2(3, 2)];
    });

TEST_P(SpatialScaling, ADispatchLaterInTheListReadsTheScaledOutput) {
    constexpr UINT kSource = 8, kTarget = 12;
    constexpr uint32_t kX = 2, kY = 1;
    const AppRef<ID3D12Resource> color = CreateTexture(kSource, kSource, PatternIn(kSource, kX, kY));
    const AppRef<ID3D12Resource> output = CreateTexture(kTarget, kTarget, Filled(kTarget, kTarget, kBorder));
    // The order of the root parameters fixes the indices used when recording: 0 is the buffer
    // written, 1 the table with the texture read.
    const std::array range{DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0)};
    const auto signature = CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable(range)});
    const auto peek = CreateComputePipeline(signature.Get(), kPeekCS);
    const auto seen = CreateUAVBuffer(sizeof(Texel));
    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    Device()->CreateShaderResourceView(output.Get(), nullptr, views.Cpu(0));
    ID3D12DescriptorHeap* const heap = views.heap.Get();

    NgxBlock block;
    Name(block, color.Get(), output.Get(), kX, kY);
    NVSDK_NGX_Handle* processor = CreateProcessor();
    ASSERT_EQ(Evaluate(processor, block), NVSDK_NGX_Result_Success);
    // The evaluation leaves the output in the unordered access state. The barrier makes its writes
    // visible to the shader that reads the texture next.
    Transition(List(), output.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
               D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    // Heap, root signature and pipeline are all set after the evaluation, so the dispatch doesn't
    // depend on what the scale left bound. The root signature has to precede its two arguments,
    // because setting another one drops them.
    List()->SetDescriptorHeaps(1, &heap);
    List()->SetComputeRootSignature(signature.Get());
    List()->SetPipelineState(peek.Get());
    List()->SetComputeRootUnorderedAccessView(0, seen->GetGPUVirtualAddress());
    List()->SetComputeRootDescriptorTable(1, views.Gpu(0));
    List()->Dispatch(1, 1, 1);
    Submit();
    // Index 27 is texel (3, 2), the one that the shader reads. The direct path shows pattern texel
    // (1, 1) there; on the JRL path the image starts at (2, 1), so it is texel (0, 0). Neither is
    // border.
    EXPECT_EQ(ReadBack<Texel>(seen.Get())[0], Expected(kDoubledPattern, kTarget, kX, kY)[2 * kTarget + 3]);
    NVSDK_NGX_D3D12_ReleaseFeature(processor);
}

// Whatever an earlier scale left in the scaler's temporaries, a rectangle that the colour's edge cuts reads zero
// beyond the edge.
TEST_P(SpatialScaling, AnInputCutByTheEdgeIsPaddedWithZero) {
    constexpr UINT kSource = 6;
    struct Case {
        uint32_t x, y;
        const char* where;
    };
    // The 4 × 4 rectangle on a 6 × 6 colour keeps 2 columns and 3 rows in the first case, 4
    // columns and 2 rows in the second, and nothing in the third.
    const Case kCases[] = {{4, 3, "cut on the right and below"}, {1, 4, "cut below"}, {7, 0, "beyond the right edge"}};
    const AppRef<ID3D12Resource> color = CreateTexture(kSource, kSource, Pattern(kSource, kSource));
    const AppRef<ID3D12Resource> earlier = CreateTexture(kSource, kSource, Pattern(kSource, kSource, 16));
    NVSDK_NGX_Handle* processor = CreateProcessor();
    for (const Case& c : kCases) {
        // The earlier scale writes to a texture of its own, so its pixels can reach the compared
        // output only by way of the processor.
        const AppRef<ID3D12Resource> scratch = CreateTexture(kOutput, kOutput, {});
        NgxBlock before;
        Name(before, earlier.Get(), scratch.Get(), 1, 1);
        Scale(processor, before);

        const AppRef<ID3D12Resource> output = CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, kBorder));
        NgxBlock block;
        Name(block, color.Get(), output.Get(), c.x, c.y);
        const Image padded = Doubled([&](uint32_t x, uint32_t y) {
            // In the first case output texel (5, 2) asks for column 5 / 2 + 4 = 6, which is past
            // the last column 5, and so expects zeros.
            return x + c.x < kSource && y + c.y < kSource ? PatternAt(x + c.x, y + c.y) : Texel{};
        });
        EXPECT_EQ(Scale(processor, block), Expected(padded, kOutput, c.x, c.y)) << c.where;
    }
    NVSDK_NGX_D3D12_ReleaseFeature(processor);
}

TEST(SpatialScalingSettings, OptimalSettingsLieWithinOneToThreeTimes) {
    // For 3840 × 2160 the recommended size is half of each side, the largest the full size and the
    // smallest a third: 3840 / 3 = 1280 and 2160 / 3 = 720.
    const ngx::OptimalSettings settings = ngx::ImageSignalProcessor::GetOptimalSettings(3840, 2160, 0);
    EXPECT_EQ(std::tie(settings.outputWidth, settings.outputHeight), std::tuple(1920u, 1080u));
    EXPECT_EQ(std::tie(settings.maxWidth, settings.maxHeight), std::tuple(3840u, 2160u));
    EXPECT_EQ(std::tie(settings.minWidth, settings.minHeight), std::tuple(1280u, 720u));
}

} // namespace
