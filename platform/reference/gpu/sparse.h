#pragma once

// Changes to sparse mappings. A queue applies them in its turn.

#include "reference/gpu/image.h"

namespace reference::gpu {

// `heap` may be null when nothing is mapped.
void UpdateMapping(const Allocation& buffer, const Allocation* heap, const ZRL4UpdateSparseBufferMappingOperation&);
void UpdateMapping(const TextureView&, const Allocation* heap, const ZRL4UpdateSparseTextureMappingOperation&);
void CopyMapping(const Allocation& source, const Allocation& destination, const ZRL4CopySparseBufferMappingOperation&);
void CopyMapping(const TextureView& source, const TextureView& destination,
                 const ZRL4CopySparseTextureMappingOperation&);

} // namespace reference::gpu
