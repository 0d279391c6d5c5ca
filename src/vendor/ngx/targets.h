#pragma once

// Where a stream-recording feature's evaluation goes: the stream that takes its record, what holds the record's
// objects, and the kind of resource that the program names. One for the direct Direct3D 12 list and one for the
// Direct3D 11 context, so that a feature's evaluation is written once.

#include "d3d11/context/immediate_context.h"
#include "d3d11/texture.h"
#include "d3d12/lists/zrl_list.h"
#include "d3d12/texture.h"
#include "vendor/ngx/helpers.h"

namespace ngx {

struct D3D12Target {
    using Resource = ID3D12Resource;

    // Null when the list records nowhere.
    static std::optional<D3D12Target> Of(D3D12GraphicsCommandListZRL& list) {
        VLMCommandListZRL& stream = list.Backing();
        if (!stream.Allocator())
            return std::nullopt;
        list.LeaveRenderPass();
        return D3D12Target{stream, RecordingHold(*stream.Allocator())};
    }

    // The queue holds nothing for a list: its allocator does.
    void Use(D3D12Texture*) {}

    VLMCommandListZRL& stream;
    RecordingHold hold;
};

// `UseResource` counts a resource as used by the context's current list.
template <class UseResource>
struct D3D11Target {
    using Resource = ID3D11Resource;

    void Use(D3D11Texture2D* texture) {
        if (texture)
            use(*texture);
    }

    VLMCommandListZRL& stream;
    RecordingHold hold;
    UseResource use;
};

// Runs evaluate(target) on the context's current list.
template <class Evaluate>
NVSDK_NGX_Result EvaluateOnContext(D3D11DeviceContext& context, Evaluate&& evaluate) {
    return context.RecordExtensionWork([&](VLMCommandListZRL& stream, auto use) {
        if (!stream.Allocator())
            return NVSDK_NGX_Result_Fail;
        D3D11Target<decltype(use)> target{stream, RecordingHold(*stream.Allocator()), use};
        return evaluate(target);
    });
}

// Appends an upscaling record, to be filled by the caller, and has the submission that carries it encoded apart.
template <class Command, class Target>
Command& AppendUpscalingRecord(Target& target) {
    target.stream.RequireSerialEncoding();
    return target.stream.template AllocateCommand<Command>();
}

} // namespace ngx
