/*
 * Creates the device, queue, pipelines, lists and resources of the encoding tests on demand, and
 * turns what the GPU did into values to compare. A test records into lists, hands them to Run,
 * which submits and waits, and then compares the result of Read with a Row or Sequence. The
 * fixture keeps a reference to what it hands out, so those objects stay valid until the test ends.
 * Whatever shapes the device, such as the environment, the profile or the api, must be set before
 * the first call that reaches Device().
 */
#pragma once

#include "recording.h"
#include "reference/os/control.h"
#include "support/captured_log.h"
#include "support/gpu_fixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <numeric>

using reference::GpuEvent;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Words = std::vector<uint32_t>;

// The device is made on first use, so that a test can choose its machine and front end before.
class EncodingFixture : public GpuFixture {
protected:
    // Constructors of derived fixtures run after this one, so they can still replace the value
    // before a device exists.
    EncodingFixture() { setenv("VLM_ZRL4", "0", 1); }

    // The queue is let go before the lists. The other members follow in reverse order of
    // declaration, so the device reference outlasts those to pipelines and kept objects, and the
    // log is there until after it.
    ~EncodingFixture() override {
        m_queue.Reset();
        m_lists.clear();
    }

    TestDevice& Device() {
        if (!m_device)
            m_device = MakeAppRef<TestDevice>(api);
        return *m_device;
    }

    TestQueue& Queue() {
        if (!m_queue)
            m_queue = MakeInternalRef<TestQueue>(&Device());
        return *m_queue;
    }

    TestPipelines& Pipelines() { return m_pipelines ? *m_pipelines : m_pipelines.emplace(Device()); }

    // Growth of the vector moves only the references, so a list returned earlier stays where it
    // is.
    TestList& NewList() { return *m_lists.emplace_back(MakeInternalRef<TestList>(&Device())); }

    template <class Object>
    Object& Keep(InternalRef<Object> object) {
        m_objects.push_back(object);
        return *object;
    }

    template <class T = uint32_t>
    TestBuffer& NewBuffer(const std::vector<T>& contents) {
        TestBuffer& buffer = Keep(
            Device().NewBuffer(contents.size() * sizeof(T), VLMHeapType::Upload, VLMResourceFlag::UnorderedAccess));
        std::ranges::copy(contents, buffer.Contents<T>().begin());
        return buffer;
    }

    TestTexture& NewTexture(const VLMResourceDesc& desc) {
        return Keep(Device().NewTexture(desc, VLMHeapType::Default));
    }

    TestTexture& NewTarget(uint16_t slices = 1) {
        return NewTexture(Texture2DDesc(DXGI_FORMAT_R32_UINT, kColumns, 1,
                                        VLMResourceFlag::RenderTarget | VLMResourceFlag::ShaderResource, 1, slices));
    }

    // A list that is ready to paint the target, which it has cleared to 0.
    TestList& NewPaintingList(TestTexture& target, VLMGraphicsPipelineState* pipeline = nullptr) {
        TestList& list = NewList();
        list.Clear(AttachmentOf(target), 0);
        list.SetTargets({AttachmentOf(target)});
        list.SetPipeline(pipeline ? pipeline : Pipelines().Graphics());
        return list;
    }

    // Submits the lists, waits for them, and gives what the GPU was told.
    std::vector<reference::GpuLogEntry> Run(std::initializer_list<VLMCommandList*> lists) {
        // Pending initialization is finished and the log emptied first, so that entries of earlier
        // work do not turn up in the result.
        Queue().FlushResourceInitializationAndWait();
        reference::TakeGpuLog();
        Queue().WaitUntilSubmission(Queue().Execute(lists));
        return reference::TakeGpuLog();
    }
    std::vector<reference::GpuLogEntry> Run(TestList& list) { return Run({&list}); }

    template <class T = uint32_t>
    static std::vector<T> Read(const TestBuffer& buffer) {
        return ValuesOf<T>(reference::ReadBuffer(*buffer.Gpu()));
    }

    template <class T = uint32_t>
    static std::vector<T> Read(const TestTexture& texture, uint32_t level = 0, uint32_t slice = 0,
                               ZRLBlitOption plane = ZRLBlitOption::None) {
        return ValuesOf<T>(reference::ReadTexture(*texture.Gpu(), level, slice, plane));
    }

    // A target's row: these values, then zeros.
    static Words Row(Words values) {
        // Also cuts off what lies beyond kColumns, so the result has exactly the length of a
        // target's row.
        values.resize(kColumns);
        return values;
    }

    // The default start of 1 keeps every value distinct from the 0 of a cleared target.
    static Words Sequence(size_t count, uint32_t first = 1) {
        Words values(count);
        std::iota(values.begin(), values.end(), first);
        return values;
    }

    VLMDevice::API api = VLMDevice::API::D3D12;
    CapturedLog log;

private:
    AppRef<TestDevice> m_device;
    std::vector<InternalRef<VLMUnknown>> m_objects;
    std::optional<TestPipelines> m_pipelines;
    std::vector<InternalRef<TestList>> m_lists;
    InternalRef<TestQueue> m_queue;
};

// Runs on the newest machine, and on one without residency sets or mesh stages.
class OnEachMachine : public EncodingFixture, public testing::WithParamInterface<bool> {
protected:
    // The base constructor makes no device, so the profile is in place before the first one is
    // created.
    OnEachMachine() {
        if (GetParam())
            reference::SetProfile({{14, 4}, 1007});
    }
};

#define ON_EACH_MACHINE(Suite)                                                                                         \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Bool(), [](auto& info) { return info.param ? "Oldest" : "Newest"; })
