// The debugging dumps of acceleration structures on the direct path, and the read-back of build inputs that they use.
//
// A dump of a bottom level notes the GPU's identifier of its structure; a dump of a top level writes, in instance
// order, the identifiers of the bottom levels that its instances name, so that a captured scene can be put back
// together. Queues may encode dumps at the same time, so what the dumps keep is guarded by one lock.

#include "d3d12/lists/zrl_raytracing.h"

#include "boundary/log.h"
#include "d3d12/acceleration_structure.h"
#include "encoding/d3d12_encoder.h"
#include "zirel/helper_arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <span>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

using BuildDesc = D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC;
using Address = unsigned long long;

std::mutex dumpLock;
// The low half of the GPU's identifier of each bottom level that has been dumped. Never cleared.
std::unordered_map<const AccelerationStructureSubResource*, uint32_t> blas_map;

// Where the CPU finds the bytes of `range` once the command buffer has completed: a copy that the GPU makes in
// transient memory, or else the buffer's own memory. Null, after an error in the log, when they lie in no buffer or
// structure, or when there is no room for the copy.
const std::byte* CopyToCPUPointer(D3D12CommandEncoder& encoder, D3D12_GPU_VIRTUAL_ADDRESS_RANGE range, bool copyOnGPU) {
    using Table = VLMVirtualMemoryLookup::Type;
    const auto found = VLMVirtualMemoryLookup::FindEntryWithAddress(range.StartAddress, range.SizeInBytes, Table::All);
    if (!found || (found.type != Table::Buffers && found.type != Table::AccelerationStructures)) {
        VLM_ERROR("Bad entry type for CopyToCPUPointer: 0x%llx, %llu bytes", Address(range.StartAddress),
                  Address(range.SizeInBytes));
        return nullptr;
    }
    if (!copyOnGPU) {
        const void* contents = found.type == Table::Buffers ? found.object->GetCurrentEntry().contents : nullptr;
        if (!contents)
            VLM_ERROR("The CPU cannot read 0x%llx", Address(range.StartAddress));
        return contents ? static_cast<const std::byte*>(contents) + (range.StartAddress - found.base) : nullptr;
    }

    const TransientAllocation copy = encoder.AllocateTransientMemory(range.SizeInBytes);
    if (!copy) {
        VLM_ERROR("No memory to read back %llu bytes", Address(range.SizeInBytes));
        return nullptr;
    }
    encoder.EnqueueInternalBarrier(kAllStages, StageType::Compute);
    if (ZRLComputeCommandEncoder* pass = HelperPass(encoder, Helper::copyBufferCompute)) {
        const CopyBufferParams params{range.StartAddress, copy.gpuAddress};
        pass->setBytes(&params, sizeof params, helper::kFirstComputeIndex);
        pass->dispatchThreads({range.SizeInBytes / sizeof(uint32_t), 1, 1}, {1, 1, 1});
    }
    return copy.cpuAddress;
}

bool WriteWhole(int file, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            errno = written ? errno : EIO;
            return false;
        }
        bytes = bytes.subspan(size_t(written));
    }
    return true;
}

// Replaces the file at once, so that no reader finds it half written.
void WriteMapping(uint32_t serial, std::span<const uint64_t> identifiers) {
    const std::string name = "mapping_tlas_" + std::to_string(serial) + ".bin";
    const std::string temporary = name + "." + std::to_string(getpid()) + ".tmp";
    int error = 0;
    const auto failed = [&error] {
        error = errno;
        return false;
    };
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool written = file >= 0 ? WriteWhole(file, std::as_bytes(identifiers)) || failed() : failed();
    if (file >= 0 && close(file) != 0 && written)
        written = failed();
    if (written && std::rename(temporary.c_str(), name.c_str()) != 0)
        written = failed();
    if (written)
        return;
    if (file >= 0)
        unlink(temporary.c_str());
    VLM_ERROR("Could not write %s: %s", name.c_str(), std::strerror(error));
}

} // namespace

std::optional<std::vector<DXRInstanceDesc>> GetInstanceDescriptorsOnCPU(D3D12CommandEncoder& encoder,
                                                                        const BuildDesc& build) {
    const auto& inputs = build.Inputs;
    const bool copyOnGPU = !VLMDevice::ForceCPUInit;
    const uint64_t count = inputs.NumDescs;
    if (!count)
        return std::vector<DXRInstanceDesc>();

    if (inputs.DescsLayout == D3D12_ELEMENTS_LAYOUT_ARRAY) {
        const std::byte* read =
            CopyToCPUPointer(encoder, {inputs.InstanceDescs, count * sizeof(DXRInstanceDesc)}, copyOnGPU);
        if (!read)
            return std::nullopt;
        encoder.Commit(true);
        std::vector<DXRInstanceDesc> descs(count);
        std::memcpy(descs.data(), read, count * sizeof(DXRInstanceDesc));
        return descs;
    }

    // Only once the addresses are known can the descriptions behind them be copied.
    const std::byte* pointers =
        CopyToCPUPointer(encoder, {inputs.InstanceDescs, count * sizeof(ZRLGPUAddress)}, copyOnGPU);
    if (!pointers)
        return std::nullopt;
    encoder.Commit(true);
    std::vector<const std::byte*> reads(count);
    for (uint64_t index = 0; index < count; ++index) {
        ZRLGPUAddress address;
        std::memcpy(&address, pointers + index * sizeof address, sizeof address);
        reads[index] = CopyToCPUPointer(encoder, {address, sizeof(DXRInstanceDesc)}, copyOnGPU);
    }
    encoder.Commit(true);
    std::vector<DXRInstanceDesc> descs(count);
    for (uint64_t index = 0; index < count; ++index) {
        if (reads[index])
            std::memcpy(&descs[index], reads[index], sizeof(DXRInstanceDesc));
    }
    return descs;
}

void EncodeSerializeRaytracingAccelerationStructure(
    D3D12CommandEncoder& encoder, const D3D12::SerializeRaytracingAccelerationStructureCommand& dump) {
    AccelerationStructureSubResource& structure = *dump.structure;
    // The kind is this build's: the structure's own flag may already be that of a build recorded later, on any thread.
    if (dump.desc.Inputs.Type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL) {
        const std::scoped_lock lock(dumpLock);
        blas_map[&structure] = uint32_t(structure.structure->gpuResourceID());
        return;
    }
    const std::optional instances = GetInstanceDescriptorsOnCPU(encoder, dump.desc);
    if (!instances)
        return;

    const std::scoped_lock lock(dumpLock);
    structure.bottomLevels.clear();
    std::vector<uint64_t> identifiers;
    identifiers.reserve(instances->size());
    for (const DXRInstanceDesc& instance : *instances) {
        const FoundAccelerationStructure found = instance.accelerationStructure
                                                     ? FindAccelerationStructure(instance.accelerationStructure)
                                                     : FoundAccelerationStructure{};
        structure.bottomLevels.push_back(found.structure);
        const auto known = found ? blas_map.find(found.structure) : blas_map.end();
        identifiers.push_back(known != blas_map.end() ? known->second : 0);
    }
    WriteMapping(structure.serial, identifiers);
}
