/*
 * Checks that faulty GPU programs are reported, and that their correct counterparts are not.
 * Nearly every case is a pair of twins that differ in one detail, such as an offset, a fence or a
 * stage: the correct twin must give no report, the flawed one exactly one of the expected kind.
 * The helpers nest, from a whole program down to a command buffer and then a single pass. The
 * fixture's buffer, texture and fence are replaced before each twin, so programs must look them up
 * when they run and not keep earlier ones.
 */
#include "gpu_test.h"

namespace {

using enum ReportKind;
using Body = std::function<void(ShaderContext&)>;

// Dispatches in a concurrent pass have no order unless a barrier gives them one, which is what the
// hazard cases need.
constexpr ZRLComputePassDescriptor kConcurrent{ZRLDispatchType::Concurrent};
constexpr ZRL4VisibilityOption kVisible = ZRL4VisibilityOption::Device;

// Holds the resources a program works on, the helpers that run twins, and small shader bodies and
// passes to build programs from.
class Validation : public GpuTest {
protected:
    // Attaching the set to the queue lets shaders use whatever is made resident without a
    // useResource call in each pass.
    Validation() { queue->addResidencySet(residents.Get()); }

    // Runs a program as it should be and then with its flaw, each time on fresh resources. Nothing runs until all of
    // it has been committed, so the CPU cannot happen to order it.
    void ExpectTwins(const char* name, ReportKind kind, const std::function<void(bool correct)>& program) {
        // Both twins share this label, so a failure names its case.
        SCOPED_TRACE(name);
        for (const bool correct : {true, false}) {
            buffer = NewBuffer(64);
            texture = NewTexture(ZRLPixelFormat::R32Float, 2, 2);
            fence = device->newFence();
            MakeResident({buffer.Get(), texture.Get()});
            {
                // The hold ends with this inner block, before the wait below, which could not
                // finish while the work is held back.
                GpuHold hold;
                program(correct);
            }
            WaitUntilGpuSettles();
            // Exactly one report is expected from a flawed twin, so a fault reported twice fails
            // the test as well.
            const std::vector<Report> reports = TakeReports();
            if (correct)
                EXPECT_THAT(reports, IsEmpty());
            else
                EXPECT_THAT(reports, ElementsAre(testing::Field(&Report::kind, kind)));
        }
    }

    void Commit(const std::function<void(ZRLCommandBuffer&)>& encode, ZRLCommandQueue* on = nullptr) {
        // The command buffer does not keep its resources alive, so dropping the fixture's
        // reference can really free them. Without a queue argument the fixture's own is used.
        const Ref<ZRLCommandBuffer> commands = (on ? on : queue.Get())->commandBufferWithUnretainedReferences();
        encode(*commands);
        commands->commit();
    }

    void ExpectTwinsInBuffer(const char* name, ReportKind kind, std::function<void(ZRLCommandBuffer&, bool)> program) {
        ExpectTwins(name, kind, [&](bool correct) { Commit([&](auto& commands) { program(commands, correct); }); });
    }

    void ExpectTwinsInPass(const char* name, ReportKind kind,
                           std::function<void(ZRLComputeCommandEncoder&, bool)> program) {
        ExpectTwinsInBuffer(name, kind, [&](auto& commands, bool correct) {
            // The temporary Scoped keeps the pass open while the program runs and closes it before
            // the command buffer is committed.
            program(*Scoped(commands.computeCommandEncoderWithDescriptor(kConcurrent)), correct);
        });
    }

    void ExpectNewerTwins(const char* name, std::function<void(ZRL4CommandBuffer&, bool)> program) {
        ExpectTwins(name, Hazard,
                    [&](bool correct) { CommitNewer([&](auto& commands) { program(commands, correct); }); });
    }

    Body Reads(uint64_t offset = 0) const {
        // The address is worked out when the body is made and captured by value, so the shader
        // still uses it after the buffer has been released.
        return [address = buffer->gpuAddress() + offset](ShaderContext& gpu) { gpu.Load<uint32_t>(address); };
    }
    Body Writes(uint64_t offset = 0) const {
        // The stored 1 is an int, so four bytes are written.
        return [address = buffer->gpuAddress() + offset](ShaderContext& gpu) { gpu.Store(address, 1); };
    }
    Body Samples() const {
        // The texture is reached by its ID alone, and the body holds no reference to it.
        return [id = texture->gpuResourceID()](ShaderContext& gpu) { gpu.Sample(id, ZRLSamplerDescriptor(), {}); };
    }

    // Without a load action the pass has no attachment and touches no texture. With one, the load
    // or clear is itself an access to the fixture's texture.
    ZRLRenderPassDescriptor Targets(std::optional<ZRLLoadAction> textureAction = {}) const {
        ZRLRenderPassDescriptor pass{.renderTargetWidth = 1, .renderTargetHeight = 1};
        if (textureAction)
            pass.colorAttachments[0] = {{.texture = texture, .loadAction = *textureAction}};
        return pass;
    }

    // One point, which writes no colour.
    void Draw(ZRLRenderStateEncoder& pass, Body vertex, Body fragment, uint32_t samples = 1) {
        // Either body may be empty, in which case that stage touches no memory.
        const VertexFunction first = [vertex](ShaderContext& gpu, const VertexInput&, VertexOutput& out) {
            // A positive w keeps the point in front of the eye, so that the fragment stage runs
            // too.
            out.position[3] = 1;
            if (vertex)
                vertex(gpu);
        };
        const FragmentFunction second = [fragment](ShaderContext& gpu, const FragmentInput&, FragmentOutput&) {
            if (fragment)
                fragment(gpu);
        };
        // The sample count is a parameter so that a pipeline can be made that does not fit its
        // pass.
        const ZRLRenderPipelineDescriptor pipeline{
            {.rasterSampleCount = samples}, NewFunction({.body = first}), NewFunction({.body = second})};
        pass.setRenderPipelineState(device->newRenderPipelineStateWithDescriptor(pipeline).Get());
        pass.drawPrimitives(ZRLPrimitiveType::Point, 0, 1);
    }

    // A blit pass that writes the buffer and then updates the fence.
    void Fill(ZRLCommandBuffer& commands) {
        const Scoped pass(commands.blitCommandEncoder());
        pass->fillBuffer(buffer.Get(), {0, 4}, 1);
        // The update comes after the fill, so whoever waits for the fence waits for the write.
        pass->updateFence(fence.Get());
    }

    void ReadInPass(ZRLCommandBuffer& commands, ZRLFence* awaited = nullptr) {
        const Scoped pass(commands.computeCommandEncoderWithDescriptor());
        // Null means no wait. The wait precedes the dispatch, and the read has no other ordering
        // of its own.
        if (awaited)
            pass->waitForFence(awaited);
        Dispatch(*pass, Reads());
    }

    Ref<ZRLBuffer> buffer;
    Ref<ZRLTexture> texture;
    Ref<ZRLFence> fence;
};

TEST_F(Validation, AccessesOutsideAResource) {
    // The buffer has 64 bytes and the store needs 4, so 60 is the last offset that fits. At 61 it
    // would end at 65.
    ExpectTwinsInPass("address", OutOfBounds,
                      [&](auto& pass, bool correct) { Dispatch(pass, Writes(correct ? 60 : 61)); });
    // The shader loads 8 bytes, so binding 7 leaves it one short.
    ExpectTwinsInPass("inline bytes", OutOfBounds, [&](auto& pass, bool correct) {
        pass.setBytes("12345678", correct ? 8 : 7, 0);
        Dispatch(pass, [](ShaderContext& gpu) { gpu.Argument<uint64_t>(0); });
    });
    ExpectTwinsInPass("empty binding", OutOfBounds, [&](auto& pass, bool correct) {
        pass.setBuffer(correct ? buffer.Get() : nullptr, 0, 0);
        Dispatch(pass, [](ShaderContext& gpu) { gpu.Argument<uint32_t>(0); });
    });
    // The texture is 2 wide: a region one texel wide fits at x = 1 and lies wholly outside at x =
    // 2.
    ExpectTwinsInBuffer("region", OutOfBounds, [&](auto& commands, bool correct) {
        Scoped(commands.blitCommandEncoder())->fillTexture(texture.Get(), 0, 0, {{correct ? 1u : 2u, 0, 0}, kOne}, {});
    });
    // Two rows of two 4-byte texels are copied. The second row starts at the pitch and takes 8
    // bytes, so 56 ends exactly at 64 and 57 ends at 65.
    ExpectTwinsInBuffer("pitch", OutOfBounds, [&](auto& commands, bool correct) {
        Scoped(commands.blitCommandEncoder())
            ->copyFromTexture(texture.Get(), 0, 0, {}, {2, 2, 1}, buffer.Get(), 0, correct ? 56 : 57, 0);
    });
}

TEST_F(Validation, FreedResources) {
    // Takes the resources out of the residency set before dropping the fixture's references, since
    // the set would otherwise still list them.
    const auto releaseUnless = [&](bool correct) {
        if (correct)
            return;
        // Removing alone changes nothing for the GPU until the set is committed.
        residents->removeAllAllocations();
        residents->commit();
        buffer = nullptr;
        texture = nullptr;
    };
    ExpectTwinsInPass("address", Freed, [&](auto& pass, bool correct) {
        // The address is taken while the buffer still exists. The release follows before the held
        // work can run, so the shader meets freed memory.
        Dispatch(pass, Reads());
        releaseUnless(correct);
    });
    ExpectTwinsInPass("resource ID", Freed, [&](auto& pass, bool correct) {
        Dispatch(pass, Samples());
        releaseUnless(correct);
    });
    // Here both twins release the resources, and the difference is whether the command buffer
    // retains what was encoded into it.
    ExpectTwins("unretained command buffer", Freed, [&](bool correct) {
        const Ref<ZRLCommandBuffer> commands =
            correct ? queue->commandBuffer() : queue->commandBufferWithUnretainedReferences();
        Fill(*commands);
        releaseUnless(false);
        commands->commit();
    });
}

TEST_F(Validation, ResourcesThatAreNotResident) {
    const Ref<ZRLHeap> heap = device->newHeapWithDescriptor({4096});
    ExpectTwinsInPass("useResource", NotResident, [&](auto& pass, bool correct) {
        // This replaces the fixture's resident buffer with one in no residency set, so useResource
        // is all that can make it usable.
        buffer = NewBuffer(4);
        pass.useResource(correct ? buffer.Get() : nullptr, ZRLResourceUsage::Read);
        Dispatch(pass, Reads());
    });
    ExpectTwinsInBuffer("useHeap holds for one pass", NotResident, [&](auto& commands, bool correct) {
        buffer = heap->newBufferWithLength(4, {}, 0);
        // This first pass ends with the statement, and its useHeap must not carry over to the next
        // one.
        Scoped(commands.computeCommandEncoderWithDescriptor())->useHeap(heap.Get());
        const Scoped pass(commands.computeCommandEncoderWithDescriptor());
        pass->useHeap(correct ? heap.Get() : nullptr);
        Dispatch(*pass, Reads());
    });
    // Both twins add the texture to the set, but the flawed one does not commit it. The clear
    // alone touches the texture, with no draw needed.
    ExpectTwins("a set counts from its commit, also for attachments", NotResident, [&](bool correct) {
        texture = NewTexture(ZRLPixelFormat::R32Float, 1, 1);
        residents->addAllocation(texture.Get());
        if (correct)
            residents->commit();
        CommitNewer([&](auto& commands) {
            commands.renderCommandEncoderWithDescriptor(Targets(ZRLLoadAction::Clear))->endEncoding();
        });
    });
}

TEST_F(Validation, Misuse) {
    ExpectTwinsInBuffer("two open passes", Misuse, [&](auto& commands, bool correct) {
        // The optional lets the correct twin close its pass early. Otherwise the pass stays open
        // while Fill opens a second one.
        std::optional<Scoped<ZRLBlitCommandEncoder>> first(commands.blitCommandEncoder());
        if (correct)
            first.reset();
        Fill(commands);
    });
    // The pass is deliberately not wrapped in Scoped, which would close it in both twins.
    ExpectTwinsInBuffer("commit with an open pass", Misuse, [&](auto& commands, bool correct) {
        if (const auto pass = commands.blitCommandEncoder(); correct)
            pass->endEncoding();
    });
    ExpectTwinsInBuffer("use after the end", Misuse, [&](auto& commands, bool correct) {
        const auto pass = commands.blitCommandEncoder();
        // Both twins end the pass properly, and the flawed one goes on to encode into it.
        pass->endEncoding();
        if (!correct)
            pass->fillBuffer(buffer.Get(), {0, 4}, 0);
    });
    ExpectTwinsInPass("no pipeline", Misuse, [&](auto& pass, bool correct) {
        pass.setComputePipelineState(correct ? NewKernel([](auto&, auto&) {}).Get() : nullptr);
        pass.dispatchThreads(kOne, kOne);
    });
    // The pass has one sample per pixel, so a pipeline built for four does not match.
    ExpectTwinsInBuffer("a pipeline for another pass", Misuse, [&](auto& commands, bool correct) {
        Draw(*Scoped(commands.renderCommandEncoderWithDescriptor(Targets(ZRLLoadAction::Load))), {}, {},
             correct ? 1 : 4);
    });
    // The hold keeps the committed work from finishing, so the shared allocator is certain to be
    // in use when it is reset. A new allocator has no such work.
    ExpectTwins("an allocator in use", Misuse, [&](bool correct) {
        CommitNewer([](auto&) {});
        (correct ? device->newCommandAllocator() : allocator)->reset();
    });
    // The shader reports this one itself, and it is passed on as ShaderFault, not Misuse.
    ExpectTwinsInPass("a shader's own report", ShaderFault, [&](auto& pass, bool correct) {
        Dispatch(pass, [correct](ShaderContext& gpu) { correct ? void() : gpu.Fail("wrong"); });
    });
}

TEST_F(Validation, HazardsWithinAPass) {
    // The flawed twin has a barrier too, but for textures, which must not cover accesses to a
    // buffer.
    const auto barrier = [](ZRLComputeCommandEncoder& pass, bool correct) {
        pass.memoryBarrierWithScope(correct ? ZRLBarrierScope::Buffers : ZRLBarrierScope::Textures);
    };
    ExpectTwinsInPass("read after write", Hazard, [&](auto& pass, bool correct) {
        Dispatch(pass, Writes()), barrier(pass, correct), Dispatch(pass, Reads());
    });
    // The two reads do not conflict with each other, but the write has to come after both. Without
    // the right barrier that still makes a single report.
    ExpectTwinsInPass("write after read", Hazard, [&](auto& pass, bool correct) {
        Dispatch(pass, Reads()), Dispatch(pass, Reads()), barrier(pass, correct), Dispatch(pass, Writes());
    });
    // Each store takes four bytes. Those at 0 and 4 just touch, while those at 0 and 3 share byte
    // 3.
    ExpectTwinsInPass("bytes apart", Hazard, [&](auto& pass, bool correct) {
        Dispatch(pass, Writes()), Dispatch(pass, Writes(correct ? 4 : 3));
    });
    // Atomic operations may overlap one another, but a plain load may not overlap an atomic one.
    ExpectTwinsInPass("atomics", Hazard, [&](auto& pass, bool correct) {
        const Body count = [&](ShaderContext& gpu) { gpu.Atomic(buffer->gpuAddress(), 4, std::identity()); };
        Dispatch(pass, count), Dispatch(pass, correct ? count : Reads());
    });
    // The reader here is no shader but the dispatch command, which fetches its thread group counts
    // from the buffer.
    ExpectTwinsInPass("indirect arguments", Hazard, [&](auto& pass, bool correct) {
        Dispatch(pass, Writes()), barrier(pass, correct);
        pass.dispatchThreadgroupsWithIndirectBuffer(buffer.Get(), 0, kOne);
    });
    // A default pass runs its dispatches one after another, so the same write and read need no
    // barrier there.
    ExpectTwinsInBuffer("serial dispatch", Hazard, [&](auto& commands, bool correct) {
        const Scoped pass(
            commands.computeCommandEncoderWithDescriptor(correct ? ZRLComputePassDescriptor() : kConcurrent));
        Dispatch(*pass, Writes()), Dispatch(*pass, Reads());
    });
    // The second draw reads in its fragment stage. A write in the first draw's vertex stage comes
    // before that, but one in its fragment stage has no such order.
    ExpectTwinsInBuffer("fragments follow vertices", Hazard, [&](auto& commands, bool correct) {
        const Scoped pass(commands.renderCommandEncoderWithDescriptor(Targets()));
        Draw(*pass, correct ? Writes() : Body(), correct ? Body() : Writes());
        Draw(*pass, {}, Reads());
    });
    // Loading the attachment and sampling it are both reads and may overlap. Clearing writes it,
    // which clashes with the sampling. The draw itself writes no colour.
    ExpectTwinsInBuffer("sampling an attachment", Hazard, [&](auto& commands, bool correct) {
        const ZRLRenderPassDescriptor targets = Targets(correct ? ZRLLoadAction::Load : ZRLLoadAction::Clear);
        Draw(*Scoped(commands.renderCommandEncoderWithDescriptor(targets)), {}, Samples());
    });
}

TEST_F(Validation, HazardsBetweenPasses) {
    // The first reader waits in both twins. The flawed second one does not, and must not profit
    // from the wait of the pass before it.
    ExpectTwinsInBuffer("a fence holds back only the pass that waits", Hazard, [&](auto& commands, bool correct) {
        Fill(commands), ReadInPass(commands, fence.Get()), ReadInPass(commands, correct ? fence.Get() : nullptr);
    });
    // The middle pass waits for the fill at its fragment stage. Updating the second fence after
    // that stage passes the order on, while the vertex stage never waited and so has nothing to
    // pass on.
    ExpectTwinsInBuffer("fences chain", Hazard, [&](auto& commands, bool correct) {
        Fill(commands);
        const Ref<ZRLFence> second = device->newFence();
        {
            // The block closes this pass before the reading pass is opened.
            const Scoped pass(commands.renderCommandEncoderWithDescriptor(Targets()));
            pass->waitForFence(fence.Get(), ZRLStage::Fragment);
            pass->updateFence(second.Get(), correct ? ZRLStage::Fragment : ZRLStage::Vertex);
        }
        ReadInPass(commands, second.Get());
    });
    // A wait at the vertex stage holds the fragment stage too, so both reads are covered. A wait
    // at the fragment stage leaves the vertex read free to overlap the fill.
    ExpectTwinsInBuffer("the stage that waits", Hazard, [&](auto& commands, bool correct) {
        Fill(commands);
        const Scoped pass(commands.renderCommandEncoderWithDescriptor(Targets()));
        pass->waitForFence(fence.Get(), correct ? ZRLStage::Vertex : ZRLStage::Fragment);
        Draw(*pass, Reads(), Reads());
    });
    // Both passes clear the same texture. The second waits only after its draw, and the wait must
    // still cover the clear at the start of the pass. The flawed twin waits for a new fence that
    // no pass updates.
    ExpectTwinsInBuffer("attachments, with a late wait", Hazard, [&](auto& commands, bool correct) {
        const ZRLRenderPassDescriptor targets = Targets(ZRLLoadAction::Clear);
        Scoped(commands.renderCommandEncoderWithDescriptor(targets))->updateFence(fence.Get(), ZRLStage::Fragment);
        const Scoped pass(commands.renderCommandEncoderWithDescriptor(targets));
        Draw(*pass, {}, {});
        pass->waitForFence(correct ? fence.Get() : device->newFence().Get(), ZRLStage::Fragment);
    });
    // No fence is used: with default options the buffer's own tracking orders the two passes, and
    // with kUntracked nothing does.
    ExpectTwinsInBuffer("tracked resources", Hazard, [&](auto& commands, bool correct) {
        buffer = device->newBufferWithLength(4, correct ? ZRLResourceOptions() : kUntracked);
        MakeResident({buffer.Get()});
        Fill(commands), ReadInPass(commands);
    });
    // At offset 0 the buffer shares heap memory with the texture, so two different objects
    // conflict. At 4096 they lie apart.
    ExpectTwinsInBuffer("aliases", Hazard, [&](auto& commands, bool correct) {
        const Ref<ZRLHeap> heap = device->newHeapWithDescriptor({8192});
        buffer = heap->newBufferWithLength(4, {}, correct ? 4096 : 0);
        texture = heap->newTextureWithDescriptor({}, 0);
        Fill(commands);
        commands.renderCommandEncoderWithDescriptor(Targets(ZRLLoadAction::Clear))->endEncoding();
    });
    // The fill comes before the signal of 1, so waiting for 1 waits for the fill. The value 0 is
    // already reached and holds nothing back.
    ExpectTwinsInBuffer("an event within the buffer", Hazard, [&](auto& commands, bool correct) {
        const Ref<ZRLEvent> event = device->newEvent();
        Fill(commands);
        commands.encodeSignalEvent(event.Get(), 1);
        commands.encodeWaitForEvent(event.Get(), correct ? 1 : 0);
        ReadInPass(commands);
    });
}

TEST_F(Validation, HazardsInTheNewerGeneration) {
    // Fills count as the Blit stage although a compute encoder encodes them, which decides the
    // stages the barriers below must name.
    const auto fill = [&](ZRL4ComputeCommandEncoder& pass) { pass.fillBuffer(buffer.Get(), {0, 4}, 1); };
    // Both fills write the same bytes in one encoder. A barrier against earlier work on the queue
    // does not separate them, while one between the encoder's own stages does.
    ExpectNewerTwins("an encoder barrier", [&](auto& commands, bool correct) {
        const Scoped pass(commands.computeCommandEncoder());
        fill(*pass);
        if (correct)
            pass->barrierAfterEncoderStages(ZRLStage::Blit, ZRLStage::Blit, kVisible);
        else
            pass->barrierAfterQueueStages(ZRLStage::Blit, ZRLStage::Blit, kVisible);
        fill(*pass);
    });
    // The pass with the barrier has no work of its own, and the barrier must reach past it to the
    // dispatch in the next pass. The flawed twin waits for earlier dispatches, but the write is a
    // blit.
    ExpectNewerTwins("a queue barrier also holds later passes", [&](auto& commands, bool correct) {
        fill(*Scoped(commands.computeCommandEncoder()));
        Scoped(commands.computeCommandEncoder())
            ->barrierAfterQueueStages(correct ? ZRLStage::Blit : ZRLStage::Dispatch, ZRLStage::Dispatch, kVisible);
        Dispatch(*Scoped(commands.computeCommandEncoder()), Reads());
    });
    // The reader is a fragment function in the next command buffer. Holding the vertex stage holds
    // the fragments behind it, whereas holding dispatches does not affect a render pass.
    ExpectTwins("a producer barrier reaches into the next buffer", Hazard, [&](bool correct) {
        CommitNewer([&](auto& commands) {
            const Scoped pass(commands.computeCommandEncoder());
            fill(*pass);
            pass->barrierAfterStages(ZRLStage::Blit, correct ? ZRLStage::Vertex : ZRLStage::Dispatch, kVisible);
        });
        CommitNewer([&](auto& commands) {
            Draw(*Scoped(commands.renderCommandEncoderWithDescriptor(Targets())), {}, Reads());
        });
    });
}

TEST_F(Validation, HazardsBetweenQueues) {
    const Ref<ZRLCommandQueue> other = device->newCommandQueue();
    // Residency belongs to a queue, so without this the reads on the second queue would be
    // reported as not resident instead of as hazards.
    other->addResidencySet(residents.Get());
    const auto read = [&](ZRLCommandBuffer& commands) { ReadInPass(commands); };
    // Neither buffer uses a fence or an event, so on one queue their order of commit is enough,
    // and on two queues nothing orders them.
    ExpectTwins("the buffers of one queue do not overlap", Hazard, [&](bool correct) {
        Commit([&](auto& commands) { Fill(commands); });
        Commit(read, correct ? queue.Get() : other.Get());
    });
    // The fill lies between the signals of 1 and 2. Waiting for 1 proves only that the fill may
    // begin, and waiting for 2 that it is done.
    ExpectTwins("the value that is waited for", Hazard, [&](bool correct) {
        const Ref<ZRLEvent> event = device->newEvent();
        Commit([&](auto& commands) {
            commands.encodeSignalEvent(event.Get(), 1), Fill(commands), commands.encodeSignalEvent(event.Get(), 2);
        });
        Commit([&](auto& commands) { commands.encodeWaitForEvent(event.Get(), correct ? 2 : 1), read(commands); },
               other.Get());
    });

    // That work has finished orders nothing, unless the CPU has seen it finish.
    for (const bool waits : {true, false}) {
        // This loop does without ExpectTwins because its read must be committed after the fill has
        // finished, not while all work is held back.
        buffer = NewBuffer(4);
        MakeResident({buffer.Get()});
        const Ref<ZRLSharedEvent> event = device->newSharedEventWithOptions();
        Commit([&](auto& commands) { Fill(commands), commands.encodeSignalEvent(event.Get(), 1); });
        // The fill is over by now in both rounds, so the outcome hangs on the wait below and not
        // on timing.
        WaitUntilGpuSettles();
        if (waits)
            event->waitUntilSignaledValue(1, 1000);
        Commit(read, other.Get());
        // The parentheses pick the constructor that takes a count: no reports after the CPU has
        // waited, one Hazard if it has not.
        EXPECT_EQ(TakeReportKinds(), std::vector(waits ? 0 : 1, Hazard));
    }
}

} // namespace
