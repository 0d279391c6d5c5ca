#pragma once

// The immediate context drives a query, under its lock, and writes the data that the program asks for.

#include "d3d11/device_child.h"

class D3D11Fence;
class VLMBuffer;
class VLMQueryHeap;

// The base of every query: by itself it measures nothing and is complete at once.
class D3D11Query
    : public D3D11Object<D3D11Query, D3D11DeviceChild, ID3D11Query1, ID3D11Asynchronous, ID3D11Query, ID3D11Predicate> {
public:
    // Where the last Begin or End was recorded.
    struct Stamp {
        uint64_t submission = 0, offset = 0;
    };

    D3D11Query(D3D11Device& device, const D3D11_QUERY_DESC1& desc) : D3D11Object(device), m_description(desc) {}

    virtual bool HasCompleted() { return true; }
    virtual void Begin() {}
    virtual void End() {}
    virtual void Resolve() {}

    D3D11_QUERY Type() const { return m_description.Query; }

    // Whether this is a D3D11OcclusionQuery.
    bool IsOcclusion() const { return Type() == D3D11_QUERY_OCCLUSION || Type() == D3D11_QUERY_OCCLUSION_PREDICATE; }

    Stamp GetStamp() const { return m_stamp; }
    void SetStamp(Stamp stamp) { m_stamp = stamp; }

    UINT GetDataSize() const;
    void GetDesc(D3D11_QUERY_DESC* desc) const { WriteDescription(desc, m_description); }
    void GetDesc1(D3D11_QUERY_DESC1* desc) const { WriteDescription(desc, m_description); }

private:
    const D3D11_QUERY_DESC1 m_description;
    Stamp m_stamp;
};

// Complete when the GPU has done all that was recorded before the last End.
class D3D11EventQuery final : public D3D11Query {
public:
    D3D11EventQuery(D3D11Device&, const D3D11_QUERY_DESC1&);
    ~D3D11EventQuery() override;

    bool HasCompleted() override;
    void End() override;

private:
    const InternalRef<D3D11Fence> m_fence;
    uint64_t m_signalledValue = 0;
    std::atomic<uint64_t> m_completedValue = 0;
};

// Counts into the one entry of a heap of its own. Without memory for that, the construction result is E_OUTOFMEMORY.
class D3D11OcclusionQuery final : public D3D11Query {
public:
    struct BufferAndOffset {
        VLMBuffer* buffer;
        uint64_t offset; // in bytes
    };

    D3D11OcclusionQuery(D3D11Device&, const D3D11_QUERY_DESC1&);
    ~D3D11OcclusionQuery() override;

    bool HasCompleted() override;
    void Begin() override;
    void End() override;
    void Resolve() override;

    VLMQueryHeap& Heap() const { return *m_heap; }

    // Where the count lies, and what it is just now.
    BufferAndOffset GetBufferAndOffset() const;
    uint64_t GetData() const;

private:
    const InternalRef<VLMQueryHeap> m_heap;
};

class D3D11TimestampQuery final : public D3D11Query {
public:
    using D3D11Query::D3D11Query;

    bool HasCompleted() override;
    void Begin() override;
    void End() override;
};

class D3D11TimestampDisjointQuery final : public D3D11Query {
public:
    using D3D11Query::D3D11Query;
};

class D3D11PipelineStatisticsQuery final : public D3D11Query {
public:
    using D3D11Query::D3D11Query;
};
