/*
 * Creates the objects that hold or refer to GPU memory: heaps, buffers, textures and their views,
 * view pools, residency sets and indirect command buffers. A factory checks its request, gets an
 * Allocation that describes a range of some Memory, and builds the object on it, or returns null.
 * Resources placed in a heap share its Memory at their own offset, while texture views and
 * textures made from a buffer share an existing Allocation. The CPU reaches texels through
 * getBytes and replaceRegion, which pass the same checks first. Residency sets collect additions
 * and removals, which take effect at commit.
 */
#include "reference/gpu/resources.h"

#include "reference/gpu/switches.h"

namespace reference::gpu {
namespace {

// 64 times 2^30 bytes, or 64 GiB. It also limits a texture that has its own memory, unless that is
// sparse.
constexpr uint64_t kMaxHeapSize = uint64_t(64) << 30;
constexpr uint64_t kMaxSparseSize = uint64_t(256) << 30;
constexpr uint64_t kMaxPooledViews = 1 << 24;

bool IsHostVisible(ZRLResourceOptions options) {
    return options.storageMode == ZRLStorageMode::Shared || options.storageMode == ZRLStorageMode::Managed;
}

// Describes all of a Memory. Heap::Place narrows the result to a range afterwards. The size has to
// be read before the pointer is moved away.
std::shared_ptr<Allocation> WholeOf(const char* kind, std::shared_ptr<Memory> memory, ZRLResourceOptions options) {
    auto allocation = std::make_shared<Allocation>();
    allocation->kind = kind;
    allocation->size = memory->Size();
    allocation->memory = std::move(memory);
    allocation->tracked = options.hazardTrackingMode != ZRLHazardTrackingMode::Untracked;
    allocation->alwaysResident = options.storageMode == ZRLStorageMode::Memoryless;
    return allocation;
}

// Null if the size is zero or too large, or if the memory cannot be had. A sparse allocation is
// held to kMaxSparseSize, and the caller's limit is then ignored.
std::shared_ptr<Allocation> Allocate(const char* kind, uint64_t size, uint64_t limit, ZRLResourceOptions options,
                                     ZRLSparsePageSize pageSize = ZRLSparsePageSize::None) {
    const bool sparse = pageSize != ZRLSparsePageSize::None;
    if (size == 0 || size > (sparse ? kMaxSparseSize : limit) || RefusesAllocation())
        return nullptr;
    std::shared_ptr<Memory> memory = sparse ? Memory::Sparse(size) : Memory::Allocate(size);
    return memory ? WholeOf(kind, std::move(memory), options) : nullptr;
}

// Fills only memory that the CPU cannot see. Heap::Make does this once for the whole heap, and
// Place does not repeat it, so a new placement leaves the bytes of the heap as they were.
void PoisonIfAsked(const Allocation& allocation, ZRLResourceOptions options) {
    if (PoisonsPrivateMemory() && !IsHostVisible(options))
        allocation.memory->Fill(0, kPoisonByte, allocation.size);
}

Ref<ZRLTexture> MakeTextureIn(std::shared_ptr<Allocation> allocation, const ZRLTextureDescriptor& descriptor,
                              Heap* heap) {
    // Has to be set before the allocation is moved into the image, which holds it as part of a
    // const object.
    allocation->scope = ZRLBarrierScope::Textures;
    auto image = std::make_shared<const Image>(Image{ImageLayout(descriptor), std::move(allocation)});
    return MakeRef<Texture>(std::make_shared<TextureView>(std::move(image), descriptor), Texture::Origin{.heap = heap});
}

// A slot keeps no object alive: its view dangles once the texture or buffer is gone.
class PooledViews final : public NamedSlots {
public:
    // An index that was never set gives null, as does one that was set to null. The caller gets
    // its own reference, so a later Set cannot destroy the view under it.
    std::shared_ptr<Named> Slot(uint64_t index) const override {
        std::scoped_lock lock(m_lock);
        const auto found = m_views.find(index);
        return found == m_views.end() ? nullptr : found->second;
    }

    void Set(uint64_t index, std::shared_ptr<Named> view) {
        std::scoped_lock lock(m_lock);
        // The swap leaves the old view in the parameter, which outlives the lock. If this was its
        // last reference, it is destroyed after the lock is released.
        m_views[index].swap(view);
    }

private:
    mutable UnfairLock m_lock;
    std::unordered_map<uint64_t, std::shared_ptr<Named>> m_views;
};

// Slots are named by arithmetic: the ID of a slot is the base ID plus its index, so a range of
// slots has consecutive IDs.
class TextureViewPool final : public Labelled<ZRLTextureViewPool> {
public:
    explicit TextureViewPool(uint64_t count) : m_count(count) {}

    ZRLResourceID baseResourceID() const override { return m_name.ID(); }
    uint64_t resourceViewCount() const override { return m_count; }

    // A null texture, or a view that cannot be derived, empties the slot and returns 0.
    ZRLResourceID setTextureView(ZRLTexture* texture, const ZRLTextureViewDescriptor& view, uint64_t index) override {
        return Set(index, texture ? static_cast<Texture*>(texture)->View()->Derive(view) : nullptr);
    }

    ZRLResourceID setTextureViewFromBuffer(ZRLBuffer* buffer, const ZRLTextureDescriptor& descriptor, uint64_t offset,
                                           uint64_t bytesPerRow, uint64_t index) override {
        return Set(index, buffer ? static_cast<Buffer*>(buffer)->MakeView(descriptor, offset, bytesPerRow) : nullptr);
    }

    ZRLResourceID copyResourceViewsFromPool(ZRLTextureViewPool* sourcePool, ZRLRange range, uint64_t index) override {
        const auto* source = static_cast<TextureViewPool*>(sourcePool);
        // Both ranges are checked before a slot is changed, so a refused copy leaves the pool as
        // it was.
        if (!source || !Fits(range.location, range.length, source->m_count) || !Fits(index, range.length, m_count)) {
            ReportFault(ReportKind::OutOfBounds, "copyResourceViewsFromPool: slots outside a pool");
            return 0;
        }
        // Copying within one pool to a higher index must start at the end. To move slots 0 to 2 to
        // index 1, it copies 2 to 3, 1 to 2, then 0 to 1. Going forwards would overwrite slot 1
        // before it was read.
        const bool backwards = source == this && index > range.location;
        for (uint64_t step = 0; step < range.length; ++step) {
            const uint64_t i = backwards ? range.length - 1 - step : step;
            m_views->Set(index + i, source->m_views->Slot(range.location + i));
        }
        return baseResourceID() + index;
    }

private:
    ZRLResourceID Set(uint64_t index, std::shared_ptr<TextureView> view) {
        if (index >= m_count) {
            ReportFault(ReportKind::OutOfBounds, "setTextureView: a slot outside the pool");
            return 0;
        }
        // Computed before the move below, which leaves view null.
        const ZRLResourceID id = view ? baseResourceID() + index : 0;
        m_views->Set(index, std::move(view));
        return id;
    }

    const uint64_t m_count;
    const std::shared_ptr<PooledViews> m_views = std::make_shared<PooledViews>();
    // Built from m_views and m_count, so it must stay declared after both.
    const Name m_name{m_views, m_count};
};

} // namespace

// Returns a null that converts to the pointer type of the caller, which can then report and return
// in one statement. The error may be null if the caller does not want the text.
std::nullptr_t Refuse(PKError* error, std::string description) {
    if (error)
        *error = {"ZRLErrorDomain", 1, std::move(description)};
    return nullptr;
}

Ref<ZRLHeap> Heap::Make(const ZRLHeapDescriptor& descriptor) {
    ZRLResourceOptions options = descriptor.resourceOptions;
    std::shared_ptr<Allocation> storage = Allocate("heap", descriptor.size, kMaxHeapSize, options);
    if (!storage)
        return nullptr;
    // Replaces what WholeOf chose. A heap is tracked only if its options say so outright, whereas
    // a resource with its own memory is tracked unless they say Untracked.
    storage->tracked = options.hazardTrackingMode == ZRLHazardTrackingMode::Tracked;
    PoisonIfAsked(*storage, options);
    return MakeRef<Heap>(std::move(storage), options);
}

// Checks alignment and bounds but not what else lies in the range, so placements may overlap and
// share bytes. A need of size zero, which SizeAndAlign gives for an invalid descriptor, is
// refused.
std::shared_ptr<Allocation> Heap::Place(const char* kind, uint64_t offset, ZRLSizeAndAlign need) const {
    if (need.size == 0 || offset % need.align || !Fits(offset, need.size, size()) || RefusesAllocation())
        return nullptr;
    std::shared_ptr<Allocation> allocation = WholeOf(kind, Storage()->memory, m_options);
    allocation->offset = offset;
    allocation->size = need.size;
    allocation->heap = Storage();
    // Follows the heap, whatever the options of the resource ask for.
    allocation->tracked = Storage()->tracked;
    return allocation;
}

Ref<ZRLBuffer> Heap::newBufferWithLength(uint64_t length, ZRLResourceOptions options, uint64_t offset) {
    // The memory is the heap's, so its storage mode wins over the caller's. Buffer::contents
    // relies on this to decide whether the CPU may have a pointer.
    options.storageMode = m_options.storageMode;
    std::shared_ptr<Allocation> storage = Place("buffer", offset, {length, kBufferAlignment});
    return storage ? MakeRef<Buffer>(std::move(storage), options, this) : nullptr;
}

Ref<ZRLTexture> Heap::newTextureWithDescriptor(const ZRLTextureDescriptor& wanted, uint64_t offset) {
    ZRLTextureDescriptor descriptor = wanted;
    descriptor.resourceOptions.storageMode = m_options.storageMode;
    std::shared_ptr<Allocation> storage = Place("texture", offset, Texture::SizeAndAlign(descriptor));
    return storage ? MakeTextureIn(std::move(storage), descriptor, this) : nullptr;
}

Ref<Buffer> Buffer::Make(uint64_t length, ZRLResourceOptions options, ZRLSparsePageSize pageSize) {
    std::shared_ptr<Allocation> storage = Allocate("buffer", length, kMaxBufferLength, options, pageSize);
    return storage ? MakeRef<Buffer>(std::move(storage), options) : nullptr;
}

// Uses the caller's bytes in place, so they must stay valid until the deallocator is called. If
// the request is refused, the deallocator is not called and the bytes remain the caller's. The
// storage mode has to be one that the CPU can see.
Ref<Buffer> Buffer::Wrap(void* bytes, uint64_t length, ZRLResourceOptions options,
                         Block<void(void*, uint64_t)> deallocator) {
    if (!bytes || length == 0 || length > kMaxBufferLength || !IsHostVisible(options) || RefusesAllocation())
        return nullptr;
    auto memory = std::make_shared<Memory>(static_cast<std::byte*>(bytes), length,
                                           [bytes, length, deallocator = std::move(deallocator)] {
                                               if (deallocator)
                                                   deallocator(bytes, length);
                                           });
    return MakeRef<Buffer>(WholeOf("buffer", std::move(memory), options), options);
}

// The registration made here is undone in the destructor, so both must go on using the same
// storage.
Buffer::Buffer(std::shared_ptr<Allocation> storage, ZRLResourceOptions options, Heap* heap)
    : StorageOwner(std::move(storage)), m_options(options), m_address(Storage()->Address()), m_heap(heap) {
    RegisterBuffer(Storage());
}

Buffer::~Buffer() {
    UnregisterBuffer(*Storage());
}

// Null for memory that the CPU cannot see, and for a sparse buffer.
void* Buffer::contents() const {
    return IsHostVisible(m_options) && !Storage()->memory->IsSparse() ? Storage()->At(0) : nullptr;
}

// Lets a texture read the buffer's own bytes, without a copy. Only a texture buffer or a plain 2D
// texture with one level and a colour format will do, and the offset must be a multiple of the
// texel size.
std::shared_ptr<TextureView> Buffer::MakeView(ZRLTextureDescriptor descriptor, uint64_t offset,
                                              uint64_t bytesPerRow) const {
    const bool linear =
        descriptor.textureType == ZRLTextureType::TextureBuffer || descriptor.textureType == ZRLTextureType::Type2D;
    const ZRLPixelFormat format = descriptor.pixelFormat;
    // IsValid comes first, so that the later tests see only a descriptor that passed it.
    if (!IsValid(descriptor) || !linear || descriptor.mipmapLevelCount != 1 || HasDepth(format) || HasStencil(format) ||
        offset % LayoutOf(format).bytes || bytesPerRow > kMaxBufferLength)
        return nullptr;
    ImageLayout layout(descriptor, offset, bytesPerRow);
    if (!Fits(offset, layout.Size(), length()))
        return nullptr;
    // The bytes belong to the buffer, so its options replace those that the descriptor asked for.
    descriptor.resourceOptions = m_options;
    return std::make_shared<TextureView>(std::make_shared<const Image>(Image{std::move(layout), Storage()}),
                                         descriptor);
}

Ref<ZRLTexture> Buffer::newTextureWithDescriptor(const ZRLTextureDescriptor& descriptor, uint64_t offset,
                                                 uint64_t bytesPerRow) {
    std::shared_ptr<TextureView> view = MakeView(descriptor, offset, bytesPerRow);
    // The origin records the buffer, which is why tailSizeInBytes is 0 for such a texture even
    // over sparse memory.
    return view ? MakeRef<Texture>(std::move(view), Texture::Origin{m_heap, nullptr, this, bytesPerRow}) : nullptr;
}

// An invalid descriptor gives size 0, which both Allocate and Heap::Place refuse. That is how the
// texture factories reject it without a check of their own.
ZRLSizeAndAlign Texture::SizeAndAlign(const ZRLTextureDescriptor& descriptor) {
    return {IsValid(descriptor) ? RoundUp(ImageLayout(descriptor).Size(), kTextureAlignment) : 0, kTextureAlignment};
}

Ref<ZRLTexture> Texture::Make(const ZRLTextureDescriptor& descriptor) {
    std::shared_ptr<Allocation> storage = Allocate("texture", SizeAndAlign(descriptor).size, kMaxHeapSize,
                                                   descriptor.resourceOptions, descriptor.placementSparsePageSize);
    if (!storage)
        return nullptr;
    PoisonIfAsked(*storage, descriptor.resourceOptions);
    return MakeTextureIn(std::move(storage), descriptor, nullptr);
}

// The base takes the storage from view before m_view is moved from it, as bases are built before
// members.
Texture::Texture(std::shared_ptr<TextureView> view, Origin origin)
    : HasStorage(view->Storage()), m_view(std::move(view)), m_origin(std::move(origin)), m_name(m_view) {}

// The view and the storage can outlive this object through shared pointers, so they are marked
// instead of destroyed. The storage is marked only by the texture that owns it, as others may
// still be using the bytes.
Texture::~Texture() {
    m_view->freed = true;
    if (OwnsStorage())
        Storage()->freed = true;
}

void Texture::setLabel(std::string_view label) {
    Labelled::setLabel(label);
    if (OwnsStorage())
        Storage()->label.Set(label);
}

uint64_t Texture::tailSizeInBytes() const {
    return Storage()->memory->IsSparse() && !m_origin.buffer ? m_view->image->TailSize() : 0;
}

// Changes the format alone: type, swizzle and the full range of levels and slices stay as they
// are.
Ref<ZRLTexture> Texture::newTextureViewWithPixelFormat(ZRLPixelFormat format) {
    return newTextureViewWithPixelFormat(format, textureType(), {0, mipmapLevelCount()}, {0, m_view->sliceCount},
                                         swizzle());
}

// The parent of a view of a view is the texture that owns the bytes.
Ref<ZRLTexture> Texture::newTextureViewWithPixelFormat(ZRLPixelFormat format, ZRLTextureType type, ZRLRange levels,
                                                       ZRLRange slices, ZRLTextureSwizzleChannels swizzle) {
    std::shared_ptr<TextureView> view = m_view->Derive({format, type, levels, slices, swizzle});
    if (!view)
        return nullptr;
    // The copy carries the heap and the buffer over to the view.
    Origin origin = m_origin;
    if (!origin.parent)
        origin.parent = this;
    return MakeRef<Texture>(std::move(view), std::move(origin));
}

// The common gate for CPU access. It reports under the name of the call and returns nothing if the
// memory is hidden from the CPU, the view has two planes, or the region does not fit.
std::optional<Box> Texture::LocateForHost(const char* call, const ZRLRegion& region, uint64_t level,
                                          uint64_t slice) const {
    if (!IsHostVisible(resourceOptions()) || m_view->HasTwoPlanes()) {
        ReportFault(ReportKind::Misuse, std::string(call) + ": the CPU cannot reach the " + Storage()->Describe());
        return std::nullopt;
    }
    const std::optional<Box> box = m_view->Locate(m_view->plane, level, slice, region);
    if (!box)
        ReportFault(ReportKind::OutOfBounds, std::string(call) + ": a region outside the " + Storage()->Describe());
    return box;
}

void Texture::getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const ZRLRegion& region,
                       uint64_t level, uint64_t slice) const {
    const std::optional<Box> box = LocateForHost("getBytes", region, level, slice);
    if (!box)
        return;
    const std::vector<std::byte> packed = box->Gather(*Storage());
    // The offset is in the caller's memory and at is in the packed rows. With rows of 16 bytes and
    // a bytesPerRow of 64, the 48 bytes after each row are left untouched.
    Pitches{bytesPerRow, bytesPerImage}.ForEachRow(*box, [&](uint64_t offset, uint64_t at) {
        std::memcpy(static_cast<std::byte*>(bytes) + offset, &packed[at], box->RowBytes());
    });
}

void Texture::replaceRegion(const ZRLRegion& region, uint64_t level, uint64_t slice, const void* bytes,
                            uint64_t bytesPerRow, uint64_t bytesPerImage) {
    const std::optional<Box> box = LocateForHost("replaceRegion", region, level, slice);
    if (!box)
        return;
    std::vector<std::byte> packed(box->Bytes());
    // Collects the rows without their padding first, so the texture changes only once all of the
    // caller's bytes have been read.
    Pitches{bytesPerRow, bytesPerImage}.ForEachRow(*box, [&](uint64_t offset, uint64_t at) {
        std::memcpy(&packed[at], static_cast<const std::byte*>(bytes) + offset, box->RowBytes());
    });
    box->Scatter(*Storage(), packed);
}

Ref<ZRLTextureViewPool> MakeTextureViewPool(uint64_t count, PKError* error) {
    if (count == 0 || count > kMaxPooledViews)
        return Refuse(error, "A view pool cannot have " + std::to_string(count) + " slots");
    return MakeRef<TextureViewPool>(count);
}

// Records only real changes, so adding an object twice counts it once. The caller must hold
// m_mutex.
void ResidencySet::SetWanted(Member& member, bool wanted) {
    if (std::exchange(member.wanted, wanted) == wanted)
        return;
    wanted ? ++m_wantedCount : --m_wantedCount;
    m_changed.push_back(member.object.Get());
}

void ResidencySet::addAllocation(ZRLAllocation* object) {
    if (!object)
        return;
    std::scoped_lock lock(m_mutex);
    SetWanted(m_members.try_emplace(object, Member{object}).first->second, true);
}

void ResidencySet::removeAllocation(ZRLAllocation* object) {
    // Declared before the lock, so it is destroyed after the lock is released. If this was the
    // last reference, the object's destructor does not run under the mutex.
    decltype(m_members)::node_type dyingOutsideLock;
    std::scoped_lock lock(m_mutex);
    const auto found = m_members.find(object);
    if (found == m_members.end())
        return;
    SetWanted(found->second, false);
    // An object that was never committed is not resident, so it can go at once. Its pointer stays
    // in m_changed, but commit uses it only as a key and skips it if there is no entry. A
    // committed object has to stay until commit takes it out of m_resident.
    if (!found->second.committed)
        dyingOutsideLock = m_members.extract(found);
}

// Leaves even members that were never committed in the map, and commit erases them.
void ResidencySet::removeAllAllocations() {
    std::scoped_lock lock(m_mutex);
    for (auto& [object, member] : m_members)
        SetWanted(member, false);
}

// Answers for the changes made so far, committed or not, unlike MakesResident.
bool ResidencySet::containsAllocation(const ZRLAllocation* object) const {
    std::scoped_lock lock(m_mutex);
    const auto found = m_members.find(object);
    return found != m_members.end() && found->second.wanted;
}

uint64_t ResidencySet::allocationCount() const {
    std::scoped_lock lock(m_mutex);
    return m_wantedCount;
}

void ResidencySet::commit() {
    CountResidencySetCommit();
    std::vector<Ref<ZRLAllocation>> dyingOutsideLock;
    std::scoped_lock lock(m_mutex);
    // An object may be listed more than once. After an add, a remove and another add, the first
    // visit makes it resident, and the next two find committed and wanted equal and do nothing.
    for (const ZRLAllocation* object : m_changed) {
        const auto found = m_members.find(object);
        if (found == m_members.end())
            continue;
        Member& member = found->second;
        if (std::exchange(member.committed, member.wanted) != member.wanted) {
            if (member.wanted)
                m_resident.insert(HasStorage::Of(object));
            else
                m_resident.erase(m_resident.find(HasStorage::Of(object)));
        }
        if (!member.wanted) {
            // The references move to a vector declared before the lock, so objects are released
            // after the mutex is free.
            dyingOutsideLock.push_back(std::move(member.object));
            m_members.erase(found);
        }
    }
    m_changed.clear();
}

// Sees only what was committed. It compares the Allocation itself, so a heap in the set does not
// match the resources placed in that heap, which have Allocations of their own.
bool ResidencySet::MakesResident(const Allocation& allocation) const {
    std::scoped_lock lock(m_mutex);
    return m_resident.contains(&allocation);
}

Ref<ZRLIndirectCommandBuffer> IndirectCommandBuffer::Make(const ZRLIndirectCommandBufferDescriptor& descriptor,
                                                          uint64_t count, ZRLResourceOptions options) {
    auto commands = std::make_shared<IndirectCommands>();
    commands->descriptor = descriptor;
    // The count itself serves as the size, so a count of zero or one above UINT32_MAX gives null.
    commands->allocation = Allocate("indirect command buffer", count, UINT32_MAX, options);
    return commands->allocation ? MakeRef<IndirectCommandBuffer>(std::move(commands), options) : nullptr;
}

} // namespace reference::gpu
