#pragma once

#include "reference/gpu/hierarchy.h"

namespace reference::gpu {

// Takes the rays of one stage of one command through acceleration structures. A visitor may trace further rays.
class Traversal {
public:
    Traversal(Execution& execution, Accesses& accesses) : m_execution(execution), m_accesses(accesses) {}

    void Trace(ZRLResourceID instanceStructure, Ray, const RayVisitor&);

private:
    // Each is read and checked once. One that cannot be used is empty.
    template <class Leaf>
    using Opened = std::unordered_map<ZRLResourceID, Hierarchy<Leaf>>;

    template <class Leaf>
    const Hierarchy<Leaf>& Open(Opened<Leaf>&, ZRLResourceID);

    // False once the search has ended.
    bool TraceInstance(const InstanceLeaf&, uint32_t index, Ray&, const RayVisitor&);

    Execution& m_execution;
    Accesses& m_accesses;
    Opened<InstanceLeaf> m_instanceStructures;
    Opened<PrimitiveLeaf> m_primitiveStructures;
};

} // namespace reference::gpu
