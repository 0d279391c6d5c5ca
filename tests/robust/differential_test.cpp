// Random but valid programs of copies, clears, draws, dispatches and barriers of both kinds, over several lists on two
// queues. Each runs on both recording paths and must leave the bytes that a plain model of Direct3D 12 computes, with
// the GPU's validation silent.

#include "d3d12_lists/list_fixture.h"

#include <random>
#include <variant>

using namespace hlsl;

namespace {

constexpr UINT kBufferWords = 256;
// Two halves of 128 words start at bytes 0 and 512, which suits the 512-byte alignment that
// Direct3D asks of texture data placed in a buffer.
constexpr UINT kHalf = kBufferWords / 2; // where a row of a target may lie in a buffer, as copies align it
constexpr UINT kBufferCount = 3, kTargetCount = 2;

// The resources of a program, buffers first: a resource's number indexes both the model and the GPU's objects.
constexpr UINT kResourceCount = kBufferCount + kTargetCount;
// Numbers 0 to 2 are buffers, 3 and 4 are targets.
constexpr bool IsTarget(UINT resource) {
    return resource >= kBufferCount;
}

struct ClearTarget {
    UINT target, value;
};
struct DrawPixels {
    UINT target, value, first, count;
};
struct Fill { // u[first + x] = value + x
    UINT buffer, value, first, count;
};
// The two resources must differ, since a recorder tracks a single state per resource and a copy
// needs its source and destination in different ones. The same holds for CopyPixels.
struct CopyWords {
    UINT to, toWord, from, fromWord, count;
};
struct RowToBuffer {
    UINT buffer, half, target;
};
struct BufferToRow {
    UINT target, buffer, half;
};
struct CopyPixels {
    UINT to, toX, from, fromX, count;
};
using Operation = std::variant<ClearTarget, DrawPixels, Fill, CopyWords, RowToBuffer, BufferToRow, CopyPixels>;

// Queue 0 is the fixture's own, queue 1 the second one that Differential creates.
struct ListPlan {
    UINT queue;
    std::vector<Operation> operations;
};

// What each operation leaves, word by word.
class Model {
public:
    explicit Model(std::vector<Words> initial) : m_words(std::move(initial)) {}

    const Words& operator[](UINT resource) const { return m_words[resource]; }

    // Overload resolution picks the Do for the alternative held, so a new kind of operation does
    // not compile until both Model and Recorder handle it.
    void Apply(const Operation& operation) {
        std::visit([this](const auto& op) { Do(op); }, operation);
    }

private:
    void Do(const ClearTarget& op) { std::ranges::fill(m_words[op.target], op.value); }
    // Nothing here checks bounds: the generator must keep first + count within the row, and
    // likewise for the other ranges below.
    void Do(const DrawPixels& op) { std::fill_n(&m_words[op.target][op.first], op.count, op.value); }
    // With first 10, value 7 and count 3, words 10, 11 and 12 become 7, 8 and 9.
    void Do(const Fill& op) {
        for (UINT x = 0; x < op.count; ++x)
            m_words[op.buffer][op.first + x] = op.value + x;
    }
    void Do(const CopyWords& op) { std::copy_n(&m_words[op.from][op.fromWord], op.count, &m_words[op.to][op.toWord]); }
    // Copies the whole row of kRowWidth words and leaves the rest of the half as it was.
    void Do(const RowToBuffer& op) { std::ranges::copy(m_words[op.target], &m_words[op.buffer][op.half * kHalf]); }
    void Do(const BufferToRow& op) {
        std::copy_n(&m_words[op.buffer][op.half * kHalf], kRowWidth, &m_words[op.target][0]);
    }
    void Do(const CopyPixels& op) { std::copy_n(&m_words[op.from][op.fromX], op.count, &m_words[op.to][op.toX]); }

    std::vector<Words> m_words;
};

// Programs of a seed. Values stay small, so that a float clear colour holds them exactly.
class Generator {
public:
    // InitialWords and Lists draw from the same random stream, so their order, and the order of
    // the draws inside them, decides what program a seed stands for. Adding or moving a draw
    // changes the programs of all seeds.
    explicit Generator(uint32_t seed) : m_random(seed) {}

    std::vector<Words> InitialWords() {
        std::vector<Words> words;
        for (UINT resource = 0; resource < kResourceCount; ++resource) {
            Words& w = words.emplace_back(IsTarget(resource) ? kRowWidth : kBufferWords);
            for (uint32_t& word : w)
                word = Value();
        }
        return words;
    }

    std::vector<ListPlan> Lists() {
        // Two to five lists, each with one to ten operations.
        std::vector<ListPlan> lists(Below(4) + 2);
        for (ListPlan& list : lists) {
            list.queue = Below(2);
            list.operations.resize(Below(10) + 1);
            // The first operation has no predecessor to repeat. A later one repeats the one before
            // it about one time in three, and since that may itself be a repeat, runs of three or
            // more writes to the same bytes occur.
            for (size_t index = 0; index < list.operations.size(); ++index)
                list.operations[index] = index && Below(3) == 0 ? Again(list.operations[index - 1]) : AnyOperation();
        }
        return lists;
    }

private:
    // Gives 0 to bound - 1. The bound must be at least 1, as 0 would wrap round to the largest
    // UINT.
    UINT Below(UINT bound) { return std::uniform_int_distribution<UINT>(0, bound - 1)(m_random); }
    // Gives 1 to 65536. A float holds whole numbers exactly up to 2^24, so a clear loses nothing.
    UINT Value() { return Below(1 << 16) + 1; }
    UINT Buffer() { return Below(kBufferCount); }
    UINT Target() { return kBufferCount + Below(kTargetCount); }
    // Picks a resource other than the given one among `count` of them from `first` on, by stepping
    // 1 to count - 1 places round the ring. For resource 1 of buffers 0 to 2 the step is 1 or 2,
    // giving 2 or 0; for target 4 of 3 and 4 the step is 1, giving 3. The count must be at least
    // 2.
    UINT Other(UINT resource, UINT first, UINT count) {
        return first + (resource - first + 1 + Below(count - 1)) % count;
    }

    // The same operation with a new value, on the same bytes: writes that only a barrier orders, which random
    // operations would seldom give.
    Operation Again(Operation operation) {
        std::visit(
            [this](auto& op) {
                // Copies have no value and are repeated unchanged. They still put two writes on
                // the same bytes, though their result is the same either way.
                if constexpr (requires { op.value; })
                    op.value = Value();
            },
            operation);
        return operation;
    }

    Operation AnyOperation() {
        switch (Below(7)) {
        case 0: return ClearTarget{Target(), Value()};
        case 1: {
            // The count is drawn from what is left after `first`, so the draw covers at least one
            // pixel and ends within the row.
            const UINT first = Below(kRowWidth);
            return DrawPixels{Target(), Value(), first, Below(kRowWidth - first) + 1};
        }
        case 2: {
            const UINT first = Below(kBufferWords);
            // At most 24 words, and fewer near the end: from word 250 only 6 are left, so the
            // count is 1 to 6.
            return Fill{Buffer(), Value(), first, Below(std::min(kBufferWords - first, 24u)) + 1};
        }
        case 3: {
            // The later of the two starts limits the count. With toWord 200 and fromWord 240 at
            // most 16 words are copied, so the source ends at word 256 at the latest.
            const UINT to = Buffer(), toWord = Below(kBufferWords), fromWord = Below(kBufferWords);
            return CopyWords{to, toWord, Other(to, 0, kBufferCount), fromWord,
                             Below(kBufferWords - std::max(toWord, fromWord)) + 1};
        }
        case 4: return RowToBuffer{Buffer(), Below(2), Target()};
        case 5: return BufferToRow{Target(), Buffer(), Below(2)};
        default: {
            const UINT to = Target(), toX = Below(kRowWidth), fromX = Below(kRowWidth);
            return CopyPixels{to, toX, Other(to, kBufferCount, kTargetCount), fromX,
                              Below(kRowWidth - std::max(toX, fromX)) + 1};
        }
        }
    }

    std::mt19937 m_random;
};

// How a resource is used, in either kind of barrier.
struct Use {
    D3D12_RESOURCE_STATES state;
    D3D12_BARRIER_SYNC sync;
    D3D12_BARRIER_ACCESS access;
    D3D12_BARRIER_LAYOUT layout;
};
// One row for each state that Recorder uses. The common row has no sync and no access, which fits
// the ends of a list: enhanced barriers use it only for a resource's first move and in Finish.
constexpr Use kUses[] = {
    {D3D12_RESOURCE_STATE_COMMON, D3D12_BARRIER_SYNC_NONE, D3D12_BARRIER_ACCESS_NO_ACCESS, D3D12_BARRIER_LAYOUT_COMMON},
    {D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_BARRIER_SYNC_RENDER_TARGET, D3D12_BARRIER_ACCESS_RENDER_TARGET,
     D3D12_BARRIER_LAYOUT_RENDER_TARGET},
    {D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_BARRIER_SYNC_COMPUTE_SHADING, D3D12_BARRIER_ACCESS_UNORDERED_ACCESS,
     D3D12_BARRIER_LAYOUT_UNORDERED_ACCESS},
    {D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_ACCESS_COPY_SOURCE,
     D3D12_BARRIER_LAYOUT_COPY_SOURCE},
    {D3D12_RESOURCE_STATE_COPY_DEST, D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_ACCESS_COPY_DEST,
     D3D12_BARRIER_LAYOUT_COPY_DEST},
};
// The result of the search is dereferenced unchecked, so the state must have a row in kUses.
constexpr const Use& UseOf(D3D12_RESOURCE_STATES state) {
    return *std::ranges::find(kUses, state, &Use::state);
}

enum class BarrierKind { Legacy, Enhanced };

// Records operations into a list with the barriers that Direct3D 12 asks for, of either kind. Every resource is common
// at either end of a list, so that lists may run in any order on either queue once a fence orders them.
class Recorder {
public:
    // Recorder keeps a reference to this and owns none of the objects, so both must outlive the
    // recording. The views count from 0 at the first target, unlike the objects, which are indexed
    // by resource number.
    struct Resources {
        std::array<ID3D12Resource*, kResourceCount> objects;
        std::array<D3D12_CPU_DESCRIPTOR_HANDLE, kTargetCount> targetViews;
        std::array<D3D12_VIEWPORT, 1> viewport;
        D3D12_RECT scissor;
        ID3D12RootSignature* signature;
        ID3D12PipelineState *paint, *fill;
        D3D12_VERTEX_BUFFER_VIEW pixels;
    };

    Recorder(ID3D12GraphicsCommandList7* list, const Resources& resources, BarrierKind kind)
        : m_list(list), m_resources(resources), m_kind(kind) {
        m_states.fill(D3D12_RESOURCE_STATE_COMMON);
    }

    void Record(const Operation& operation) {
        std::visit([this](const auto& op) { Do(op); }, operation);
    }

    // Must come after the last Record and before the list is closed, as the next list's recorder
    // assumes that all resources are common. Resources that the list left alone are still common
    // and get no barrier.
    void Finish() {
        for (UINT resource = 0; resource < kResourceCount; ++resource)
            Move(resource, D3D12_RESOURCE_STATE_COMMON);
        Flush();
    }

private:
    void Do(const ClearTarget& op) {
        Write(op.target, D3D12_RESOURCE_STATE_RENDER_TARGET);
        const FLOAT colour[4] = {FLOAT(op.value), 0, 0, 0};
        m_list->ClearRenderTargetView(TargetView(op.target), colour, 0, nullptr);
    }
    void Do(const DrawPixels& op) {
        Write(op.target, D3D12_RESOURCE_STATE_RENDER_TARGET);
        const D3D12_CPU_DESCRIPTOR_HANDLE view = TargetView(op.target);
        m_list->OMSetRenderTargets(1, &view, FALSE, nullptr);
        m_list->RSSetViewports(1, m_resources.viewport.data());
        m_list->RSSetScissorRects(1, &m_resources.scissor);
        m_list->SetGraphicsRootSignature(m_resources.signature);
        m_list->SetPipelineState(m_resources.paint);
        m_list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
        m_list->IASetVertexBuffers(0, 1, &m_resources.pixels);
        m_list->SetGraphicsRoot32BitConstant(0, op.value, 0);
        // Vertices stand for pixels: the range first to first + count - 1 of the vertex buffer
        // must land on the same pixels that the model fills.
        m_list->DrawInstanced(op.count, 1, op.first, 0);
    }
    void Do(const Fill& op) {
        Write(op.buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
        m_list->SetComputeRootSignature(m_resources.signature);
        m_list->SetPipelineState(m_resources.fill);
        m_list->SetComputeRoot32BitConstant(0, op.value, 0);
        // The view itself starts at word `first`, so the shader can index from 0: a fill from word
        // 10 binds the address 40 bytes into the buffer.
        m_list->SetComputeRootUnorderedAccessView(1, Object(op.buffer)->GetGPUVirtualAddress() + op.first * 4ull);
        m_list->Dispatch(op.count, 1, 1);
    }
    void Do(const CopyWords& op) {
        // Read only queues its barrier, and the Write after it submits both. In the opposite order
        // the source's barrier would still be waiting when the copy is recorded. The other copies
        // rely on this too.
        Read(op.from, D3D12_RESOURCE_STATE_COPY_SOURCE);
        Write(op.to, D3D12_RESOURCE_STATE_COPY_DEST);
        m_list->CopyBufferRegion(Object(op.to), op.toWord * 4ull, Object(op.from), op.fromWord * 4ull, op.count * 4ull);
    }
    void Do(const RowToBuffer& op) {
        Read(op.target, D3D12_RESOURCE_STATE_COPY_SOURCE);
        Write(op.buffer, D3D12_RESOURCE_STATE_COPY_DEST);
        const auto to = HalfOf(op.buffer, op.half), from = InTexture(Object(op.target));
        m_list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    void Do(const BufferToRow& op) {
        Read(op.buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
        Write(op.target, D3D12_RESOURCE_STATE_COPY_DEST);
        const auto to = InTexture(Object(op.target)), from = HalfOf(op.buffer, op.half);
        m_list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    void Do(const CopyPixels& op) {
        Read(op.from, D3D12_RESOURCE_STATE_COPY_SOURCE);
        Write(op.to, D3D12_RESOURCE_STATE_COPY_DEST);
        const auto to = InTexture(Object(op.to)), from = InTexture(Object(op.from));
        // The right, bottom and back edges are exclusive: fromX 5 and count 3 give pixels 5 to 7
        // of the single row.
        const D3D12_BOX box{op.fromX, 0, 0, op.fromX + op.count, 1, 1};
        m_list->CopyTextureRegion(&to, op.toX, 0, 0, &from, &box);
    }

    ID3D12Resource* Object(UINT resource) const { return m_resources.objects[resource]; }
    D3D12_CPU_DESCRIPTOR_HANDLE TargetView(UINT target) const { return m_resources.targetViews[target - kBufferCount]; }
    D3D12_TEXTURE_COPY_LOCATION HalfOf(UINT buffer, UINT half) const {
        constexpr UINT kPitch = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
        // Texture copies need a placed row to start at a multiple of 512 bytes and its pitch to be
        // a multiple of 256. The assertion keeps this true if the sizes change, and makes sure
        // that a row fits in one pitch.
        static_assert(kHalf * 4 % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT == 0 && kRowWidth * 4 <= kPitch);
        return InBuffer(Object(buffer), half * kHalf * 4ull, {DXGI_FORMAT_R32_UINT, kRowWidth, 1, 1, kPitch});
    }

    void Read(UINT resource, D3D12_RESOURCE_STATES state) { Move(resource, state); }

    // Writes in one state are ordered only on render targets. Unordered access needs a barrier of its own, and two
    // copies into one resource pass through the common state; an enhanced barrier may go from a use to the same.
    void Write(UINT resource, D3D12_RESOURCE_STATES state) {
        // True only for a second write with no change of state in between, for the first write in
        // a state is already ordered by the transition into it. For two legacy copies into one
        // buffer, Move queues copy destination to common here, and the Move below queues common to
        // copy destination; both go out in one call.
        if (m_states[resource] == state && m_written[resource] && state != D3D12_RESOURCE_STATE_RENDER_TARGET) {
            if (m_kind == BarrierKind::Enhanced)
                AddEnhanced(resource, UseOf(state), UseOf(state));
            else if (state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS)
                m_barriers.push_back({.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV, .UAV = {Object(resource)}});
            else
                Move(resource, D3D12_RESOURCE_STATE_COMMON);
        }
        Move(resource, state);
        Flush();
        // Set after Move, which clears the flag whenever the state changes.
        m_written[resource] = true;
    }

    // The new state is noted when the barrier is queued, not when it is submitted, so that several
    // moves of one resource before a flush chain correctly from one to the next.
    void Move(UINT resource, D3D12_RESOURCE_STATES state) {
        if (m_states[resource] != state) {
            if (m_kind == BarrierKind::Enhanced)
                AddEnhanced(resource, UseOf(m_states[resource]), UseOf(state));
            else
                m_barriers.push_back({.Transition = {Object(resource), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                                                     m_states[resource], state}});
            m_states[resource] = state;
            m_written[resource] = false;
        }
    }

    // Buffers have no layout, so theirs is dropped, and their barrier spans the whole resource
    // from offset 0 with size UINT64_MAX. For a texture, the index 0xFFFFFFFF means all
    // subresources.
    void AddEnhanced(UINT resource, const Use& before, const Use& after) {
        if (IsTarget(resource))
            m_textureBarriers.push_back({before.sync,
                                         after.sync,
                                         before.access,
                                         after.access,
                                         before.layout,
                                         after.layout,
                                         Object(resource),
                                         {.IndexOrFirstMipLevel = 0xFFFFFFFF}});
        else
            m_bufferBarriers.push_back(
                {before.sync, after.sync, before.access, after.access, Object(resource), 0, UINT64_MAX});
    }

    void Flush() {
        if (!m_barriers.empty())
            m_list->ResourceBarrier(UINT(m_barriers.size()), m_barriers.data());
        // The groups point into the barrier vectors, which may therefore be cleared only after the
        // call to Barrier. One recorder fills either the legacy vector or the enhanced ones,
        // according to its kind.
        std::vector<D3D12_BARRIER_GROUP> groups;
        if (!m_bufferBarriers.empty())
            groups.push_back({.Type = D3D12_BARRIER_TYPE_BUFFER,
                              .NumBarriers = UINT(m_bufferBarriers.size()),
                              .pBufferBarriers = m_bufferBarriers.data()});
        if (!m_textureBarriers.empty())
            groups.push_back({.Type = D3D12_BARRIER_TYPE_TEXTURE,
                              .NumBarriers = UINT(m_textureBarriers.size()),
                              .pTextureBarriers = m_textureBarriers.data()});
        if (!groups.empty())
            m_list->Barrier(UINT(groups.size()), groups.data());
        m_barriers.clear();
        m_bufferBarriers.clear();
        m_textureBarriers.clear();
    }

    ID3D12GraphicsCommandList7* m_list;
    const Resources& m_resources;
    const BarrierKind m_kind;
    // The state of each resource once the queued barriers have run.
    std::array<D3D12_RESOURCE_STATES, kResourceCount> m_states;
    // Whether a resource was written since it last changed state.
    std::array<bool, kResourceCount> m_written{};
    std::vector<D3D12_RESOURCE_BARRIER> m_barriers;
    std::vector<D3D12_BUFFER_BARRIER> m_bufferBarriers;
    std::vector<D3D12_TEXTURE_BARRIER> m_textureBarriers;
};

class Differential : public ListTest {
protected:
    // Runs the program of the seed, and checks every resource against the model.
    void RunProgram(uint32_t seed) {
        // Odd seeds use enhanced barriers and even ones legacy barriers, so the two kinds run
        // different programs.
        const BarrierKind barriers = seed % 2 ? BarrierKind::Enhanced : BarrierKind::Legacy;
        SCOPED_TRACE("seed " + std::to_string(seed) + (seed % 2 ? ", enhanced barriers" : ", legacy barriers"));
        Generator generator(seed);
        // The initial words must be drawn before the lists. The model then supplies the uploads
        // below, so that both sides start from the same bytes.
        Model model(generator.InitialWords());
        std::array<AppRef<ID3D12Resource>, kResourceCount> objects;
        std::vector<Target> targets;
        Recorder::Resources resources{.viewport = {D3D12_VIEWPORT{0, 0, FLOAT(kRowWidth), 1, 0, 1}},
                                      .scissor = {0, 0, LONG(kRowWidth), 1},
                                      .signature = NumberSignature(),
                                      .paint = PaintPipeline(),
                                      .fill = FillPipeline(),
                                      .pixels = Pixels()};
        for (UINT resource = 0; resource < kResourceCount; ++resource) {
            if (IsTarget(resource)) {
                targets.push_back(CreateTarget());
                objects[resource] = targets.back().texture;
                resources.targetViews[resource - kBufferCount] = targets.back().View();
            } else {
                objects[resource] = CreateUAVBuffer(kBufferWords * 4);
            }
            resources.objects[resource] = objects[resource].Get();
            Upload(objects[resource].Get(), model[resource]);
        }

        const std::array queues{Queue(), m_second.Get()};
        const AppRef<ID3D12Fence> fence = CreateFence();
        // The fence counts the lists submitted. With lists on queues 0, 1 and 1, the second waits
        // for 1 and signals 2, while the third needs no wait, because a queue runs its own lists
        // in order. If the first list goes to queue 1, its wait for 0 is met at once.
        UINT64 signalled = 0;
        UINT lastQueue = 0;
        // Holds the command lists until the fence wait after the loop, since the GPU may still be
        // running them when an iteration ends.
        std::vector<CommandList> lists;
        for (const ListPlan& plan : generator.Lists()) {
            CommandList& list = lists.emplace_back(CreateList());
            Recorder recorder(list.Get(), resources, barriers);
            for (const Operation& operation : plan.operations) {
                recorder.Record(operation);
                // The model applies operations in the order of recording and submission, which is
                // the one order that the barriers and fences must make the GPU's results match.
                model.Apply(operation);
            }
            recorder.Finish();
            ASSERT_OK(list->Close());
            ID3D12CommandList* const executed[] = {list.Get()};
            if (plan.queue != lastQueue) {
                ASSERT_OK(queues[plan.queue]->Wait(fence.Get(), signalled));
            }
            queues[plan.queue]->ExecuteCommandLists(1, executed);
            ASSERT_OK(queues[plan.queue]->Signal(fence.Get(), ++signalled));
            lastQueue = plan.queue;
        }
        // Without an event, this call blocks until the fence reaches the value, that is, until the
        // last list has finished.
        ASSERT_OK(fence->SetEventOnCompletion(signalled, nullptr));
        // Orders later work on the first queue after the last list, just as the loop does at each
        // change of queue.
        if (lastQueue != 0) {
            ASSERT_OK(Queue()->Wait(fence.Get(), signalled));
        }

        for (UINT resource = 0; resource < kResourceCount; ++resource)
            EXPECT_EQ(ReadBack(objects[resource].Get()), model[resource]) << "resource " << resource;
        EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
    }

private:
    // Created at the first call and kept by m_fill, so the seeds of one test share it. The caller
    // gets a pointer that it does not own.
    ID3D12PipelineState* FillPipeline() {
        if (!m_fill)
            m_fill = CreateComputePipeline(NumberSignature(), shaders::kFillCS);
        return m_fill.Get();
    }

    AppRef<ID3D12CommandQueue> m_second = CreateQueue();
    AppRef<ID3D12PipelineState> m_fill;
};
INSTANTIATE_D3D12_TEST_SUITE(Differential);

TEST_P(Differential, RandomProgramsLeaveTheBytesOfTheModel) {
    for (uint32_t seed = 1; seed <= 64; ++seed) {
        RunProgram(seed);
        // A failed ASSERT only leaves RunProgram, so the loop must check for itself. It stops at
        // the first seed that fails, which the trace names.
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

} // namespace
