#pragma once

// Compute shaders that show what a view reaches, as a program's shader sees it. Each runs as one thread. Those that
// read write into u0 what they read through the view at t0, after its count in u0[0]: for a R32_UINT texture, the red
// value of texel (0, 0) of every level and slice, levels outermost, slices within them (depth slices for a 3D texture).
// Cubes are sampled at the centre of each face in Direct3D's face order, through the point sampler at s0. Texel (0, 0)
// is enough where every texel of a subresource holds one value. Those that write mark every element or texel of the
// view at u1.

#include "reference/converter/hlsl.h"

#include <array>

namespace view_probes {

using namespace hlsl;

namespace detail {

class Output {
public:
    explicit Output(RWStructuredBuffer<uint, 0> out) : m_out(out) {}
    ~Output() { m_out[0] = m_count; }

    void Put(uint value) { m_out[1 + m_count++] = value; }

private:
    RWStructuredBuffer<uint, 0> m_out;
    uint m_count = 0;
};

inline const std::array<float3, 6> kFaceCentres = {float3(1, 0, 0),  float3(-1, 0, 0), float3(0, 1, 0),
                                                   float3(0, -1, 0), float3(0, 0, 1),  float3(0, 0, -1)};

} // namespace detail

inline const Shader kTexture1D =
    ComputeShader("viewProbes.texture1D", {1, 1, 1}, [](Texture1D<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint level = 0; level < in.GetDimensions().levels; ++level)
            output.Put(in.Load(0, level).x);
    });

inline const Shader kTexture1DArray = ComputeShader(
    "viewProbes.texture1DArray", {1, 1, 1}, [](Texture1DArray<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint level = 0; level < in.GetDimensions().levels; ++level)
            for (uint slice = 0; slice < in.GetDimensions().slices; ++slice)
                output.Put(in.Load(uint2(0, slice), level).x);
    });

inline const Shader kTexture2D =
    ComputeShader("viewProbes.texture2D", {1, 1, 1}, [](Texture2D<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint level = 0; level < in.GetDimensions().levels; ++level)
            output.Put(in.Load(uint2(0, 0), level).x);
    });

inline const Shader kTexture2DArray = ComputeShader(
    "viewProbes.texture2DArray", {1, 1, 1}, [](Texture2DArray<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint level = 0; level < in.GetDimensions().levels; ++level)
            for (uint slice = 0; slice < in.GetDimensions().slices; ++slice)
                output.Put(in.Load(uint3(0, 0, slice), level).x);
    });

// Samples each level at its centre, through the point sampler at s0, as the view's clamp allows.
inline const Shader kSampledTexture2D =
    ComputeShader("viewProbes.sampledTexture2D", {1, 1, 1},
                  [](Texture2D<uint4, 0> in, SamplerState<0> point, RWStructuredBuffer<uint, 0> out) {
                      detail::Output output(out);
                      for (uint level = 0; level < in.GetDimensions().levels; ++level)
                          output.Put(in.SampleLevel(point, float2(0.5f, 0.5f), float(level)).x);
                  });

// The four components of texel (0, 0) of the first level and slice, as bits.
inline const Shader kTexelBits =
    ComputeShader("viewProbes.texelBits", {1, 1, 1}, [](Texture2DArray<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        const uint4 texel = in.Load(uint3(0, 0, 0), 0);
        for (const uint component : {texel.x, texel.y, texel.z, texel.w})
            output.Put(component);
    });

// Every sample, slice by slice.
inline const Shader kTexture2DMSArray = ComputeShader(
    "viewProbes.texture2DMSArray", {1, 1, 1}, [](Texture2DMSArray<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint slice = 0; slice < in.GetDimensions().slices; ++slice)
            for (uint sample = 0; sample < in.GetDimensions().samples; ++sample)
                output.Put(in.LoadSample(uint3(0, 0, slice), sample).x);
    });

inline const Shader kTexture3D =
    ComputeShader("viewProbes.texture3D", {1, 1, 1}, [](Texture3D<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint level = 0; level < in.GetDimensions().levels; ++level)
            for (uint z = 0; z < in.GetDimensions(level).depth; ++z)
                output.Put(in.Load(uint3(0, 0, z), level).x);
    });

inline const Shader kTextureCube =
    ComputeShader("viewProbes.textureCube", {1, 1, 1},
                  [](TextureCube<uint4, 0> in, SamplerState<0> point, RWStructuredBuffer<uint, 0> out) {
                      detail::Output output(out);
                      for (uint level = 0; level < in.GetDimensions().levels; ++level)
                          for (const float3& face : detail::kFaceCentres)
                              output.Put(in.SampleLevel(point, face, float(level)).x);
                  });

inline const Shader kTextureCubeArray = ComputeShader(
    "viewProbes.textureCubeArray", {1, 1, 1},
    [](TextureCubeArray<uint4, 0> in, SamplerState<0> point, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint level = 0; level < in.GetDimensions().levels; ++level)
            for (uint cube = 0; cube < in.GetDimensions().slices; ++cube)
                for (const float3& face : detail::kFaceCentres)
                    output.Put(in.SampleLevel(point, float4(face.x, face.y, face.z, float(cube)), float(level)).x);
    });

// Buffers hand on every element that their view holds, its first word for a structure of three.
struct ThreeWords {
    uint first, second, third;
};

inline const Shader kTypedBuffer =
    ComputeShader("viewProbes.typedBuffer", {1, 1, 1}, [](Buffer<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint i = 0; i < in.GetDimensions(); ++i)
            output.Put(in[i].x);
    });

// Every channel of every texel, for a view whose texel format is in question: a channel that the format lacks reads
// as 0, and alpha as 1.
inline const Shader kTypedBufferTexels =
    ComputeShader("viewProbes.typedBufferTexels", {1, 1, 1}, [](Buffer<uint4, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint i = 0; i < in.GetDimensions(); ++i) {
            const uint4 texel = in[i];
            output.Put(texel.x);
            output.Put(texel.y);
            output.Put(texel.z);
            output.Put(texel.w);
        }
    });

inline const Shader kStructuredBuffer = ComputeShader(
    "viewProbes.structuredBuffer", {1, 1, 1}, [](StructuredBuffer<ThreeWords, 0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint i = 0; i < in.GetDimensions(); ++i)
            output.Put(ThreeWords(in[i]).first);
    });

inline const Shader kRawBuffer =
    ComputeShader("viewProbes.rawBuffer", {1, 1, 1}, [](ByteAddressBuffer<0> in, RWStructuredBuffer<uint, 0> out) {
        detail::Output output(out);
        for (uint offset = 0; offset < in.GetDimensions(); offset += 4)
            output.Put(in.Load<uint>(offset));
    });

// Writes 1 + i into every element i of the view at u1, and count them in u0[0]: the whole structure of a structured
// view, every word of a raw one.
inline const Shader kMarkTypedBuffer = ComputeShader("viewProbes.markTypedBuffer", {1, 1, 1},
                                                     [](RWBuffer<uint4, 1> view, RWStructuredBuffer<uint, 0> out) {
                                                         for (uint i = 0; i < view.GetDimensions(); ++i)
                                                             view[i] = uint4(1 + i);
                                                         out[0] = view.GetDimensions();
                                                     });

inline const Shader kMarkStructuredBuffer =
    ComputeShader("viewProbes.markStructuredBuffer", {1, 1, 1},
                  [](RWStructuredBuffer<ThreeWords, 1> view, RWStructuredBuffer<uint, 0> out) {
                      for (uint i = 0; i < view.GetDimensions(); ++i)
                          view[i] = ThreeWords{1 + i, 1 + i, 1 + i};
                      out[0] = view.GetDimensions();
                  });

inline const Shader kMarkRawBuffer = ComputeShader("viewProbes.markRawBuffer", {1, 1, 1},
                                                   [](RWByteAddressBuffer<1> view, RWStructuredBuffer<uint, 0> out) {
                                                       for (uint i = 0; i < view.GetDimensions() / 4; ++i)
                                                           view.Store(4 * i, 1 + i);
                                                       out[0] = view.GetDimensions() / 4;
                                                   });

// Writes 1 + the slice, or the depth slice, into every texel of the view at u1, and counts the slices in u0[0].
inline const Shader kMarkSlices = ComputeShader(
    "viewProbes.markSlices", {1, 1, 1}, [](RWTexture2DArray<uint4, 1> texture, RWStructuredBuffer<uint, 0> out) {
        const auto size = texture.GetDimensions();
        for (uint slice = 0; slice < size.slices; ++slice)
            for (uint y = 0; y < size.height; ++y)
                for (uint x = 0; x < size.width; ++x)
                    texture[uint3(x, y, slice)] = uint4(1 + slice);
        out[0] = size.slices;
    });

inline const Shader kMarkDepthSlices = ComputeShader(
    "viewProbes.markDepthSlices", {1, 1, 1}, [](RWTexture3D<uint4, 1> texture, RWStructuredBuffer<uint, 0> out) {
        const auto size = texture.GetDimensions();
        for (uint z = 0; z < size.depth; ++z)
            for (uint y = 0; y < size.height; ++y)
                for (uint x = 0; x < size.width; ++x)
                    texture[uint3(x, y, z)] = uint4(1 + z);
        out[0] = size.depth;
    });

} // namespace view_probes
