/*
 * Asks the device for buffers, textures and state objects with good and bad descriptions, and
 * checks the result code and the out pointer. A table row pairs a label with a callable that hides
 * which creation method it calls, so buffers and textures of three dimensionalities run through
 * the same two loops. Base descriptions are built once and copied with a change for the bad rows,
 * while the unchanged bases go into the table of good rows. State objects skip the table and are
 * created directly, with the GPU object counts taken before and after.
 */
#include "d3d11/d3d11_fixture.h"

#include <functional>
#include <optional>

namespace {

D3D11_TEST_SUITE(ResourceRefusals);

// A description of each kind with one field changed, or none.
struct Described {
    // Printed when an expectation fails. In the table of valid rows it names the kind of resource
    // instead of a changed field.
    const char* field;
    // Takes either null or the address of an interface pointer of the kind that the callable
    // creates. A pointer written there carries a reference that the caller must release.
    std::function<HRESULT(ID3D11Device*, void** out)> create;
};

// Desc arrives by value, so the change lands on a copy and the base stays usable for the next row.
// Callers spell the template argument out, because a lambda cannot be matched against
// std::function<void(Desc&)> by deduction; once Desc is given, the lambda converts as usual.
template <class Desc>
Desc With(Desc desc, const std::function<void(Desc&)>& change) {
    change(desc);
    return desc;
}

// An empty optional stands for a null description pointer. The description is captured by value,
// so the address handed to the device points into the callable's own copy and stays good for as
// long as the row exists, even where the argument was a temporary.
Described Buffer(const char* field, std::optional<D3D11_BUFFER_DESC> desc) {
    return {field, [desc](ID3D11Device* device, void** out) {
                return device->CreateBuffer(desc ? &*desc : nullptr, nullptr, reinterpret_cast<ID3D11Buffer**>(out));
            }};
}

// Works as Buffer does, with the copy inside the callable. No initial data is passed, so a refusal
// can come only from the description.
Described Texture1D(const char* field, std::optional<D3D11_TEXTURE1D_DESC> desc) {
    return {field, [desc](ID3D11Device* device, void** out) {
                return device->CreateTexture1D(desc ? &*desc : nullptr, nullptr,
                                               reinterpret_cast<ID3D11Texture1D**>(out));
            }};
}

Described Texture2D(const char* field, std::optional<D3D11_TEXTURE2D_DESC> desc) {
    return {field, [desc](ID3D11Device* device, void** out) {
                return device->CreateTexture2D(desc ? &*desc : nullptr, nullptr,
                                               reinterpret_cast<ID3D11Texture2D**>(out));
            }};
}

Described Texture3D(const char* field, std::optional<D3D11_TEXTURE3D_DESC> desc) {
    return {field, [desc](ID3D11Device* device, void** out) {
                return device->CreateTexture3D(desc ? &*desc : nullptr, nullptr,
                                               reinterpret_cast<ID3D11Texture3D**>(out));
            }};
}

// One row a field that makes a description invalid, each refused with E_INVALIDARG and nothing made; the same
// descriptions unchanged are made, and given no place for the object they answer S_FALSE and make nothing.
TEST_P(ResourceRefusals, EachInvalidFieldIsRefused) {
    using Desc1D = D3D11_TEXTURE1D_DESC;
    using Desc2D = D3D11_TEXTURE2D_DESC;
    using Desc3D = D3D11_TEXTURE3D_DESC;
    const D3D11_BUFFER_DESC buffer = BufferDesc11(64, D3D11_BIND_SHADER_RESOURCE);
    // The first three numbers are Width, MipLevels and ArraySize. CPUAccessFlags and MiscFlags are
    // not listed and are therefore zero.
    const Desc1D line{4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE};
    const Desc2D square = Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_SHADER_RESOURCE);
    // NV12 stores chroma at half the width and height, so both extents have to be even; 4 by 4
    // gives 2 by 2 chroma texels. The video rows below start from this valid description.
    const Desc2D video = Texture2DDesc11(DXGI_FORMAT_NV12, 4, 4, D3D11_BIND_SHADER_RESOURCE);
    const Desc3D volume = Texture3DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 4, D3D11_BIND_SHADER_RESOURCE);

    // These rows are the control for the table below: since the bases are accepted as they stand,
    // a refusal there is owed to what the row changed.
    const Described kValid[] = {
        Buffer("buffer", buffer),
        Texture1D("1D texture", line),
        Texture2D("2D texture", square),
        Texture2D("video texture", video),
        Texture3D("3D texture", volume),
        // A sample count that the GPU has not is raised to one that it has, not refused.
        Texture2D("3 samples",
                  With<Desc2D>(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_RENDER_TARGET, 1, 1, 3),
                               [](auto&) {})),
    };
    // Rows with std::nullopt test a missing description. The others copy a base and spoil it, and
    // where two fields change, it is the pair that the label describes.
    const Described kInvalid[] = {
        Buffer("no buffer description", std::nullopt),
        Buffer("ByteWidth 0", With<D3D11_BUFFER_DESC>(buffer, [](auto& d) { d.ByteWidth = 0; })),
        Texture1D("no 1D description", std::nullopt),
        Texture1D("1D Width 0", With<Desc1D>(line, [](auto& d) { d.Width = 0; })),
        Texture1D("1D block-compressed Format", With<Desc1D>(line, [](auto& d) { d.Format = DXGI_FORMAT_BC1_UNORM; })),
        Texture1D("1D depth binding of a colour format",
                  With<Desc1D>(line, [](auto& d) { d.BindFlags = D3D11_BIND_DEPTH_STENCIL; })),
        Texture2D("no 2D description", std::nullopt),
        Texture2D("2D Width 0", With<Desc2D>(square, [](auto& d) { d.Width = 0; })),
        Texture2D("2D Height 0", With<Desc2D>(square, [](auto& d) { d.Height = 0; })),
        Texture2D("SampleDesc.Count 0", With<Desc2D>(square, [](auto& d) { d.SampleDesc.Count = 0; })),
        Texture2D("2D depth binding of a colour format",
                  With<Desc2D>(square, [](auto& d) { d.BindFlags = D3D11_BIND_DEPTH_STENCIL; })),
        Texture2D("2D depth binding of an integer format", With<Desc2D>(square,
                                                                        [](auto& d) {
                                                                            // R32_UINT has the same 32 bits as a D32_FLOAT
                                                                            // texel, yet it is no depth format, so a check of
                                                                            // the texel size alone would let this row through.
                                                                            d.Format = DXGI_FORMAT_R32_UINT;
                                                                            d.BindFlags = D3D11_BIND_DEPTH_STENCIL;
                                                                        })),
        Texture2D("video MipLevels 2", With<Desc2D>(video, [](auto& d) { d.MipLevels = 2; })),
        Texture2D("video SampleDesc.Count 4", With<Desc2D>(video,
                                                           [](auto& d) {
                                                               // The binding is cleared together with the raised
                                                               // count, so the refusal cannot be put down to how
                                                               // the base is bound.
                                                               d.SampleDesc.Count = 4;
                                                               d.BindFlags = 0;
                                                           })),
        Texture2D("video render target", With<Desc2D>(video, [](auto& d) { d.BindFlags |= D3D11_BIND_RENDER_TARGET; })),
        Texture2D("video depth stencil", With<Desc2D>(video, [](auto& d) { d.BindFlags = D3D11_BIND_DEPTH_STENCIL; })),
        Texture2D("video unordered access",
                  With<Desc2D>(video, [](auto& d) { d.BindFlags |= D3D11_BIND_UNORDERED_ACCESS; })),
        Texture2D("video CPU access", With<Desc2D>(video, [](auto& d) { d = Staging(d); })),
        Texture2D("P010 render target", With<Desc2D>(video,
                                                     [](auto& d) {
                                                         // The second two-plane format shows that the refusal
                                                         // of render targets is not tied to NV12 alone.
                                                         d.Format = DXGI_FORMAT_P010;
                                                         d.BindFlags |= D3D11_BIND_RENDER_TARGET;
                                                     })),
        Texture3D("no 3D description", std::nullopt),
        Texture3D("3D Width 0", With<Desc3D>(volume, [](auto& d) { d.Width = 0; })),
        Texture3D("3D Height 0", With<Desc3D>(volume, [](auto& d) { d.Height = 0; })),
        Texture3D("3D Depth 0", With<Desc3D>(volume, [](auto& d) { d.Depth = 0; })),
        Texture3D("3D depth binding", With<Desc3D>(volume, [](auto& d) { d.BindFlags = D3D11_BIND_DEPTH_STENCIL; })),
    };
    for (const Described& given : kInvalid) {
        // Starts as a pointer that is not null and is never followed. The check for null below
        // therefore passes only if the refused call cleared the pointer itself; starting from null
        // would prove nothing.
        void* made = this;
        EXPECT_EQ(given.create(Device(), &made), E_INVALIDARG) << given.field;
        EXPECT_EQ(made, nullptr) << given.field;
    }
    for (const Described& given : kValid) {
        // A new reference for each row releases the object at the end of the round. Put hands out
        // the address of its pointer, which the row's callable then treats as a pointer to its own
        // interface type.
        AppRef<IUnknown> made;
        EXPECT_OK(given.create(Device(), reinterpret_cast<void**>(made.Put()))) << given.field;
        EXPECT_NE(made.Get(), nullptr) << given.field;
        // S_FALSE is a success code, so a check for mere success would not tell it from S_OK. The
        // comparison has to be exact.
        EXPECT_EQ(given.create(Device(), nullptr), S_FALSE) << given.field;
    }
}

// State descriptions are taken as they are; a creation given no place for the state makes none and answers S_FALSE.
TEST_P(ResourceRefusals, AStateGivenNoPlaceIsNotMade) {
    // All fields are zero, and zero is not a named value of D3D11_BLEND or D3D11_BLEND_OP. The
    // call is still expected to answer S_FALSE and not an error.
    const D3D11_BLEND_DESC blend{};
    const D3D11_BLEND_DESC1 blend1{};
    // Fill and cull mode are named and the remaining fields are zero, so DepthClipEnable is FALSE
    // here, unlike in Direct3D's default rasterizer state.
    const D3D11_RASTERIZER_DESC rasterizer{D3D11_FILL_SOLID, D3D11_CULL_BACK};
    const D3D11_RASTERIZER_DESC1 rasterizer1{D3D11_FILL_SOLID, D3D11_CULL_BACK};
    const D3D11_RASTERIZER_DESC2 rasterizer2{D3D11_FILL_SOLID, D3D11_CULL_BACK};
    const D3D11_DEPTH_STENCIL_DESC depthStencil{};
    // The filter and three address modes are given; the rest is zero, so MinLOD and MaxLOD are
    // both 0 and ComparisonFunc has no named value.
    const D3D11_SAMPLER_DESC sampler{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                                     D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP};
    ID3D11Device5* const device = Device();
    // Has to be taken before the array below, since the creation calls run while that array is
    // being initialised.
    const reference::GpuObjectCounts before = reference::CountGpuObjects();
    const std::pair<const char*, HRESULT> kResults[] = {
        {"CreateBlendState", device->CreateBlendState(&blend, nullptr)},
        {"CreateBlendState1", device->CreateBlendState1(&blend1, nullptr)},
        {"CreateRasterizerState", device->CreateRasterizerState(&rasterizer, nullptr)},
        {"CreateRasterizerState1", device->CreateRasterizerState1(&rasterizer1, nullptr)},
        {"CreateRasterizerState2", device->CreateRasterizerState2(&rasterizer2, nullptr)},
        {"CreateDepthStencilState", device->CreateDepthStencilState(&depthStencil, nullptr)},
        {"CreateSamplerState", device->CreateSamplerState(&sampler, nullptr)},
    };
    for (const auto& [creation, result] : kResults)
        EXPECT_EQ(result, S_FALSE) << creation;
    // A call that answered S_FALSE but left a sampler behind on the GPU would pass the loop above
    // and show here.
    EXPECT_EQ(reference::CountGpuObjects().samplers, before.samplers);
}

} // namespace
