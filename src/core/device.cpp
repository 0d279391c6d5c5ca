/*
 * Builds the parts of a device that both front ends share. The constructor works in order: the
 * switches, the helper library and recording path, the residency set, and last the fixed objects,
 * whose tables join that set. A fixed object that cannot be made is reported through the
 * construction result. Later, a list under its own lock collects objects that wait for their first
 * initialisation, until a flush takes them or they cancel.
 */
#include "core/device.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/device_state.h"
#include "core/resource.h"
#include "core/sampler.h"
#include "shaders/compiler.h"
#include "shaders/tessellation.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr uint64_t kInitialResidencyCapacity = 65536;
constexpr uint64_t kSparsePageSize = 64 * 1024;

// Direct3D 11's default sampler state, which a stage sees in a slot that holds no sampler. Direct3D 12 leaves the
// descriptors of a new sampler heap undefined, so it may have the same.
constexpr VLMSamplerDesc kDefaultSampler{.filter = VLMSamplerDesc::kAllLinear,
                                         .addressU = VLMAddressMode::Clamp,
                                         .addressV = VLMAddressMode::Clamp,
                                         .addressW = VLMAddressMode::Clamp,
                                         .maxAnisotropy = 1,
                                         .comparisonFunc = VLMComparisonFunc::Never,
                                         .borderColor = VLMBorderColor::OpaqueWhite,
                                         .minLOD = -FLT_MAX,
                                         .maxLOD = FLT_MAX};

} // namespace

VLMDevice::VLMDevice(ZRLDevice* gpuDevice, AdapterHold adapter, API api)
    : m_gpuDevice(gpuDevice),
      m_adapter(std::move(adapter)),
      m_api(api),
      m_compiler(VLMCompiler::Instance(*gpuDevice)),
      m_registries(std::make_unique<Registries>()),
      m_caches(std::make_unique<Caches>()),
      m_allocator(*this) {
    // The guard is static, so the first device in the process sets up the switches for later ones
    // too. The code below already reads them, ForceSerialCompute and ResidencySetsEnabled among
    // them.
    static constinit RunOnce switchesOnce;
    switchesOnce([this] { InitialiseSwitches(); });

    m_helpers.Load(*this);
    ChooseRecordingPath();
    m_stats.Reset();
    m_gpuDevice->setWritableHeapsEnabled(true);
    m_gpuDevice->setShouldMaximizeConcurrentCompilation(true);
    if (ResidencySetsEnabled)
        m_residencySet = m_gpuDevice->newResidencySetWithDescriptor({.initialCapacity = kInitialResidencyCapacity});
    EnterResidencyList();
    // Comes after the residency set, which receives the tessellation tables, and after the caches,
    // which build the three depth-stencil states.
    CreateFixedObjects();
}

VLMDevice::~VLMDevice() {
    LeaveResidencyList();
}

void VLMDevice::ChooseRecordingPath() {
    if (!ZRL4OptionEnabled() || m_api != API::D3D12)
        return;

    JRLOptions options;
    options.Set(JRLOption::SerializeDispatches, ForceSerialCompute);
    options.Set(JRLOption::ColorAttachmentMapping, EnableJRLWithRTV);
    auto context = Ref<JROContext>::Adopt(JROCreateContext(m_gpuDevice.Get(), options.ToBits(), nullptr));
    // Without a context m_jrl stays null, so isJRLEnabled() is false and the device carries on
    // without the recording layer.
    if (!context)
        return;

    m_jrl = std::make_unique<JRLPath>(std::move(context));
    m_presentOnZirel4 = IsAtLeastOSVersions({27, 0});
    VLM_NOTICE(Info, "Enabled ZRL4 backend - options=%s", EnableJRLWithRTV ? "RTV" : "None");
}

void VLMDevice::CreateFixedObjects() {
    m_tessellationTables = m_gpuDevice->newBufferWithLength(ST::kTablesSize, {});
    if (m_tessellationTables) {
        ST::WriteTables({static_cast<std::byte*>(m_tessellationTables->contents()), ST::kTablesSize});
        AddToResidencySet(m_tessellationTables.Get());
    }
    m_placeholderBuffer = m_gpuDevice->newBufferWithLength(1, {.storageMode = ZRLStorageMode::Private});
    m_defaultSampler = CreateSampler(*m_gpuDevice, kDefaultSampler);
    if (!m_tessellationTables || !m_placeholderBuffer || !m_defaultSampler)
        m_constructionResult = E_OUTOFMEMORY;

    // Compare stays at its default, Always, so the pass operation runs for each sample and Replace
    // writes the stencil reference value. The failure operations are never reached.
    constexpr DepthStencilStateKey::Face kReplace{.pass = ZRLStencilOperation::Replace};
    m_depthWriteState = GetOrCreateDepthStencilState({.depthWrite = true});
    m_stencilReplaceState = GetOrCreateDepthStencilState({.front = kReplace, .back = kReplace});
    m_depthWriteStencilReplaceState =
        GetOrCreateDepthStencilState({.depthWrite = true, .front = kReplace, .back = kReplace});
}

JROContext* VLMDevice::GetJROContext() const {
    return m_jrl ? m_jrl->context.Get() : nullptr;
}

// Making a compiler is costly, and its pipelines need nothing of the one that made them.
ZRL4Compiler* VLMDevice::GetZirel4Compiler(PKError* error) {
    // Held through the creation, so two threads cannot both make one. A failure leaves the member
    // null and the next call tries again; `error` can be filled only by a call that creates.
    std::scoped_lock lock(m_zirel4CompilerLock);
    if (!m_zirel4Compiler)
        m_zirel4Compiler = m_gpuDevice->newCompiler(error);
    return m_zirel4Compiler.Get();
}

void VLMDevice::SetNullAccelerationStructure(NullAccelerationStructure structure) {
    // The old structure must leave the set before the assignment below drops the device's
    // reference to it.
    RemoveFromResidencySet(m_nullAccelerationStructure.structure.Get());
    m_nullAccelerationStructure = std::move(structure);
    AddToResidencySet(m_nullAccelerationStructure.structure.Get());
}

InternalRef<VLMResource> VLMDevice::CreateBufferForHeap(VLMHeap*) {
    return nullptr;
}

InternalRef<VLMResource> VLMDevice::CreateInternalBuffer(uint64_t size, bool internal) {
    return CreateResource({.size = size, .type = VLMHeapType::Upload},
                          VLMResourceDesc::Buffer(size, VLMTextureLayout::Unknown, VLMResourceFlag::UnorderedAccess),
                          internal);
}

Ref<ZRLBuffer> VLMDevice::NewSparseBuffer(uint64_t size) {
    // Rounding up could wrap for a size near the top of 64 bits, so such a size gives null.
    // Otherwise 100000 bytes become 131072, two pages.
    if (!CheckedAdd(size, kSparsePageSize))
        return nullptr;
    return m_gpuDevice->newBufferWithLength(AlignUp(size, kSparsePageSize),
                                            {ZRLStorageMode::Private, ZRLHazardTrackingMode::Untracked},
                                            ZRLSparsePageSize::Size64KiB);
}

void VLMDevice::EnqueueResourceInitialisation(VLMUnknown* object) {
    std::scoped_lock lock(m_initialisationLock);
    m_pendingInitialisation.emplace_back(object);
}

bool VLMDevice::CancelResourceInitialisation(VLMUnknown* object) {
    std::scoped_lock lock(m_initialisationLock);

    // A texture is most often written right after it was made.
    const auto found = std::ranges::find(m_pendingInitialisation.rbegin(), m_pendingInitialisation.rend(), object);
    if (found == m_pendingInitialisation.rend())
        return false;
    // base() points one past the match in forward order. With A, B, C waiting and B found, it
    // points at C, and std::prev steps back to B.
    m_pendingInitialisation.erase(std::prev(found.base()));
    return true;
}

std::vector<InternalRef<VLMUnknown>> VLMDevice::TakePendingInitialisations() {
    std::vector<InternalRef<VLMUnknown>> taken;
    std::scoped_lock lock(m_initialisationLock);
    taken.reserve(m_pendingInitialisation.size());

    // One that has begun to die is waiting in its destructor for this lock, to cancel.
    for (VLMUnknown* object : std::exchange(m_pendingInitialisation, {})) {
        // The list is already empty here, so a dying object, which is skipped, later finds nothing
        // to cancel. Adopt takes over the reference just added instead of adding another.
        if (object->TryAddInternalRef())
            taken.push_back(InternalRef<VLMUnknown>::Adopt(object));
    }
    return taken;
}

void VLMDevice::ReleaseHeldResources() {
    // Released after the locks: among them may be the last hold on this device.
    const auto pending = TakePendingInitialisations();
    // Declared before the lock so that it is destroyed after the lock opens. The swap leaves the
    // cache empty, and GetVisibilityPool() would make a new pool.
    std::shared_ptr<VLMVisibilityPool> pool;

    std::scoped_lock lock(m_caches->visibilityPoolLock);
    pool.swap(m_caches->visibilityPool);
}
