// Shader containers and the runtime data of DXIL libraries, as a program hands them to the device.

#include "fuzz_support.h"

#include "converter/container.h"
#include "raytracing/descriptions.h"
#include "shaders/bytecode.h"
#include "support/shaders.h"

namespace {

using namespace hlsl;

// The payload that all three shaders below share: the ray generation shader passes it to the
// trace, and the hit or the miss shader fills it.
struct Colour {
    float4 value;
};

// The strings given to these shaders are the names by which the hit group and the association in
// WriteSeeds refer to them, so they must be changed in both places.
const Shader kRays = RayGenerationShader("fuzz.rays", [](DispatchRaysIndex at, RaytracingAccelerationStructure<0> scene,
                                                         TraceRay trace, RWStructuredBuffer<uint, 0> out) {
    Colour colour;
    // One ray for each x and y, starting at z = -1 and going along +z for distances from 0 to 10.
    // A hit leaves its distance in the first component and a miss leaves 0, and that component is
    // what gets stored.
    trace(scene, RAY_FLAG_NONE, 0xFF, 0, 1, 0, {{float(at.x), float(at.y), -1}, 0, {0, 0, 1}, 10}, colour);
    out[at.x] = uint(colour.value.x);
});
const Shader kHit = ClosestHitShader(
    "fuzz.hit", [](RayPayload<Colour> colour, Hit hit) { colour->value = float4(hit.RayTCurrent(), 0, 0, 1); });
const Shader kMiss = MissShader("fuzz.miss", [](RayPayload<Colour> colour) { colour->value = float4(0, 0, 1, 1); });

// The two uses differ only in the flags, which make the signature a global or a local one. The
// bytes are copied out because the blob is released on return.
std::vector<std::byte> SerializedRootSignature(D3D12_ROOT_SIGNATURE_FLAGS flags) {
    const D3D12_ROOT_PARAMETER1 parameter{.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS,
                                          .Constants = {0, 0, 4}};
    const D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{.Version = D3D_ROOT_SIGNATURE_VERSION_1_1,
                                                   .Desc_1_1 = {1, &parameter, 0, nullptr, flags}};
    AppRef<ID3DBlob> blob;
    D3D12SerializeVersionedRootSignature(&desc, blob.Put(), nullptr);
    const auto* bytes = static_cast<const std::byte*>(blob->GetBufferPointer());
    return {bytes, bytes + blob->GetBufferSize()};
}

void WriteSeeds(const std::filesystem::path& directory) {
    const std::vector global = SerializedRootSignature(D3D12_ROOT_SIGNATURE_FLAG_NONE);
    const std::vector local = SerializedRootSignature(D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    // The payload size of 16 is that of the float4 in Colour, and 8 bytes of attributes hold two
    // floats. A recursion depth of 1 is enough, as only the ray generation shader traces.
    const std::vector runtimeData =
        RuntimeData()
            .RootSignature(D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, "global", global)
            .RootSignature(D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, "local", local)
            .ShaderConfig("shaderConfig", 16, 8)
            .PipelineConfig("pipelineConfig", 1)
            .HitGroup("hitGroup", "fuzz.hit")
            .Association("toRays", "local", {"fuzz.rays", "fuzz.miss"})
            .Bytes();
    fuzz::WriteFile(directory / "ray_library", RayLibrary({kRays, kHit, kMiss}, runtimeData));
    fuzz::WriteFile(directory / "empty_runtime_data", RayLibrary({kRays, kMiss}));
    fuzz::WriteFile(directory / "dxil", shaders::kFillCS.Bytes());
    fuzz::WriteFile(directory / "dxbc", shaders::kFillCS.DXBC().Bytes());
    fuzz::WriteFile(directory / "embedded_root_signature", shaders::kRedPS.WithRootSignature(global));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::PrepareProcess();
    fuzz::Device();
    fuzz::WriteSeedsIfAsked(*argc, *argv, WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ID3D12Device14* device = fuzz::Device();

    // The container's bytecode and its kind are looked up separately from the same raw input, then
    // passed on together; the entry points found are not used.
    const VLMShaderBytecode shader = VLMShaderBytecode::FromContainer(data, uint32_t(size));
    getEntryPointsFromBytecode(ShaderBytecode(shader.data, shader.size, DXILContainer(data, size).BytecodeType()));

    // The first root signature of the library, or the one named as the seed corpus names its own.
    for (const LPCWSTR name : {static_cast<LPCWSTR>(nullptr), static_cast<LPCWSTR>(u"global")}) {
        AppRef<ID3D12RootSignature> rootSignature;
        device->CreateRootSignatureFromSubobjectInLibrary(0, data, size, name, IID_PPV_ARGS(rootSignature.Put()));
    }

    // No exports are listed, which in D3D12 means that everything in the library is exported.
    const D3D12_DXIL_LIBRARY_DESC library{.DXILLibrary = {data, size}};
    const D3D12_STATE_SUBOBJECT subobject{D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &library};
    // A collection may leave references open that a complete raytracing pipeline must resolve, so
    // the same library is tried as both.
    for (const D3D12_STATE_OBJECT_TYPE type :
         {D3D12_STATE_OBJECT_TYPE_COLLECTION, D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE}) {
        const D3D12_STATE_OBJECT_DESC desc{type, 1, &subobject};
        AppRef<ID3D12StateObject> stateObject;
        device->CreateStateObject(&desc, IID_PPV_ARGS(stateObject.Put()));
    }
    return 0;
}
