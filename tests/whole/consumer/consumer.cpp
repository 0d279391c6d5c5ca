// Clears a texture through Direct3D 11 and reads its pixels back: the least that a program built against the installed
// package does. Prints what it saw and exits with 0 when every pixel has the clear colour.

#include <d3d11.h>

#include <cstdint>
#include <cstdio>

namespace {

// Sixteen texels keep the readback small enough for the loop below to compare each one.
constexpr UINT kSize = 4;

// Drops one COM reference at scope exit. Null is accepted, so a pointer can be held before its
// creation is checked, and early returns release whatever exists. A copy would release the same
// reference twice. Locals die in reverse order, so the device goes last.
struct Released {
    IUnknown* object;
    ~Released() {
        if (object)
            object->Release();
    }
};

} // namespace

int main() {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                          nullptr, &context) != S_OK) {
        std::puts("D3D11CreateDevice failed");
        return 1;
    }
    const Released heldDevice{device}, heldContext{context};

    D3D11_TEXTURE2D_DESC desc{
        kSize, kSize, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET};
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    ID3D11Texture2D* readback = nullptr;
    device->CreateTexture2D(&desc, nullptr, &target);
    const Released heldTarget{target};
    // The description is reused so that size and format match, as CopyResource requires. A staging
    // texture takes no bind flags, and mapping it for reading needs CPU read access.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    device->CreateTexture2D(&desc, nullptr, &readback);
    const Released heldReadback{readback};
    if (target)
        device->CreateRenderTargetView(target, nullptr, &view);
    const Released heldView{view};
    if (!view || !readback) {
        std::puts("texture creation failed");
        return 1;
    }

    // In an 8-bit UNORM channel 1 becomes 255 and 0.2 becomes 0.2 * 255 = 51, the values compared
    // below.
    const float colour[4] = {1, 0.2f, 0, 1};
    context->ClearRenderTargetView(view, colour);
    context->CopyResource(readback, target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // With flags 0, Map waits until the GPU has finished the copy.
    if (context->Map(readback, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
        std::puts("Map failed");
        return 1;
    }
    int wrong = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            // RowPitch may exceed the 16 bytes of four texels, so rows are stepped by it.
            const auto* pixel = static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4;
            wrong += pixel[0] != 255 || pixel[1] != 51 || pixel[2] != 0 || pixel[3] != 255;
        }
    }
    const auto* first = static_cast<const uint8_t*>(mapped.pData);
    std::printf("first pixel %u %u %u %u, %d of %u pixels wrong\n", first[0], first[1], first[2], first[3], wrong,
                kSize * kSize);
    context->Unmap(readback, 0);
    return wrong ? 1 : 0;
}
