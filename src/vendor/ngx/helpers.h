#pragma once

// The bridge from a program's Direct3D resources to what the framework works on, shared by every feature. Called on
// the thread that evaluates a feature.

#include "boundary/ref.h"
#include "encoding/command_allocator.h"
#include "encoding/upscaling_commands.h"
#include "vendor/own_object.h"

class D3D11Texture2D;
class NVSDK_NGX_Parameter;
class D3D12Texture;
class VLMTexture;
struct ID3D11Resource;
struct ID3D12Resource;

namespace ngx {

// Our texture behind a resource pointer, or null for anything else (a buffer, a stranger's object).
AppRef<D3D12Texture> GetInternalResource(ID3D12Resource*);
AppRef<D3D11Texture2D> GetInternalResource(ID3D11Resource*);

// The current GPU texture of a 2D or 2D-array texture; null otherwise. Not retained.
ZRLTexture* GetZirelTexture(VLMTexture*);

// The same behind a program's resource, retained, for a descriptor of the JRL layer.
Ref<ZRLTexture> GpuTextureOf(ID3D12Resource*);

// The pixel format of the texture's GPU texture: the depth format for a depth-stencil texture. Invalid for none.
ZRLPixelFormat GetZRLPixelFormat(VLMTexture*);

// A 2D view of the first slice in the format (Invalid: the texture's own), or the texture itself where it already is
// one. Null for a texture of any other type.
Ref<ZRLTexture> CreateTextureView(ZRLTexture*, ZRLPixelFormat = ZRLPixelFormat::Invalid);

// Private to the GPU and without mipmaps. Null for the invalid format, or when the GPU refuses.
Ref<ZRLTexture> CreateTemporary2DTexture(ZRLDevice&, ZRLPixelFormat, uint64_t width, uint64_t height,
                                         Flags<ZRLTextureUsage>);

// The base of a region, from the keys `x` and `y` (0 for an absent one), and a size likewise with its fallback.
ZRLFXOffset OffsetOf(const NVSDK_NGX_Parameter&, const char* x, const char* y);
ZRLFXSize SizeOf(const NVSDK_NGX_Parameter&, const char* width, const char* height, ZRLFXSize fallback);

// A program's 32-bit switch of which only the low byte counts, as a one-byte truth value would take it: 256 is off.
constexpr bool LowByteSet(int64_t value) {
    return uint8_t(value) != 0;
}

// The 16 floats of a program's matrix, four to a column; the identity for none.
ZRLFXMatrix convertMatrix(const float*);

// 2 when the scalers take a reactive mask from "DLSS.Input.Bias.Current.Color.Mask", else 0. Fixed at first use.
uint32_t reactiveMaskMode();

// What one recording holds on to until its list is reset or destroyed, so that its records stay valid however often
// the list is executed.
class RecordingHold {
public:
    explicit RecordingHold(VLMCommandAllocator& allocator) : m_allocator(allocator) {}

    template <class T>
    T* Keep(Ref<T> object) {
        T* const kept = object.Get();
        if (kept)
            m_allocator.RetainObject(std::move(object));
        return kept;
    }

    // The record entry of a texture, with the temporary where the region does not lie at the origin.
    RepositionedTexture repositionTexture(Ref<ZRLTexture> texture, ZRLTexture* temporary, ZRLFXOffset origin) {
        return repositionTextureUnconditionally(std::move(texture), origin.isZero() ? nullptr : temporary, origin);
    }
    RepositionedTexture repositionTextureUnconditionally(Ref<ZRLTexture> texture, ZRLTexture* temporary,
                                                         ZRLFXOffset origin) {
        if (!texture)
            return {};
        return {Keep(std::move(texture)), Keep(Ref<ZRLTexture>(temporary)), origin};
    }

private:
    VLMCommandAllocator& m_allocator;
};

} // namespace ngx
