// Random programs that synchronise correctly must give what running their commands in order gives, and occlusion
// queries around their draws the pixels that those draws cover.

#include "jrl/jrl_fixture.h"

#include <random>

namespace {

using namespace scope;

// How a program orders its commands. One way is used for the whole of a program, chosen by the
// test parameter.
enum class Synchronization { ResourceBarriers, StageBarriers, DeclaredUses };

// Each step is recorded into the list and at the same time applied to the expected words of its
// resource on the CPU, in program order. After Submit the real contents must equal that model,
// whatever order the commands really ran in. The second parameter turns attachment mapping on.
class RandomProgram : public JRLTest, public testing::WithParamInterface<std::tuple<Synchronization, bool>> {
public:
    RandomProgram() : JRLTest(std::get<bool>(GetParam()) ? JRLOption::ColorAttachmentMapping : JRLOptions()) {}

    void RunProgram(uint32_t seed) {
        m_random.seed(seed);
        // The complement gives the queries a different sequence that is still fixed by the seed.
        m_queryRandom.seed(~seed);
        m_draws = m_dispatches = m_copies = 0;
        // One fixture runs many programs, so whatever describes a program starts afresh here. The
        // active query needs no reset, since the last list of the previous program ended it.
        m_queryCounts = {};
        m_queryResults.clear();
        m_resources.clear();
        for (uint32_t index = 0; index < kResourceCount; ++index)
            m_resources.push_back(NewResource(index % 2 == 0));

        const uint32_t lists = 1 + Pick(4);
        for (uint32_t index = 0; index < lists; ++index) {
            // Odd seeds give short lists of 0 to 7 steps, even seeds lists of up to 29. A list may
            // be empty.
            for (uint32_t steps = Pick(seed % 2 ? 8 : 30); steps != 0; --steps) {
                RecordQueryStep();
                RecordStep();
            }
            // A query must not stay open across the end of a list.
            EndQuery();
            // One boundary in six becomes a submission. With declared uses the lists stay in one
            // batch.
            if (index + 1 < lists)
                Pick(6) == 0 && !Uses(Synchronization::DeclaredUses) ? void(Commit()) : NextList();
        }
        Submit();

        for (const auto& [results, count] : m_queryResults)
            EXPECT_EQ(ValuesOf<uint64_t>(ReadBuffer(*results)), std::vector<uint64_t>{count});
        for (const Resource& resource : m_resources)
            EXPECT_EQ(resource.texture ? Pixels(resource.texture) : Words(resource.buffer), resource.expected);
        const auto isOwnDraw = [](const GpuLogEntry& entry) {
            return entry.event == GpuEvent::Draw && entry.value == kDrawVertices;
        };
        EXPECT_EQ(std::ranges::count_if(log, isOwnDraw), m_draws);
        EXPECT_EQ(Count(GpuEvent::Dispatch), m_dispatches);
        // Copies include the query resolves, and dispatches include the buffer fills, since the
        // log shows them as such.
        EXPECT_EQ(Count(GpuEvent::Copy), m_copies);
        EXPECT_THAT(TakeReports(), IsEmpty());
    }

private:
    static constexpr uint32_t kResourceCount = 6, kQueryCount = 2;
    static constexpr uint32_t kDrawVertices = 5; // unlike any of the layer's own draws; the last two make no triangle

    // Exactly one of buffer and texture is set. The expected words are the CPU model; state, begun
    // and usedInState serve resource barriers, and writer and readers serve stage barriers.
    struct Resource {
        ZRLBuffer* buffer = nullptr;
        ZRLTexture* texture = nullptr;
        Values expected;
        JRLBarrierScope state = kCopySource;
        // A split barrier whose first half is recorded and whose second half is still due.
        std::optional<JRLBarrier> begun;
        // Whether a command has used the resource since its last barrier.
        bool usedInState = false;
        // The stage of the last write, and the stages that have read since then.
        JRLStages writer, readers;
    };

    struct Use {
        Resource& resource;
        JRLStages stage;
        JRLBarrierScope state;
    };

    // Queries run beside the program, from a generator of their own, so that they leave its commands as they are.
    void RecordQueryStep() {
        // Both numbers are drawn on every call. Half of the choices, 3 to 5, do nothing.
        const uint32_t query = m_queryRandom() % kQueryCount;
        switch (m_queryRandom() % 6) {
        case 0:
            if (!m_activeQuery) {
                list->beginVisibilityQuery(query, JROVisibilityQueryMode::Counting);
                m_activeQuery = query;
                m_queryCounts[query] = 0;
            }
            return;
        case 1: return EndQuery();
        case 2:
            // Tests whether a count exists, not whether it is above zero: a query begun without
            // draws is resolved too and must give 0. An active query is left alone, as its count
            // isn't final.
            if (m_activeQuery != query && m_queryCounts[query]) {
                ZRLBuffer* results = Buffer(Values(2, ~0u));
                list->resolveVisibilityQueryResults(query, 1, results, 0);
                // The count is saved by value, because the query may begin again and start from 0
                // before the program ends.
                m_queryResults.emplace_back(results, *m_queryCounts[query]);
                ++m_copies;
            }
            return;
        }
    }

    void EndQuery() {
        // Emptying the active query as it is read makes a second call harmless, so callers needn't
        // check first.
        if (const std::optional<uint32_t> query = std::exchange(m_activeQuery, std::nullopt))
            list->endVisibilityQuery(*query, JROVisibilityQueryMode::Counting);
    }

    bool Uses(Synchronization kind) const { return std::get<Synchronization>(GetParam()) == kind; }
    uint32_t Pick(uint32_t count) { return m_random() % count; }

    Resource NewResource(bool isTexture) {
        Resource resource{.expected = Values(kPixels)};
        // Passed by reference, since a copy of the generator would give every resource the same
        // words and leave the original where it was.
        std::ranges::generate(resource.expected, std::ref(m_random));
        if (isTexture)
            Upload(*(resource.texture = Target()), resource.expected);
        else
            resource.buffer = Buffer(resource.expected);
        return resource;
    }

    void RecordStep() {
        const uint32_t first = Pick(kResourceCount);
        Resource& to = m_resources[first];
        // Steps 1 to 5 places on from the destination, modulo 6, so the two are never the same:
        // from 4, a pick of 3 gives 8 % 6 = 2.
        Resource& from = m_resources[(first + 1 + Pick(kResourceCount - 1)) % kResourceCount];
        switch (Pick(8)) {
        case 0: return RecordMix(to, from, JRLStage::Compute);
        case 1: return RecordMix(to, from, Pick(2) ? JRLStage::Vertex : JRLStage::Fragment);
        case 2:
        case 3: return to.texture ? RecordDraw(to, from) : RecordMix(to, from, JRLStage::Compute);
        case 4: return RecordCopy(to, from);
        case 5: return RecordClear(to);
        default: return RecordEarlyTransition(to);
        }
    }

    void Barrier(Resource& resource, const JRLBarrier& barrier, JRLBarrierFlags flags = {}) {
        if (resource.texture)
            list->resourceBarrier(barrier, resource.texture, {}, flags);
        else
            list->resourceBarrier(barrier, resource.buffer, flags);
        // Even the first half of a split moves the recorded state on, so the next barrier starts
        // from where the split will end.
        resource.state = barrier.after;
        resource.usedInState = false;
    }

    void EndSplitBarrier(Resource& resource) {
        if (const std::optional<JRLBarrier> begun = std::exchange(resource.begun, std::nullopt))
            Barrier(resource, *begun, JRLBarrierFlag::EndOnly);
    }

    // To a state that the resource may never be used in, whole or split.
    void RecordEarlyTransition(Resource& resource) {
        // The other two ways of ordering don't keep track of states.
        if (!Uses(Synchronization::ResourceBarriers))
            return;
        constexpr JRLBarrierScope kStates[] = {kUnorderedAccess, kPixelResource, kNonPixelResource, kShaderResource,
                                               kCopyDestination, kCopySource,    kGenericRead,      kTarget};
        EndSplitBarrier(resource);
        // kTarget stands last and a buffer picks from one state fewer, so a buffer is never given
        // it.
        const JRLBarrier barrier{resource.state, kStates[Pick(std::size(kStates) - !resource.texture)]};
        // One in three is split. Its second half follows before the next use or transition, which
        // may be in a later list.
        if (Pick(3) == 0)
            resource.begun = barrier;
        Barrier(resource, barrier, resource.begun ? JRLBarrierFlag::BeginOnly : JRLBarrierFlags());
    }

    void Transition(const Use& use) {
        Resource& resource = use.resource;
        EndSplitBarrier(resource);
        const JRLBarrierScope& state = resource.state;
        // The current state will do if it covers the stage and the semantic and has the same
        // access.
        const bool suits =
            state.stages.Has(use.stage) && state.semantic.Has(use.state.semantic) && state.access == use.state.access;
        // Even a fitting state needs a barrier when it writes and was already used: two mixes into
        // one resource must not overlap. Targets are exempt, and the first use after an early
        // transition is covered by that transition.
        if (!suits || (state.Writes() && state != kTarget && resource.usedInState))
            Barrier(resource, {state, use.state});
        // Set last, because Barrier clears it.
        resource.usedInState = true;
    }

    void OrderStages(const Use& use) {
        Resource& resource = use.resource;
        const bool writes = use.state.Writes();
        // A write waits for the last writer and every reader since. A read waits for the writer,
        // unless its stage has waited already. After a compute write, the first fragment read gets
        // a barrier and the second none, and a following copy into the resource waits for both
        // compute and fragment.
        const JRLStages producers = writes                            ? resource.writer | resource.readers
                                    : resource.readers.Has(use.stage) ? JRLStages()
                                                                      : resource.writer;
        if (producers)
            list->barrierAfterStages(producers, use.stage);
        resource.readers = writes ? JRLStages() : resource.readers | use.stage;
        resource.writer = writes ? use.stage : resource.writer;
    }

    void Declare(const Use& use, bool begins) {
        const auto [buffer, texture] = std::pair(use.resource.buffer, use.resource.texture);
        if (texture && begins)
            list->beginUsingTexture(texture, {}, use.stage, use.state.access);
        else if (texture)
            list->endUsingTexture(texture, {}, use.stage, use.state.access);
        else if (begins)
            list->beginUsingBuffer(buffer, use.stage, use.state.access);
        else
            list->endUsingBuffer(buffer, use.stage, use.state.access);
    }

    // Orders every use before the command is recorded. Declared uses must also be closed, which
    // happens after the command; for the other two ways that last loop is empty.
    void Record(std::initializer_list<Use> uses, const std::function<void()>& command) {
        for (const Use& use : uses) {
            switch (std::get<Synchronization>(GetParam())) {
            case Synchronization::ResourceBarriers: Transition(use); break;
            case Synchronization::StageBarriers: OrderStages(use); break;
            case Synchronization::DeclaredUses: Declare(use, true); break;
            }
        }
        command();
        for (const Use& use : Uses(Synchronization::DeclaredUses) ? uses : std::initializer_list<Use>())
            Declare(use, false);
    }

    Use ShaderRead(Resource& resource, JRLStages stage) {
        // Half of the reads ask for the state that suits any shader stage, the others for the
        // narrower one of their own stage.
        return {resource, stage,
                Pick(2)                       ? kShaderResource
                : stage == JRLStage::Fragment ? kPixelResource
                                              : kNonPixelResource};
    }

    // A shader finds a resource as buffer `slot`, or else as texture `slot`.
    void Bind(const Resource& resource, uint32_t slot, JRLBindPoints points) {
        // The kind that the resource lacks is bound as 0, which replaces what an earlier command
        // left in the slot.
        list->setAddress(resource.buffer ? resource.buffer->gpuAddress() : 0, slot, points);
        list->setTexture(resource.texture ? resource.texture->gpuResourceID() : 0, slot, points);
        // Tells the shader which kind it got. Resources sit in slots 0 and 1, their flags in slots
        // 2 and 3.
        const uint32_t isTexture = resource.texture != nullptr;
        list->setBytes(&isTexture, sizeof isTexture, kKindSlots + slot, points);
    }
    static constexpr uint32_t kKindSlots = 2;

    static uint32_t Load(ShaderContext& gpu, uint32_t slot, uint32_t word) {
        // Words run along the rows, so word 6 is the texel at x 2, y 1.
        return gpu.Argument<uint32_t>(kKindSlots + slot)
                   ? gpu.LoadTexel(gpu.Texture(slot), {word % kSize, word / kSize}).bits[0]
                   : gpu.Argument<uint32_t>(slot, word);
    }

    static void Mix(ShaderContext& gpu) {
        for (uint32_t word = 0; word < kPixels; ++word) {
            // Neither order nor repetition goes unnoticed: 1 mixed with 2 gives 5, and mixed again
            // gives 17. Overflow wraps in the same way in the CPU model.
            const uint32_t value = Load(gpu, 0, word) * 3 + Load(gpu, 1, word);
            if (gpu.Argument<uint32_t>(kKindSlots))
                gpu.StoreTexel(gpu.Texture(0), {word % kSize, word / kSize}, {{value}});
            else
                gpu.Store(gpu.Buffer(0).address + word * sizeof word, value);
        }
    }

    void RecordMix(Resource& to, Resource& from, JRLStages stage) {
        Record({{to, stage, kUnorderedAccess}, ShaderRead(from, stage)}, [&] {
            Bind(to, 0, JRLBindPoint::All);
            Bind(from, 1, JRLBindPoint::All);
            // What a mixing draw covers is no concern of the program, so it runs outside queries.
            if (stage != JRLStage::Compute)
                EndQuery();
            if (stage == JRLStage::Compute) {
                list->setComputePipelineState(m_mixInKernel, kOne);
                list->dispatchThreads(kOne);
                ++m_dispatches;
                return;
            }
            list->setRenderAttachments({});
            // A viewport of one pixel makes the fragment shader mix exactly once.
            SetViewport(1);
            list->setRenderPipelineState(stage == JRLStage::Vertex ? m_mixInVertex : m_mixInFragment, 1);
            list->drawPrimitivesWithVertexStart(0, kDrawVertices, 1, 0);
            ++m_draws;
        });
        for (uint32_t word = 0; word < kPixels; ++word)
            to.expected[word] = to.expected[word] * 3 + from.expected[word];
    }

    void RecordDraw(Resource& to, Resource& from) {
        const uint32_t rows = 1 + Pick(kSize);
        Record({{to, JRLStage::Fragment, kTarget}, ShaderRead(from, JRLStage::Fragment)}, [&] {
            SetTargets(to.texture);
            // Rows below the scissor keep their old contents, so the model changes just the first
            // rows * 4 words.
            list->setScissorRects({{{0, 0, kSize, rows}}});
            Bind(from, 1, JRLBindPoint::Fragment);
            list->setRenderPipelineState(m_invert, 1);
            list->drawPrimitivesWithVertexStart(0, kDrawVertices, 1, 0);
            // The scissor decides the count: 3 rows of 4 pixels add 12 samples.
            if (m_activeQuery)
                *m_queryCounts[*m_activeQuery] += rows * kSize;
            ++m_draws;
        });
        std::transform(from.expected.begin(), from.expected.begin() + rows * kSize, to.expected.begin(),
                       std::bit_not());
    }

    void RecordCopy(Resource& to, Resource& from) {
        constexpr ZRLSize kAll{kSize, kSize, 1};
        // Rows are packed without gaps, 16 bytes each, so a buffer and a texture hold the same
        // words in the same order and the model can be copied as it is.
        constexpr uint32_t kPitch = kSize * sizeof(uint32_t);
        Record({{to, JRLStage::Blit, kCopyDestination}, {from, JRLStage::Blit, kCopySource}}, [&] {
            if (to.texture && from.texture)
                list->copyFromTexture(from.texture, to.texture);
            else if (to.texture)
                list->copyFromBuffer(from.buffer, 0, kPitch, 0, kAll, to.texture, 0, 0, JRLTexturePlane::Color, {});
            else if (from.texture)
                list->copyFromTexture(from.texture, 0, 0, JRLTexturePlane::Color, {}, kAll, to.buffer, 0, kPitch, 0);
            else
                Copy(to.buffer, from.buffer);
            ++m_copies;
        });
        to.expected = from.expected;
    }

    void RecordClear(Resource& to) {
        // Half of the clears cover everything, the others 1 to 4 rows. A texture clear inside a
        // query adds nothing to the expected count.
        const uint32_t value = m_random(), rows = Pick(2) ? kSize : 1 + Pick(kSize);
        if (to.buffer) {
            Record({{to, JRLStage::Compute, kUnorderedAccess}},
                   [&] { list->fillBuffer(to.buffer, {0, rows * kSize * sizeof value}, value); });
            ++m_dispatches;
        } else {
            Record({{to, JRLStage::Fragment, kTarget}},
                   [&] { list->clearTexture(to.texture, Color(value), {}, {{}, {kSize, rows, 1}}); });
        }
        std::fill_n(to.expected.begin(), rows * kSize, value);
    }

    ZRLComputePipelineState* const m_mixInKernel = Kernel([](ShaderContext& gpu, const ThreadInput&) { Mix(gpu); });
    ZRLRenderPipelineState* const m_mixInFragment =
        Pipeline([](ShaderContext& gpu, auto&, auto&) { Mix(gpu); }, Cover, ZRLPixelFormat::Invalid);
    ZRLRenderPipelineState* const m_mixInVertex = Pipeline([](auto&...) {},
                                                           [](ShaderContext& gpu, const VertexInput& vertex, auto&) {
                                                               // The draw has five vertices, but the mix must
                                                               // happen once.
                                                               if (vertex.vertexID == 0)
                                                                   Mix(gpu);
                                                           },
                                                           ZRLPixelFormat::Invalid);
    ZRLRenderPipelineState* const m_invert =
        Pipeline([](ShaderContext& gpu, const FragmentInput& in, FragmentOutput& out) {
            // Truncating the pixel centre gives its column and row: position (2.5, 1.5) reads word
            // 1 * 4 + 2 = 6.
            out.SetColor(0, {{~Load(gpu, 1, uint32_t(in.position[1]) * kSize + uint32_t(in.position[0]))}});
        });

    std::mt19937 m_random, m_queryRandom;
    std::optional<uint32_t> m_activeQuery;
    std::array<std::optional<uint64_t>, kQueryCount> m_queryCounts; // nothing until the query is first begun
    std::vector<std::pair<ZRLBuffer*, uint64_t>> m_queryResults;
    std::vector<Resource> m_resources;
    uint32_t m_draws = 0, m_dispatches = 0, m_copies = 0;
};

TEST_P(RandomProgram, EqualsInOrderExecution) {
    // Stops at the first seed that fails, so that the trace names it and later programs don't bury
    // its output.
    for (uint32_t seed = 0; seed < 300 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        RunProgram(seed);
        memory->reset();
    }
}

// Three ways of ordering, with and without mapping, make six runs of up to 300 programs.
INSTANTIATE_TEST_SUITE_P(Ordering, RandomProgram,
                         testing::Combine(testing::Values(Synchronization::ResourceBarriers,
                                                          Synchronization::StageBarriers,
                                                          Synchronization::DeclaredUses),
                                          testing::Bool()));

} // namespace
