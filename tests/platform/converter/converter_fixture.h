/*
 * Provides the steps that the converter tests share. Convert turns DXIL into a library with its
 * reflection or returns an error text, and ConverterFixture loads the result and supplies the
 * device, the queue and buffers. Shaders reach those buffers through raw addresses in descriptors,
 * so NewBuffer adds each one to a residency set that the constructor attaches to the queue. Submit
 * encodes, commits and waits.
 */
#pragma once

// Converts shaders and runs them on the GPU, binding by hand what the library would.

#include "converter/compiler.h"
#include "reference/converter/hlsl.h"
#include "support/gpu_fixture.h"

#include <gmock/gmock.h>

// An empty error means success; otherwise the other two fields keep their defaults.
struct Converted {
    IRZirelLibBinary library;
    IRShaderReflection reflection;
    std::string error;
};

using Configure = std::function<void(IRCompiler*)>;

inline Converted Convert(std::span<const std::byte> dxil, const ABLayout* layout = nullptr,
                         const Configure& configure = {}, std::span<const std::string> entryNames = {}) {
    const auto compiler = IRCompilerCreate();
    const auto rootSignature = IRRootSignatureCreateFromABLayout(layout);
    IRCompilerSetCompatibilityFlags(compiler.get(), IRCompatibilityFlag::BoundsCheck);
    IRCompilerSetGlobalRootSignature(compiler.get(), rootSignature.get());
    // Runs after the defaults above, so a test can override the bounds check or the root
    // signature.
    if (configure)
        configure(compiler.get());

    std::unique_ptr<IRError> error;
    const auto object = IRCompilerAllocCompileAndLink(compiler.get(), entryNames,
                                                      IRObjectCreateFromDXIL(dxil.data(), dxil.size()).get(), &error);
    if (!object)
        return {.error = error->message};
    Converted converted;
    IRObjectGetZirelLibBinary(object.get(), IRObjectGetZirelIRShaderStage(object.get()), &converted.library);
    IRObjectGetReflection(object.get(), IRObjectGetZirelIRShaderStage(object.get()), &converted.reflection);
    return converted;
}

class ConverterFixture : public GpuFixture {
protected:
    ConverterFixture() { m_queue->addResidencySet(m_resident.Get()); }

    template <class T>
    Ref<T> Resident(Ref<T> allocation) {
        m_resident->addAllocation(allocation.Get());
        // The queue already has the set, so a commit is enough to cover later submissions.
        m_resident->commit();
        return allocation;
    }

    template <class T>
    Ref<ZRLBuffer> NewBuffer(const std::vector<T>& contents) {
        return Resident(m_device->newBufferWithBytes(contents.data(), contents.size() * sizeof(T), {}));
    }

    template <class T>
    static std::vector<T> Contents(const Ref<ZRLBuffer>& buffer) {
        const T* first = static_cast<const T*>(buffer->contents());
        return {first, first + buffer->length() / sizeof(T)};
    }

    static converter::Descriptor View(const Ref<ZRLBuffer>& buffer) {
        // A buffer's third field is its length in bytes, which limits what the shader can reach.
        return {buffer->gpuAddress(), 0, buffer->length()};
    }

    // The library's first function unless one is named.
    Ref<ZRLFunction> Function(const IRZirelLibBinary& binary, std::string_view name = {},
                              const ZRLFunctionConstantValues& constants = {}) {
        const auto library = m_device->newLibraryWithData(IRZirelLibGetBytecodeData(binary));
        if (!library)
            throw std::runtime_error("The library does not load");
        return library->newFunctionWithName(name.empty() ? library->functionNames()[0] : name, constants);
    }

    void Submit(const std::function<void(ZRLCommandBuffer&)>& encode) {
        const auto commands = m_queue->commandBuffer();
        encode(*commands);
        commands->commit();
        // Waiting here lets a test read buffers and textures as soon as Submit returns.
        commands->waitUntilCompleted();
    }

    // The device must stay the first member, since the next two are created from it.
    Ref<ZRLDevice> m_device = ZRLCopyAllDevices()[0];
    Ref<ZRLCommandQueue> m_queue = m_device->newCommandQueue();
    Ref<ZRLResidencySet> m_resident = m_device->newResidencySetWithDescriptor({});
};
