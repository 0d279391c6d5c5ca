/*
 * Describes where blit work reads and writes, and declares the functions that do it on an
 * Execution. The places share ownership of their allocation or view, so whoever holds one keeps
 * the resource alive.
 */
#pragma once

// The work of the blit stage.

#include "reference/gpu/execution.h"

namespace reference::gpu {

struct BufferPlace {
    std::shared_ptr<Allocation> buffer;
    uint64_t offset;
};

struct TexturePlace {
    std::shared_ptr<const TextureView> view;
    // The slice comes before the level here, unlike in ReadTexture, which matters when
    // initialising by position.
    uint64_t slice, level;
    ZRLOrigin origin;
};

struct BufferTextureCopy {
    BufferPlace buffer;
    Pitches pitches;
    TexturePlace texture;
    ZRLSize size;
    ZRLBlitOption option;
    // True copies from the buffer to the texture, false from the texture to the buffer.
    bool toTexture;
};

void CopyBuffer(Execution&, const BufferPlace& source, const BufferPlace& destination, uint64_t size);
void CopyBetweenBufferAndTexture(Execution&, const BufferTextureCopy&);
void CopyTextureRegion(Execution&, const TexturePlace& source, const TexturePlace& destination, ZRLSize);
void CopyWholeTexture(Execution&, const TextureView& source, const TextureView& destination);
void FillBuffer(Execution&, const BufferPlace&, uint64_t size, uint8_t value);
void FillTexture(Execution&, const TexturePlace&, ZRLSize, const ZRLClearColor&);
void GenerateMipmaps(Execution&, const TextureView&);

// Without a source, the commands are reset.
void CopyIndirectCommands(Execution&, Stage, const IndirectCommands* source, ZRLRange, IndirectCommands& destination,
                          uint64_t destinationIndex);

} // namespace reference::gpu
