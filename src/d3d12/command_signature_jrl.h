#pragma once

#include "boundary/hash_map.h"
#include "d3d12/indirect_arguments.h"
#include "os/lock.h"

class JROExecuteIndirectSignature;

// The command signature of the JRL path: a family of the layer's signatures, one of which is picked for each
// ExecuteIndirect. Usable from any thread.
class D3D12CommandSignatureJRL final
    : public D3D12ChildObject<D3D12CommandSignatureJRL, ID3D12CommandSignature, ID3D12Pageable>,
      public D3D12IndirectArguments {
public:
    D3D12CommandSignatureJRL(D3D12Device&, const D3D12_COMMAND_SIGNATURE_DESC&, D3D12RootSignature*);
    ~D3D12CommandSignatureJRL() override;

    struct Selection {
        JROExecuteIndirectSignature* signature; // null when the layer cannot run these commands; lives as long as this
        bool usesIndirectCommandBuffer;
    };

    // `meshVariant` is for a pipeline that runs draws as mesh draws. `vertexBufferCount` is the number of slots that
    // the pipeline reads. The vertex-buffer table that is bound must cover those, and every slot that the commands set.
    Selection GetJRLSignature(bool meshVariant, uint32_t commandCount, bool preferDirect, uint32_t vertexBufferCount);

private:
    class DescriptorBuilder;

    struct Modes {
        Ref<JROExecuteIndirectSignature> direct, indirectCommandBuffer;
    };
    struct Variants {
        Modes plain, mesh;
    };

    Variants CreateJRLSignatures(uint32_t vertexBufferCount) const;
    Modes CreateModes(bool meshVariant, uint32_t vertexBufferCount) const;

    // By vertex-buffer count. Without vertex-buffer arguments there is just one entry, and no need of the lock.
    HashMap<uint32_t, Variants> m_variants;
    UnfairLock m_lock;
};
