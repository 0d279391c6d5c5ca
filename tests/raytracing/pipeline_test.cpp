// Raytracing pipelines: what their shaders do to a ray, how they are grown and shared, and what they refuse.

#include "raytracing/scenes.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace hlsl;

// Whatever the ray-generation shader is called, it traces the image.
Shader TraceImageAs(std::string name) {
    // Shaders made here differ in nothing but their name, so a test can put several ray-generation
    // shaders into one pipeline, dispatch any of them and expect the same image.
    return RayGenerationShader(std::move(name), [](DispatchRaysIndex at, DispatchRaysDimensions size,
                                                   ConstantBuffer<RayParameters, 0> parameters,
                                                   RaytracingAccelerationStructure<0> scene, TraceRay trace,
                                                   RWStructuredBuffer<RayResult, 0> image) {
        RayResult result;
        // Contribution 0 and multiplier 1 leave the choice of the hit record to the instance's own
        // offset plus the index of the geometry in its bottom level. A miss takes the first miss
        // record. The tests rely on this when they pair instance offsets with the order of the hit
        // records.
        trace(scene, parameters.flags, parameters.instanceMask, 0, 1, 0, shaders::RayThrough(at), result);
        // Rows follow one another, which is the order in which PipelineTest::Image lists the
        // pixels it expects.
        image[at.y * size.x + at.x] = result;
    });
}

// Lets rays through the left of every triangle.
const Shader kCutHole = AnyHitShader("CutHole", [](RayPayload<RayResult>, Hit hit, IgnoreHit ignore) {
    // Ignoring a hit does not end the ray: it goes on to whatever lies behind. The origin serves
    // as the position on the triangle because the image's rays keep their x along the way, so
    // pixels 0 to 7 of each row pass through and pixel 8 is the first to hit.
    if (hit.ObjectRayOrigin().x < 8)
        ignore();
});

// Traces on beyond what it hit, and has a callable shader add to the record that it finds there.
const Shader kBounce =
    ClosestHitShader("Bounce", [](RayPayload<RayResult> result, Hit hit, WorldRay ray,
                                  RaytracingAccelerationStructure<0> scene, TraceRay trace, CallShader call) {
        // The second ray keeps the origin and direction of the first and only moves its interval.
        // After a hit at 20 it starts at 21, past the triangle just hit, and a triangle at 50 is
        // still reported with t = 50, not 30.
        RayDesc beyond = ray;
        std::tie(beyond.TMin, beyond.TMax) = std::tuple(hit.RayTCurrent() + 1, 1000.0f);
        RayResult further;
        trace(scene, 0, 0xFF, 0, 1, 0, beyond, further);
        // Index 0 is the first callable record of the dispatch's table. The record number is
        // passed as the callable's parameter and changed in place, so it has to be added to before
        // the result is copied to the outer payload.
        call(0, further.record);
        *result = further;
    });

const Shader kAddTen = CallableShader("AddTen", [](RayPayload<uint> value) { *value += 10; });

// Fixture that pairs real traces with computed images: Cover makes the geometry, the tracer runs a
// pipeline over it, and Image with HitOf states what each pixel must hold. Results are compared
// whole, so a single wrong pixel fails a test.
class PipelineTest : public RayMachineTest {
protected:
    // One triangle over the whole image, opaque or not.
    D3D12_GPU_VIRTUAL_ADDRESS Cover(bool opaque) {
        // The long edge of the triangle is the line x + y = 128.25. The far corner of a 32 by 32
        // image has a sum of no more than 64, so every pixel lies well inside and no ray meets an
        // edge.
        static constexpr std::array<float, 9> kCover{0, 0, 0, 128.25f, 0, 0, 0, 128.25f, 0};
        std::array geometry{TriangleGeometry(scene.Upload(kCover), 3)};
        // Any-hit shaders run only on geometry that is not opaque, so a test that wants one to run
        // must clear the flag here.
        if (!opaque)
            geometry[0].Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_NONE;
        // This is a bottom level alone. Callers place a UAV barrier on the list before they build
        // a top level over it, since that build reads what this one writes.
        return scene.Build(scene.Bottom(geometry));
    }

    // Calls `pixel` once for each place, x running fastest, so the index of a result is y * kSize
    // + x, as the ray-generation shaders write it.
    static std::vector<RayResult> Image(const std::function<RayResult(UINT x, UINT y)>& pixel) {
        std::vector<RayResult> image;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                image.push_back(pixel(x, y));
        return image;
    }

    // `record` counts from the first hit record: HitOf(3, 2, 50) expects instance 3, the constant
    // kFirstRecord + 2 and a distance of 50. The two zeros hold because each scene here has one
    // geometry of one triangle per bottom level.
    static RayResult HitOf(uint32_t instance, uint32_t record, float t) {
        return {instance, 0, 0, ImageTracer::kFirstRecord + record, t};
    }

    static constexpr UINT kSize = 32;
    SceneBuilder scene{*this};
    ImageTracer tracer{*this};
};

TEST_P(PipelineTest, AnAnyHitShaderCutsAHoleAndAClosestHitShaderRecursesAndCallsACallableShader) {
    const D3D12_GPU_VIRTUAL_ADDRESS holed = Cover(false), opaque = Cover(true);
    // The top levels below read both bottom levels, so their builds must have finished writing
    // first.
    UAVBarrier(List());
    // After the transform, whose last number is the distance along the ray, come the instance's
    // number and its offset into the hit records. The front instance uses record 0, Holed, and the
    // one behind it record 2, the plain triangles.
    const std::vector<InstanceOf> front{{holed, {1, 0, 0, 10}, 1, 0}, {opaque, {1, 0, 0, 50}, 3, 2}};
    // The near instance uses record 1, so its closest-hit shader is Bounce, which then finds the
    // instance at 50 with record 2.
    const std::vector<InstanceOf> bouncing{{opaque, {1, 0, 0, 20}, 2, 1}, {opaque, {1, 0, 0, 50}, 3, 2}};
    std::vector<InstanceOf> forced = front;
    // Only this flag differs from `front`. The geometry itself stays non-opaque, so any change in
    // the image comes from the instance.
    forced[0].flags = D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_OPAQUE;
    const D3D12_GPU_VIRTUAL_ADDRESS holes = scene.Build(scene.Top(front)), bounces = scene.Build(scene.Top(bouncing));
    const D3D12_GPU_VIRTUAL_ADDRESS opaqueHoles = scene.Build(scene.Top(forced));

    // Bounce traces from inside a traced ray, so rays nest two deep: the one from ray generation
    // and the one from the closest-hit shader.
    StateObjectDescription description = tracer.Description(2)
                                             .Library(RayLibrary({kCutHole, kBounce, kAddTen}))
                                             .HitGroup(u"Holed", u"RecordHit", u"CutHole")
                                             .HitGroup(u"Bouncer", u"Bounce");
    const auto pipeline = CreateStateObject(*this, description);
    // The order of the hit records must match the offsets of the instances above: 0 for Holed, 1
    // for Bouncer, 2 for the triangles. Each record's constant is kFirstRecord plus its own index,
    // so the image shows which record was used. AddTen is callable 0, the index that Bounce calls.
    ShaderTables tables(*this, pipeline.Get(), {u"TraceImage"}, {{u"RecordMiss", {ImageTracer::kMissRecord}}},
                        {{u"Holed", {ImageTracer::kFirstRecord}},
                         {u"Bouncer", {ImageTracer::kFirstRecord + 1}},
                         {ImageTracer::kTriangles, {ImageTracer::kFirstRecord + 2}}},
                        {{u"AddTen"}});

    // On the left the ray ignores the hit at 10 and reaches the instance at 50. From x = 8 on it
    // stops at the front instance.
    EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), holes),
              Image([](UINT x, UINT) { return x < 8 ? HitOf(3, 2, 50) : HitOf(1, 0, 10); }));
    // The second ray finds record 2 and AddTen makes it 12. Instance 3 and t = 50 show that the
    // outer payload was overwritten with what the further ray found.
    EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), bounces),
              Image([](UINT, UINT) { return HitOf(3, 12, 50); }));
    EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), opaqueHoles),
              Image([](UINT, UINT) { return HitOf(1, 0, 10); }))
        << "an instance forced opaque runs no any-hit shader";
}

TEST_P(PipelineTest, TwoAndThreeRayGenerationShadersMakeTheSameImage) {
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));
    const auto expected = Image([](UINT, UINT) { return HitOf(4, 0, 10); });

    for (const UINT count : {2, 3}) {
        SCOPED_TRACE(count);
        // The tracer's description already brings TraceImage, so one more shader makes two and two
        // more make three.
        const std::vector<std::byte> library = count == 2 ? RayLibrary({TraceImageAs("Second")})
                                                          : RayLibrary({TraceImageAs("Second"), TraceImageAs("Third")});
        StateObjectDescription description = tracer.Description().Library(library);
        const auto pipeline = CreateStateObject(*this, description);
        // Only the two names that exist for both counts are dispatched, which lets one loop serve
        // both pipelines.
        for (LPCWSTR rayGeneration : {u"TraceImage", u"Second"}) {
            ShaderTables tables = tracer.Tables(pipeline.Get(), {ImageTracer::kTriangles}, rayGeneration);
            EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), top), expected);
        }
    }
}

// Each dispatch writes the part of the image that its ray-generation record names.
const Shader kTraceRegion = RayGenerationShader(
    "TraceRegion", [](DispatchRaysIndex at, DispatchRaysDimensions size, ConstantBuffer<RayParameters, 0> parameters,
                      ConstantBuffer<uint, 1> region, RaytracingAccelerationStructure<0> scene, TraceRay trace,
                      RWStructuredBuffer<RayResult, 0> image) {
        RayResult result;
        trace(scene, parameters.flags, parameters.instanceMask, 0, 1, 0, shaders::RayThrough(at), result);
        // Each region is a whole image placed after the one before. With 32 by 32 rays, region 1
        // and pixel (3, 2) give (1 * 32 + 2) * 32 + 3 = 1091, which is 1024 results of region 0
        // plus 67.
        image[(region * size.y + at.y) * size.x + at.x] = result;
    });

TEST_P(PipelineTest, ExecuteIndirectDispatchesRaysWithTheRootArgumentsOfItsCall) {
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));
    StateObjectDescription description = tracer.Description().Library(RayLibrary({kTraceRegion}));
    const auto pipeline = CreateStateObject(*this, description);

    // Three ray-generation records, then the miss and hit records.
    constexpr UINT kRegions = 3, kStride = 128;
    // Each record is an identifier followed by a block of the same size whose first word is the
    // local root constant. The ray-generation shader reads it as its region, while the miss and
    // hit shaders write it into the result.
    std::vector<Identifier> records;
    for (uint64_t region = 0; region < kRegions; ++region)
        records.insert(records.end(), {IdentifierOf(pipeline.Get(), u"TraceRegion").value(), {region}});
    records.insert(records.end(), {IdentifierOf(pipeline.Get(), u"RecordMiss").value(), {ImageTracer::kMissRecord}});
    records.insert(records.end(),
                   {IdentifierOf(pipeline.Get(), ImageTracer::kTriangles).value(), {ImageTracer::kFirstRecord}});
    const D3D12_GPU_VIRTUAL_ADDRESS table = scene.Upload(records);
    // Two blocks of 32 bytes make 64, which is also the alignment that D3D12 requires for the
    // start of a shader table, so each record can begin a table of its own.
    constexpr UINT64 kRecord = 2 * sizeof(Identifier);
    std::vector<std::byte> arguments(kRegions * kStride);
    for (UINT region = 0; region < kRegions; ++region) {
        // The commands differ only in their ray-generation record. With records of 64 bytes,
        // region 2 starts at byte 128 of the table, the shared miss record at 192 and the shared
        // hit record at 256. No shader calls a callable, so that range stays empty.
        const D3D12_DISPATCH_RAYS_DESC rays{{table + region * kRecord, kRecord},
                                            {table + kRegions * kRecord, kRecord, kRecord},
                                            {table + (kRegions + 1) * kRecord, kRecord, kRecord},
                                            {},
                                            kSize,
                                            kSize,
                                            1};
        // The description takes 104 bytes and the commands are 128 apart, so the rest of each
        // command stays zero. The stride must be the one the command signature states.
        std::memcpy(arguments.data() + region * kStride, &rays, sizeof rays);
    }
    const auto argumentBuffer = CreateUploadBuffer(arguments);
    const D3D12_INDIRECT_ARGUMENT_DESC argument{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS};
    const D3D12_COMMAND_SIGNATURE_DESC signatureDesc{kStride, 1, &argument};
    // The root signature is null because the commands change no root argument. Everything but the
    // dispatch comes from the state of the list.
    const auto signature = Create<ID3D12CommandSignature>(&ID3D12Device::CreateCommandSignature, &signatureDesc,
                                                          static_cast<ID3D12RootSignature*>(nullptr));

    const auto image = CreateUAVBuffer(kRegions * kSize * kSize * sizeof(RayResult));
    ID3D12GraphicsCommandList10* list = List();
    // The rays read the top level that was just built on this same list, so its writes must be
    // complete before the dispatch.
    UAVBarrier(list);
    // The root signature comes before its arguments, because setting a different one discards the
    // arguments set until then.
    list->SetComputeRootSignature(tracer.global.Get());
    // An instance mask of 0 shares no bit with any instance, so a ray traced with `later` could
    // hit nothing.
    const RayParameters seen{}, later{.instanceMask = 0};
    list->SetComputeRoot32BitConstants(0, 2, &seen, 0);
    list->SetComputeRootShaderResourceView(1, top);
    list->SetComputeRootUnorderedAccessView(2, image->GetGPUVirtualAddress());
    list->SetPipelineState1(pipeline.Get());
    list->ExecuteIndirect(signature.Get(), kRegions, argumentBuffer.Get(), 0, nullptr, 0);
    // Set after the call and before the list runs. A dispatch that took its root arguments at
    // execution, not from the point of the call, would use mask 0 here and fill the image with
    // misses.
    list->SetComputeRoot32BitConstants(0, 2, &later, 0);

    // Rays depend on the pixel and not on the region, so the same image is expected three times
    // over. A command that was skipped or given the wrong record leaves a region without its hits.
    std::vector<RayResult> expected;
    for (UINT region = 0; region < kRegions; ++region) {
        const auto part = Image([](UINT, UINT) { return HitOf(4, 0, 10); });
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(ReadBack<RayResult>(image.Get()), expected);
}

TEST_P(PipelineTest, ACollectionWithARenamedExportGrowsAndItsIdentifiersOutliveIt) {
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));
    const auto expected = Image([](UINT, UINT) { return HitOf(4, 0, 10); });

    // The collection renames its second ray-generation shader. An empty rename is none.
    StateObjectDescription collectionDesc(D3D12_STATE_OBJECT_TYPE_COLLECTION);
    // Each export gives the new name first and then the name in the library, so `Original` is
    // known outside only as `Renamed`.
    collectionDesc.Configs()
        .Global(tracer.global.Get())
        .Local(tracer.local.Get())
        .Library(
            RayLibrary({shaders::kTraceImage, TraceImageAs("Original"), shaders::kRecordHit, shaders::kRecordMiss}),
            {{u"TraceImage"}, {u"Renamed", u"Original"}, {u"RecordHit", u""}, {u"RecordMiss"}})
        .HitGroup(ImageTracer::kTriangles, u"RecordHit");
    auto collection = CreateStateObject(*this, collectionDesc);

    StateObjectDescription pipelineDesc =
        StateObjectDescription().AllowAdditions().Configs().Global(tracer.global.Get());
    pipelineDesc.Collection(collection.Get());
    auto pipeline = CreateStateObject(*this, pipelineDesc);
    // A renamed shader must not be reachable by its old name as well.
    EXPECT_FALSE(IdentifierOf(pipeline.Get(), u"Original"));
    const Identifier renamed = IdentifierOf(pipeline.Get(), u"Renamed").value();
    const Identifier traceImage = IdentifierOf(pipeline.Get(), u"TraceImage").value();
    // Gives up the test's reference before the pipeline grows, so nothing after this line may
    // depend on the caller keeping the collection.
    collection = nullptr;

    StateObjectDescription addition = StateObjectDescription().AllowAdditions().Configs().Global(tracer.global.Get());
    addition.Local(tracer.local.Get()).Library(RayLibrary({TraceImageAs("Added")}));
    AppRef<ID3D12StateObject> grown;
    ASSERT_EQ(Device()->AddToStateObject(addition.Get(), pipeline.Get(), IID_PPV_ARGS(grown.Put())), S_OK);
    // Applications keep identifiers in shader tables they have already written, so growing must
    // hand back the same bytes for every export that was there before.
    EXPECT_EQ(IdentifierOf(grown.Get(), u"Renamed"), renamed);
    EXPECT_EQ(IdentifierOf(grown.Get(), u"TraceImage"), traceImage);
    // From here on only the grown object is held, and it has to trace with shaders from the
    // collection and the first pipeline as well as with its own.
    pipeline = nullptr;

    for (LPCWSTR rayGeneration : {u"TraceImage", u"Renamed", u"Added"}) {
        ShaderTables tables = tracer.Tables(grown.Get(), {ImageTracer::kTriangles}, rayGeneration);
        EXPECT_EQ(tracer.Trace(grown.Get(), tables.Rays(kSize, kSize), top), expected);
    }
}

// One or two ray-generation shaders share one pipeline, three get their own: each grown pipeline keeps the shaders it
// had as they were compiled.
TEST_P(PipelineTest, APipelineGrowsFromOneRayGenerationShaderToThree) {
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));

    StateObjectDescription description = tracer.Description().AllowAdditions();
    AppRef<ID3D12StateObject> pipeline = CreateStateObject(*this, description);
    // Every name with the identifier it had when it first appeared. Later steps compare against
    // these values, so a change at any step is caught, not just one between neighbours.
    std::vector<std::pair<LPCWSTR, Identifier>> identifiers{
        {u"TraceImage", IdentifierOf(pipeline.Get(), u"TraceImage").value()}};
    for (LPCWSTR added : {u"Second", u"Third"}) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(added)));
        const std::u16string name(added);
        StateObjectDescription addition =
            StateObjectDescription().AllowAdditions().Configs().Global(tracer.global.Get());
        // Copying the characters one by one narrows the name, which is enough because the names
        // are plain ASCII.
        addition.Local(tracer.local.Get()).Library(RayLibrary({TraceImageAs(std::string(name.begin(), name.end()))}));
        AppRef<ID3D12StateObject> grown;
        ASSERT_EQ(Device()->AddToStateObject(addition.Get(), pipeline.Get(), IID_PPV_ARGS(grown.Put())), S_OK);
        for (const auto& [old, identifier] : identifiers)
            EXPECT_EQ(IdentifierOf(grown.Get(), old), identifier);
        // Added after the comparison, so the loop above covers just the shaders that the pipeline
        // had before this step.
        identifiers.emplace_back(added, IdentifierOf(grown.Get(), added).value());

        // The whole set is traced again at each step: two shaders after the first addition, three
        // after the second.
        for (const auto& [rayGeneration, identifier] : identifiers) {
            ShaderTables tables = tracer.Tables(grown.Get(), {ImageTracer::kTriangles}, rayGeneration);
            EXPECT_EQ(tracer.Trace(grown.Get(), tables.Rays(kSize, kSize), top),
                      Image([](UINT, UINT) { return HitOf(4, 0, 10); }));
        }
        // The next step grows from this result, and the reference to the object it grew from is
        // dropped.
        pipeline = std::move(grown);
    }
}

// The collection's hit group names a shader that only the pipeline brings.
TEST_P(PipelineTest, AHitGroupOfACollectionFindsItsShaderInThePipeline) {
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));

    StateObjectDescription collectionDesc(D3D12_STATE_OBJECT_TYPE_COLLECTION);
    // RecordHit is named by the hit group but is in neither the library nor the exports, and
    // creating the collection must still succeed. The name is resolved when a pipeline includes
    // the collection.
    collectionDesc.Configs()
        .Global(tracer.global.Get())
        .Local(tracer.local.Get())
        .Library(RayLibrary({shaders::kTraceImage, shaders::kRecordMiss}))
        .HitGroup(ImageTracer::kTriangles, u"RecordHit");
    const auto collection = CreateStateObject(*this, collectionDesc);
    StateObjectDescription pipelineDesc = StateObjectDescription().Configs().Global(tracer.global.Get());
    // The pipeline supplies the missing shader together with a local root signature for it, since
    // the hit record's constant is read through that signature.
    pipelineDesc.Local(tracer.local.Get()).Library(RayLibrary({shaders::kRecordHit})).Collection(collection.Get());
    const auto pipeline = CreateStateObject(*this, pipelineDesc);

    ShaderTables tables = tracer.Tables(pipeline.Get(), {ImageTracer::kTriangles});
    EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), top),
              Image([](UINT, UINT) { return HitOf(4, 0, 10); }));
}

TEST_P(PipelineTest, SeveralThreadsMakePipelinesFromOneCollection) {
    StateObjectDescription collectionDesc(D3D12_STATE_OBJECT_TYPE_COLLECTION);
    collectionDesc.Configs()
        .Global(tracer.global.Get())
        .Local(tracer.local.Get())
        .Library(RayLibrary({shaders::kTraceImage, shaders::kRecordHit, shaders::kRecordMiss}))
        .HitGroup(ImageTracer::kTriangles, u"RecordHit");
    const auto collection = CreateStateObject(*this, collectionDesc);

    constexpr int kThreads = 4;
    // Both vectors have their full size before a thread starts, and each thread writes only its
    // own element, so no lock is needed and no element moves.
    std::vector<std::optional<Identifier>> identifiers(kThreads);
    std::vector<AppRef<ID3D12StateObject>> pipelines(kThreads);
    {
        // The inner scope matters: std::jthread joins when it is destroyed, so all threads have
        // finished before the results are read below.
        std::vector<std::jthread> threads;
        for (int index = 0; index < kThreads; ++index) {
            // The index is captured by value because the loop goes on changing it. The other
            // captures outlive the threads.
            threads.emplace_back([&, index] {
                StateObjectDescription desc = StateObjectDescription().Configs().Global(tracer.global.Get());
                desc.Collection(collection.Get());
                // The result code is not looked at here. A failed creation leaves its element
                // empty, which the main thread reports after the join.
                Device()->CreateStateObject(desc.Get(), IID_PPV_ARGS(pipelines[index].Put()));
                if (pipelines[index])
                    identifiers[index] = IdentifierOf(pipelines[index].Get(), ImageTracer::kTriangles);
            });
        }
    }
    for (int index = 0; index < kThreads; ++index) {
        ASSERT_TRUE(pipelines[index]) << index;
        // The hit group comes from the shared collection, so its identifier has to be the same in
        // each pipeline, whichever thread was first.
        EXPECT_EQ(identifiers[index], identifiers[0]);
    }

    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));
    // One pipeline is traced for all of them, the last in the vector, to show that a pipeline made
    // alongside others also runs.
    ShaderTables tables = tracer.Tables(pipelines.back().Get(), {ImageTracer::kTriangles});
    EXPECT_EQ(tracer.Trace(pipelines.back().Get(), tables.Rays(kSize, kSize), top),
              Image([](UINT, UINT) { return HitOf(4, 0, 10); }));
}

// The bytes of a root signature, as a library keeps them.
std::vector<std::byte> SerializedRootSignature(const std::vector<D3D12_ROOT_PARAMETER>& parameters,
                                               D3D12_ROOT_SIGNATURE_FLAGS flags) {
    const D3D12_ROOT_SIGNATURE_DESC desc{UINT(parameters.size()), parameters.data(), 0, nullptr, flags};
    AppRef<ID3DBlob> blob;
    // Throws because the function returns a value, which rules out gtest's ASSERT macros. The
    // exception fails the test that called it.
    if (D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.Put(), nullptr) != S_OK)
        throw std::runtime_error("D3D12SerializeRootSignature");
    const auto* bytes = static_cast<const std::byte*>(blob->GetBufferPointer());
    // The bytes are copied out, since the blob is released when the function returns.
    return {bytes, bytes + blob->GetBufferSize()};
}

// The library brings the configurations, a hit group and a local root signature that puts the record's constant in its
// second word. The description ties that root signature to the hit group by name, over its own default.
TEST_P(PipelineTest, ALibraryBringsItsSubobjectsAndTheDescriptionAssociatesThemByName) {
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));

    // The constant for register 2 comes first, so the one for register 1, which the shaders read,
    // moves from the first 32-bit word of the record's arguments to the second.
    const std::vector<std::byte> shifted = SerializedRootSignature({RootConstants(2, 1), RootConstants(1, 1)},
                                                                   D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    const std::vector<std::byte> runtimeData =
        RuntimeData()
            .RootSignature(D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, "Shifted", shifted)
            .ShaderConfig("Sizes", 32, 8)
            .PipelineConfig("Depth", 1)
            .HitGroup("LibraryGroup", "RecordHit")
            .Bytes();
    // Configs() is left out on purpose: the shader and pipeline configurations have to come from
    // the library's runtime data, and without them no pipeline could be made.
    StateObjectDescription description;
    description.Global(tracer.global.Get())
        .Local(tracer.local.Get())
        .Library(RayLibrary({shaders::kTraceImage, shaders::kRecordHit, shaders::kRecordMiss}, runtimeData))
        .AssociateByName(u"Shifted", {u"LibraryGroup"});
    const auto pipeline = CreateStateObject(*this, description);

    // The two words differ so that the image tells which root signature was used: record 1 for
    // Shifted, record 0 for the description's default. The shift by 32 puts the second word in the
    // upper half of the little-endian 64-bit value.
    constexpr uint64_t kFirstWord = ImageTracer::kFirstRecord, kSecondWord = ImageTracer::kFirstRecord + 1;
    ShaderTables tables(*this, pipeline.Get(), {u"TraceImage"}, {{u"RecordMiss", {ImageTracer::kMissRecord}}},
                        {{u"LibraryGroup", {kSecondWord << 32 | kFirstWord}}});
    EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), top),
              Image([](UINT, UINT) { return HitOf(4, 1, 10); }));
}

TEST_P(PipelineTest, ThePropertiesTellWhichShadersExistAndShareTheCountOfTheStateObject) {
    // The local root signature has a sampler, which the identifiers of ray-generation shaders and hit groups find.
    const auto sampling =
        CreateRootSignature({RootConstants(1, 1)}, {StaticSampler(0)}, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    // RecordMiss is associated as well, though its identifier is expected to carry no samplers, so
    // the zero below is not for want of a sampler in its root signature.
    StateObjectDescription description =
        tracer.Description().Local(sampling.Get()).For({u"TraceImage", u"RecordHit", u"RecordMiss", u"HitPlane"});
    const auto pipeline = CreateStateObject(*this, description);
    const AppRef<ID3D12StateObjectProperties> properties = QueryAs<ID3D12StateObjectProperties>(pipeline.Get());
    constexpr size_t kSamplersWord = 2;
    EXPECT_NE(IdentifierOf(pipeline.Get(), u"TraceImage").value()[kSamplersWord], 0u);
    EXPECT_NE(IdentifierOf(pipeline.Get(), u"Triangles").value()[kSamplersWord], 0u);
    EXPECT_EQ(IdentifierOf(pipeline.Get(), u"RecordMiss").value()[kSamplersWord], 0u);

    constexpr UINT64 kNone = 0xFFFFFFFF;
    // A size of 0 means that the name was found, and 0xFFFFFFFF that it was not. A hit group is
    // found only with the part it has: `Triangles` alone has no stack size, `anyhit` is absent
    // from it, and `Intersection` with a capital letter does not match.
    const std::pair<LPCWSTR, UINT64> stackSizes[] = {
        {u"TraceImage", 0},
        {u"RecordHit", 0},
        {u"Triangles", kNone},
        {u"Triangles::closesthit", 0},
        {u"Triangles::anyhit", kNone},
        {u"Boxes::intersection", 0},
        {u"Boxes::Intersection", kNone},
        {u"Nothing::closesthit", kNone},
    };
    for (const auto& [name, size] : stackSizes)
        EXPECT_EQ(properties->GetShaderStackSize(name), size) << testing::PrintToString(std::u16string(name));
    // Identifiers exist for what a shader record can name. A closest-hit shader is reached through
    // its hit group, so it has a stack size but no identifier.
    EXPECT_TRUE(properties->GetShaderIdentifier(u"Triangles"));
    EXPECT_FALSE(properties->GetShaderIdentifier(u"RecordHit")) << "only a part of its hit groups";
    EXPECT_FALSE(properties->GetShaderIdentifier(u"Nothing"));
    properties->SetPipelineStackSize(4096);
    // The size that was set is accepted but not kept: the getter answers 0.
    EXPECT_EQ(properties->GetPipelineStackSize(), 0u);

    // Starts out as a non-null pointer, so the check below proves that a failed QueryInterface
    // clears it.
    void* object = &object;
    EXPECT_EQ(pipeline->QueryInterface(__uuidof(ID3D12PipelineState), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // COM identity: asking any interface of an object for IUnknown must give the same pointer.
    EXPECT_EQ(QueryAs<IUnknown>(properties.Get()), QueryAs<IUnknown>(pipeline.Get())) << "one object, one IUnknown";
    AppRef<ID3D12StateObject> back;
    ASSERT_EQ(properties->QueryInterface(IID_PPV_ARGS(back.Put())), S_OK);
    EXPECT_EQ(back.Get(), pipeline.Get());
    // AddRef returns the new count, so one less is the count before the call, and Release restores
    // it. If that was 3, AddRef through the properties must return 4, which it can only do if both
    // interfaces share one counter.
    const ULONG count = pipeline->AddRef() - 1;
    pipeline->Release();
    EXPECT_EQ(properties->AddRef(), count + 1) << "the face counts for the state object";
    properties->Release();
}

TEST_P(PipelineTest, DispatchesWithoutAPipelineAreLoggedAndLeaveLaterWorkIntact) {
    CapturedLog log;
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{cover, {1, 0, 0, 10}, 4, 0}};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));
    StateObjectDescription description = tracer.Description();
    const auto pipeline = CreateStateObject(*this, description);
    ShaderTables tables = tracer.Tables(pipeline.Get(), {ImageTracer::kTriangles});

    const CommandList unbound = CreateList();
    // A null state object is bound explicitly and then dispatched with valid tables, so the
    // pipeline is the one thing missing. Each of the two calls has its own message, checked at the
    // end.
    unbound->SetPipelineState1(nullptr);
    unbound->DispatchRays(tables.Rays(kSize, kSize));
    Execute(unbound.Get());

    // The trace runs after the failed dispatch has been executed, to show that neither the device
    // nor the queue was harmed by it.
    EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), top),
              Image([](UINT, UINT) { return HitOf(4, 0, 10); }));
    EXPECT_TRUE(log.Contains("The ID3D12StateObject is null"));
    EXPECT_TRUE(log.Contains("Rays are dispatched without a raytracing state object"));
}

// Commands that begin with root constants dispatch after them, but with the root arguments of the list: the constants
// of the command, which would let every ray miss, are not set. A call with a count dispatches as many as it holds.
// Both are reported as not supported in full.
TEST_P(PipelineTest, IndirectRayDispatchesBesideRootConstantsOrWithACountRunWithTheRootArgumentsOfTheList) {
    CapturedLog log;
    const D3D12_GPU_VIRTUAL_ADDRESS cover = Cover(true);
    UAVBarrier(List());
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(std::vector<InstanceOf>{{cover, {1, 0, 0, 10}, 4}}));
    StateObjectDescription description = tracer.Description();
    const auto pipeline = CreateStateObject(*this, description);
    ShaderTables tables = tracer.Tables(pipeline.Get(), {ImageTracer::kTriangles});

    // The layout of one command for both signatures: 8 bytes of constants, then the dispatch at an
    // offset that already suits its 8-byte alignment, so there is no padding between them.
    struct Command {
        RayParameters parameters;
        D3D12_DISPATCH_RAYS_DESC rays;
    };
    const Command command{{.instanceMask = 0}, *tables.Rays(kSize, kSize)};
    const auto arguments = CreateUploadBuffer(std::span(&command, 1));
    const std::array<uint32_t, 1> count{1};
    const auto countBuffer = CreateUploadBuffer(count);
    D3D12_INDIRECT_ARGUMENT_DESC withConstants[] = {{D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT},
                                                    {D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS}};
    // Root parameter 0, no offset, two values: the same place that the list fills with `seen`.
    withConstants[0].Constant = {0, 0, 2};
    const D3D12_COMMAND_SIGNATURE_DESC constantsDesc{sizeof(Command), 2, withConstants};
    // This signature changes root arguments, so unlike the one below it must be given the root
    // signature they belong to.
    const auto constantsSignature =
        Create<ID3D12CommandSignature>(&ID3D12Device::CreateCommandSignature, &constantsDesc, tracer.global.Get());
    const D3D12_COMMAND_SIGNATURE_DESC raysDesc{sizeof(D3D12_DISPATCH_RAYS_DESC), 1, &withConstants[1]};
    const auto raysSignature = Create<ID3D12CommandSignature>(&ID3D12Device::CreateCommandSignature, &raysDesc,
                                                              static_cast<ID3D12RootSignature*>(nullptr));

    const auto besideConstants = CreateUAVBuffer(kSize * kSize * sizeof(RayResult));
    const auto counted = CreateUAVBuffer(kSize * kSize * sizeof(RayResult));
    ID3D12GraphicsCommandList10* list = List();
    UAVBarrier(list);
    const RayParameters seen{};
    list->SetComputeRootSignature(tracer.global.Get());
    list->SetComputeRoot32BitConstants(0, 2, &seen, 0);
    list->SetComputeRootShaderResourceView(1, top);
    list->SetComputeRootUnorderedAccessView(2, besideConstants->GetGPUVirtualAddress());
    list->SetPipelineState1(pipeline.Get());
    list->ExecuteIndirect(constantsSignature.Get(), 1, arguments.Get(), 0, nullptr, 0);
    // The output is switched between the calls, so each writes a buffer of its own and one cannot
    // hide a failure of the other.
    list->SetComputeRootUnorderedAccessView(2, counted->GetGPUVirtualAddress());
    // The same buffer serves again, with the offset skipping the constants so that the command
    // starts at the dispatch.
    list->ExecuteIndirect(raysSignature.Get(), 1, arguments.Get(), sizeof(RayParameters), countBuffer.Get(), 0);

    const auto hits = Image([](UINT, UINT) { return HitOf(4, 0, 10); });
    EXPECT_EQ(ReadBack<RayResult>(besideConstants.Get()), hits);
    EXPECT_EQ(ReadBack<RayResult>(counted.Get()), hits);
    // Both calls qualify for the report, yet it is expected once.
    EXPECT_EQ(log.Count(UsesJRL() ? "Unsupported: ExecuteIndirect with DispatchRays type and Root Arguments, Count "
                                    "Buffer or Predication is not supported"
                                  : "Unsupported: Function not implemented: ExecuteIndirect"),
              1u)
        << "once per process";
}

INSTANTIATE_RAY_MACHINE_SUITE(PipelineTest);

// Descriptions that no pipeline can be made of.
class RefusedDescriptionTest : public RayMachineTest {};

TEST_P(RefusedDescriptionTest, BadDescriptionsAndLibrariesAreRefused) {
    ImageTracer tracer(*this);
    const std::vector<std::byte> library =
        RayLibrary({shaders::kTraceImage, shaders::kRecordHit, shaders::kRecordMiss});
    // Keeps a genuine beginning and loses the rest, which tests the checks on sizes and offsets.
    // The garbage below fails from its first bytes.
    const std::vector<std::byte> truncated(library.begin(), library.begin() + library.size() / 2);
    const std::vector<std::byte> garbage(64, std::byte{0x5A});
    // Register 2 where the tracer's local root signature has register 1, so the two cannot pass
    // for equal.
    const auto otherLocal =
        CreateRootSignature({RootConstants(2, 1)}, {}, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    StateObjectDescription collectionDesc(D3D12_STATE_OBJECT_TYPE_COLLECTION);
    collectionDesc.Configs().Global(tracer.global.Get()).Local(tracer.local.Get()).Library(library);
    const auto collection = CreateStateObject(*this, collectionDesc);

    // Each case is a function, so its description is built inside the loop under the trace that
    // names the case. Apart from the one flaw in its title, each starts from parts that other
    // tests use successfully.
    const std::pair<const char*, std::function<StateObjectDescription()>> cases[] = {
        {"a hit group of a shader that no library has",
         [&] { return tracer.Description().HitGroup(u"Lost", u"NoSuchShader"); }},
        {"an association with an export that does not exist",
         [&] { return tracer.Description().Local(tracer.local.Get()).For({u"NoSuchExport"}); }},
        {"a truncated library",
         [&] { return StateObjectDescription().Configs().Global(tracer.global.Get()).Library(truncated); }},
        {"a library that is no container",
         [&] { return StateObjectDescription().Configs().Global(tracer.global.Get()).Library(garbage); }},
        {"an export of a function that the library lacks",
         [&] {
             return StateObjectDescription().Configs().Global(tracer.global.Get()).Library(library, {{u"Missing"}});
         }},
        {"an export of a collection that it lacks",
         [&] {
             return StateObjectDescription()
                 .Configs()
                 .Global(tracer.global.Get())
                 .Collection(collection.Get(), {{u"Missing"}});
         }},
        {"an association by name with a subobject that no library defines",
         [&] { return tracer.Description().AssociateByName(u"NoSuchSubobject", {u"RecordHit"}); }},
        {"exports with different shader configurations",
         [&] { return tracer.Description().ShaderConfig(64).For({u"RecordMiss"}); }},
        {"a hit group whose shaders have different local root signatures",
         [&] { return tracer.Description().Local(otherLocal.Get()).For({u"HitPlane"}); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        StateObjectDescription description = make();
        AppRef<ID3D12StateObject> object;
        // Refusal has two parts: the error code, and an output pointer that stays empty.
        EXPECT_EQ(Device()->CreateStateObject(description.Get(), IID_PPV_ARGS(object.Put())), E_INVALIDARG);
        EXPECT_FALSE(object);
    }
    AppRef<ID3D12StateObject> none;
    EXPECT_EQ(Device()->CreateStateObject(nullptr, IID_PPV_ARGS(none.Put())), E_INVALIDARG);

    // Both the pipeline and the addition must allow additions.
    StateObjectDescription closed = tracer.Description(), open = tracer.Description().AllowAdditions();
    const auto closedPipeline = CreateStateObject(*this, closed), openPipeline = CreateStateObject(*this, open);
    StateObjectDescription allowing = StateObjectDescription().AllowAdditions().Library(library, {{u"TraceImage"}});
    StateObjectDescription notAllowing = StateObjectDescription().Library(library, {{u"TraceImage"}});
    // In each pair just one side allows additions: first the addition but not the pipeline, then
    // the pipeline but not the addition.
    for (const auto& [pipeline, addition] :
         {std::pair(closedPipeline.Get(), &allowing), {openPipeline.Get(), &notAllowing}}) {
        AppRef<ID3D12StateObject> grown;
        EXPECT_EQ(Device()->AddToStateObject(addition->Get(), pipeline, IID_PPV_ARGS(grown.Put())), E_INVALIDARG);
        EXPECT_FALSE(grown);
    }
}

INSTANTIATE_RAY_MACHINE_SUITE(RefusedDescriptionTest);

} // namespace
