/*
 * Builds bounding-volume hierarchies and keeps them as flat bytes in an allocation. Build splits
 * the leaves into nodes and leaves the bounds to Refit, which can also run alone after leaves have
 * moved. Store packs header, nodes, order and leaves in that sequence, and Load takes them apart
 * the same way. Loading and copying first go through Header and then Body, which compare magic,
 * sizes and checksum before the content is used. A failure is reported and yields an empty result.
 */
#include "reference/gpu/hierarchy.h"

#include <cmath>
#include <numeric>

namespace reference::gpu {
namespace {

constexpr uint64_t kMagic = 0x4842'565F'4C52'5A01;
constexpr uint32_t kMaxLeavesInNode = 4;

uint64_t ChecksumOf(std::span<const std::byte> bytes) {
    // The standard promises equal results of std::hash only within one run of a program, so
    // checksums from different runs must not be compared.
    return std::hash<std::string_view>()({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

Float3 CentreOf(const Bounds& bounds) {
    Float3 centre;
    for (size_t axis = 0; axis < centre.size(); ++axis) {
        // Halving before adding keeps large coordinates finite: 3e38 + 3e38 would exceed a float.
        // Empty bounds give infinity minus infinity, a NaN, which would upset the ordering in
        // Build, so such a centre becomes 0.
        const float middle = bounds.min[axis] / 2 + bounds.max[axis] / 2;
        centre[axis] = std::isfinite(middle) ? middle : 0;
    }
    return centre;
}

size_t LongestAxis(const Bounds& bounds) {
    const Float3 extent{bounds.max[0] - bounds.min[0], bounds.max[1] - bounds.min[1], bounds.max[2] - bounds.min[2]};
    // Of equal extents the first wins: {2, 5, 5} gives axis 1, and centres that all coincide give
    // axis 0.
    return size_t(std::ranges::max_element(extent) - extent.begin());
}

template <class T>
void Append(std::vector<std::byte>& bytes, const std::vector<T>& values) {
    const auto added = std::as_bytes(std::span(values));
    bytes.insert(bytes.end(), added.begin(), added.end());
}

template <class T>
std::vector<T> Take(std::span<const std::byte>& bytes, size_t count) {
    std::vector<T> values(count);
    const auto destination = std::as_writable_bytes(std::span(values));
    std::copy_n(bytes.begin(), destination.size(), destination.begin());
    // Moves the caller's span forward, so successive calls read successive arrays. The span must
    // hold at least count values.
    bytes = bytes.subspan(destination.size());
    return values;
}

} // namespace

Float3 TransformPoint(const Transform3x4& matrix, const Float3& point) {
    Float3 result;
    for (size_t row = 0; row < result.size(); ++row)
        result[row] = float(std::inner_product(point.begin(), point.end(), matrix[row].begin(), double(matrix[row][3]),
                                               std::plus<double>(), std::multiplies<double>()));
    return result;
}

void Bounds::Add(const Float3& point) {
    for (size_t axis = 0; axis < point.size(); ++axis) {
        min[axis] = std::min(min[axis], point[axis]);
        max[axis] = std::max(max[axis], point[axis]);
    }
}

void Bounds::Add(const Bounds& other) {
    // The corners of empty bounds are infinite, and adding them as points would stretch these
    // bounds to infinity.
    if (other.IsEmpty())
        return;
    Add(other.min);
    Add(other.max);
}

uint64_t HierarchyHeader::UsedSize() const {
    return sizeof(HierarchyHeader) + nodeCount * sizeof(HierarchyNode) + leafCount * (sizeof(uint32_t) + leafSize);
}

ZRLAccelerationStructureSizes HierarchySizes(uint64_t leafCount, uint64_t leafSize) {
    // Adds a whole alignment step even to a size that is already aligned: both 1000 and 1024
    // become 1280.
    const auto withSpare = [](uint64_t size) { return RoundUp(size, kStructureAlignment) + kStructureAlignment; };
    // A binary tree whose end nodes hold at least one leaf each has at most 2n - 1 nodes for n
    // leaves, so two nodes per leaf are enough.
    const uint64_t mostForLeaf = 2 * sizeof(HierarchyNode) + sizeof(uint32_t) + leafSize;
    return {withSpare(sizeof(HierarchyHeader) + leafCount * mostForLeaf), withSpare(leafCount * sizeof(Bounds)),
            withSpare(leafCount * sizeof(uint32_t))};
}

// Each node is halved along the axis on which its leaves lie furthest apart.
template <class Leaf>
void Hierarchy<Leaf>::Build() {
    order.resize(leaves.size());
    std::iota(order.begin(), order.end(), 0);
    // The bool serves as the count: one root over all leaves, or no node at all when there are
    // none.
    nodes.assign(!leaves.empty(), {{}, 0, uint32_t(leaves.size())});
    for (size_t index = 0; index < nodes.size(); ++index) {
        // Copied, because the push_back calls below may move the nodes. The loop also visits the
        // nodes it adds: 10 leaves split into 5 and 5, then each 5 into 2 and 3, which makes 7
        // nodes.
        const uint32_t first = nodes[index].first, count = nodes[index].count;
        if (count <= kMaxLeavesInNode)
            continue;
        const std::span members = std::span(order).subspan(first, count);
        Bounds centres;
        for (const uint32_t leaf : members)
            centres.Add(CentreOf(leaves[leaf].bounds));
        const size_t axis = LongestAxis(centres);
        const uint32_t half = count / 2;
        // Sorts only as far as needed to bring the smaller centres into the first half. As the
        // split goes by count, both halves get leaves even if all centres are equal, so the loop
        // ends.
        std::ranges::nth_element(members, members.begin() + half, {},
                                 [&](uint32_t leaf) { return CentreOf(leaves[leaf].bounds)[axis]; });
        // From here on this is an inner node: count is 0, and first is the index that the next
        // push_back will fill.
        nodes[index] = {{}, uint32_t(nodes.size()), 0};
        nodes.push_back({{}, first, half});
        nodes.push_back({{}, first + half, count - half});
    }
    Refit();
}

template <class Leaf>
void Hierarchy<Leaf>::Refit() {
    // Children stand behind their parent, so walking backwards finishes their bounds before the
    // parent needs them.
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        node->bounds = {};
        for (uint32_t i = 0; i < node->count; ++i)
            node->bounds.Add(leaves[order[node->first + i]].bounds);
        if (node->count == 0) {
            node->bounds.Add(nodes[node->first].bounds);
            node->bounds.Add(nodes[node->first + 1].bounds);
        }
    }
}

std::nullopt_t HierarchyBytes::Refuse(ReportKind kind, std::string_view what) {
    // Uses the footprint, so callers must have ruled out a null one. The nullopt returned converts
    // to whichever optional the caller answers with.
    m_execution.Report(kind, "the " + m_footprint->Storage().Describe() + ' ' + std::string(what));
    return std::nullopt;
}

std::optional<HierarchyHeader> HierarchyBytes::Header() {
    if (!m_footprint)
        return std::nullopt;
    // Stays zero when the storage is too small for a header, and then fails the test of the magic
    // below.
    HierarchyHeader header{};
    const uint64_t size = m_footprint->Storage().size;
    if (size >= sizeof header)
        m_footprint->Read(0, &header, sizeof header);
    // These limits keep the later read of the body inside the storage, whatever the counts in the
    // header say.
    if (header.magic != kMagic || header.extent > size || header.UsedSize() > header.extent)
        return Refuse(ReportKind::Misuse, "has not been built");
    return header;
}

std::optional<std::vector<std::byte>> HierarchyBytes::Body(const HierarchyHeader& header) {
    // Expects a header that has passed Header(). UsedSize includes the header itself, so the
    // difference cannot go below zero.
    std::vector<std::byte> body(header.UsedSize() - sizeof header);
    if (!body.empty())
        m_footprint->Read(sizeof header, body.data(), body.size());
    if (ChecksumOf(body) != header.checksum)
        return Refuse(ReportKind::Misuse, "has been overwritten since it was built");
    return body;
}

// The spare bytes are written too, so that whatever a program keeps there is lost as it could be on any GPU.
void HierarchyBytes::Write(const HierarchyHeader& header, std::span<const std::byte> body) {
    if (!m_footprint)
        return;
    if (header.extent > m_footprint->Storage().size) {
        Refuse(ReportKind::OutOfBounds, "cannot take " + std::to_string(header.extent) + " bytes");
        return;
    }
    std::vector<std::byte> bytes(header.extent, std::byte{kPoisonByte});
    // The inner copy returns the position behind the header, where the body goes. The extent must
    // therefore be at least the used size.
    std::ranges::copy(body, std::ranges::copy(std::as_bytes(std::span(&header, 1)), bytes.begin()).out);
    m_footprint->Write(0, bytes.data(), bytes.size());
}

template <class Leaf>
std::optional<Hierarchy<Leaf>> HierarchyBytes::Load() {
    const std::optional<HierarchyHeader> header = Header();
    // The size of a leaf is what identifies its type, so the two leaf types must keep different
    // sizes.
    if (header && header->leafSize != sizeof(Leaf))
        return Refuse(ReportKind::Misuse, header->HoldsInstances() ? "holds instances" : "holds no instances");
    const auto body = header ? Body(*header) : std::nullopt;
    if (!body)
        return std::nullopt;
    std::span<const std::byte> rest = *body;
    // Braces evaluate their elements from left to right, which the calls of Take depend on, as
    // each one starts where the last one stopped.
    return Hierarchy<Leaf>{Take<HierarchyNode>(rest, header->nodeCount), Take<uint32_t>(rest, header->leafCount),
                           Take<Leaf>(rest, header->leafCount)};
}

template <class Leaf>
void HierarchyBytes::Store(const Hierarchy<Leaf>& hierarchy, uint64_t extent, bool refittable) {
    std::vector<std::byte> body;
    Append(body, hierarchy.nodes);
    Append(body, hierarchy.order);
    Append(body, hierarchy.leaves);
    // The bounds of the root are repeated in the header, so Header() alone is enough to learn
    // them.
    Write({kMagic, ChecksumOf(body), extent, sizeof(Leaf), uint32_t(hierarchy.leaves.size()),
           uint32_t(hierarchy.nodes.size()), refittable,
           hierarchy.nodes.empty() ? Bounds() : hierarchy.nodes.front().bounds},
          body);
}

void HierarchyBytes::CopyTo(HierarchyBytes& destination, bool compact) {
    std::optional<HierarchyHeader> header = Header();
    const auto body = header ? Body(*header) : std::nullopt;
    if (!body)
        return;
    if (compact)
        header->extent = header->CompactedSize();
    destination.Write(*header, *body);
}

// The templates are defined in this source file only, so other files depend on these
// instantiations. A new type of leaf needs its own.
template struct Hierarchy<PrimitiveLeaf>;
template struct Hierarchy<InstanceLeaf>;
template std::optional<Hierarchy<PrimitiveLeaf>> HierarchyBytes::Load();
template std::optional<Hierarchy<InstanceLeaf>> HierarchyBytes::Load();
template void HierarchyBytes::Store(const Hierarchy<PrimitiveLeaf>&, uint64_t, bool);
template void HierarchyBytes::Store(const Hierarchy<InstanceLeaf>&, uint64_t, bool);

} // namespace reference::gpu
