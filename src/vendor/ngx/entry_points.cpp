// The NGX entry points, in a Direct3D 12 and a Direct3D 11 family that differ only in the target of CreateFeature and
// EvaluateFeature. None needs an Init: features and blocks work without one.

#include "vendor/ngx/entry_points.h"
#include "boundary/export.h"
#include "boundary/log.h"
#include "d3d11/context/immediate_context.h"
#include "d3d12/lists/jrl_list.h"
#include "d3d12/lists/zrl_list.h"
#include "vendor/ngx/capabilities.h"
#include "vendor/ngx/denoiser.h"
#include "vendor/ngx/denoiser_jrl.h"
#include "vendor/ngx/frame_generator.h"
#include "vendor/ngx/frame_generator_jrl.h"
#include "vendor/ngx/temporal_super_sampler.h"
#include "vendor/ngx/temporal_super_sampler_jrl.h"
#include "vendor/own_object.h"

#include <algorithm>
#include <mutex>

namespace ngx {
namespace {

// The process-wide block, from the first Init to the Shutdown that balances them all.
struct SharedParameters {
    // Guards both fields below. Entries of both families take it, because Shared() is not a
    // template and so there is one block for Direct3D 12 and Direct3D 11 together.
    std::mutex lock;
    // GetParameters hands out the address of the value in here, so the block must stay in place
    // while it exists; the last Shutdown destroys it and ends the life of those pointers.
    std::optional<NVSDK_NGX_Parameter> parameter;
    // Inits not yet balanced by a Shutdown. It is above zero exactly while the block exists.
    uint64_t referenceCount = 0;
};

SharedParameters& Shared() {
    // Allocated once and not deleted, so that calls arriving while static objects are being
    // destroyed at process exit still find a live lock.
    static auto* const shared = new SharedParameters;
    return *shared;
}

// The first call builds the block and later ones only count, so values that a program has written
// into it survive another Init. Init, Init, Shutdown leaves the count at 1 and the block alive;
// one more Shutdown destroys it.
void initialize() {
    SharedParameters& shared = Shared();
    std::scoped_lock lock(shared.lock);
    if (!shared.parameter)
        shared.parameter.emplace(NVSDK_NGX_Parameter::Prepopulated);
    ++shared.referenceCount;
}

// Takes back one Init and reports whether there was one to take back.
bool uninitialize() {
    SharedParameters& shared = Shared();
    std::scoped_lock lock(shared.lock);
    // A surplus Shutdown must stop here: the count is unsigned, and decrementing 0 would wrap
    // round to a huge number and keep the next block alive.
    if (shared.referenceCount == 0)
        return false;
    if (--shared.referenceCount == 0)
        shared.parameter.reset();
    return true;
}

NVSDK_NGX_Result Result(bool succeeded) {
    return succeeded ? NVSDK_NGX_Result_Success : NVSDK_NGX_Result_Fail;
}

// Whether the feature exists here. Each family and entry has its own once-logged messages, hence the template.
template <class Family, int kEntry>
bool CheckFeature(uint32_t feature) {
    // Presence rests on the runtime check alone; no device is asked. A feature that passes here
    // can therefore still fail to be created, as when FrameGenerator::Create finds that the device
    // does not support it.
    switch (feature) {
    case NVSDK_NGX_Feature_RayReconstruction:
        if (!denoisingRuntimeCheck())
            VLM_UNSUPPORTED("Denoiser not present on this OS: %d", feature);
        return denoisingRuntimeCheck();
    case NVSDK_NGX_Feature_FrameGeneration:
        if (!frameInterpolationRuntimeCheck())
            VLM_UNSUPPORTED("Frame interpolation not present on this OS: %d", feature);
        return frameInterpolationRuntimeCheck();
    case NVSDK_NGX_Feature_SuperSampling:
        if (!taauRuntimeCheck())
            VLM_UNSUPPORTED("TAAU integration not available on this OS: %d", feature);
        return taauRuntimeCheck();
    default: VLM_UNSUPPORTED("Unknown feature %d", feature); return false;
    }
}

// Serves as a template argument of CheckFeature. The values need only differ, so that each entry
// gets its own instantiation and with it its own messages.
enum Entry { kScratchBufferSize, kCreateFeature, kFeatureRequirements };

// What GetFeatureRequirements answers for a feature that exists here: the oldest GPU architecture and OS it names.
constexpr uint32_t kMinimumArchitecture = 0x160;
// The array holds seven characters, the terminating zero included, and GetFeatureRequirements
// relies on that when it copies the whole array.
constexpr char kMinimumOSVersion[] = "10.0.0";

// The parts of a family that are alike.
template <class Family>
struct Entries {
    // The arguments of the exported Init functions do not reach this point; each variant just adds
    // one to the shared count.
    static NVSDK_NGX_Result Init() {
        initialize();
        return NVSDK_NGX_Result_Success;
    }

    // Fails when no Init is outstanding in either family, since both share one count.
    static NVSDK_NGX_Result Shutdown() { return Result(uninitialize()); }

    // Lends the shared block without adding to the count. The caller does not own it:
    // DestroyParameters leaves it alone, and the pointer dies with the last Shutdown.
    static NVSDK_NGX_Result GetParameters(NVSDK_NGX_Parameter** result) {
        if (!result)
            return NVSDK_NGX_Result_Fail;
        SharedParameters& shared = Shared();
        std::scoped_lock lock(shared.lock);
        // Before the first Init and after the last Shutdown there is no block to lend; the
        // caller's pointer is then left unwritten.
        if (!shared.parameter)
            return NVSDK_NGX_Result_Fail;
        *result = &*shared.parameter;
        return NVSDK_NGX_Result_Success;
    }

    // Makes a block that belongs to the caller, independent of Init and Shutdown, to be given back
    // through DestroyParameters. AllocateParameters exports this with empty contents,
    // GetCapabilityParameters with prepopulated ones.
    static NVSDK_NGX_Result AllocateParameters(NVSDK_NGX_Parameter** result,
                                               NVSDK_NGX_Parameter::InitialContents contents) {
        if (!result)
            return NVSDK_NGX_Result_Fail;
        *result = new NVSDK_NGX_Parameter(contents);
        return NVSDK_NGX_Result_Success;
    }

    // Succeeds whatever it is given, null included, though only blocks made by AllocateParameters
    // are deleted.
    static NVSDK_NGX_Result DestroyParameters(NVSDK_NGX_Parameter* block) {
        SharedParameters& shared = Shared();
        std::scoped_lock lock(shared.lock);
        // The shared block lives inside the optional and was not made by new, so deleting it would
        // corrupt the heap. The lock keeps a Shutdown on another thread from destroying it between
        // the test for its existence and the comparison of addresses.
        if (block && !(shared.parameter && block == &*shared.parameter))
            delete block;
        return NVSDK_NGX_Result_Success;
    }

    // Reports zero bytes of scratch memory for any feature. The block is tested for null but not
    // read, and the size is written even if the feature turns out to be absent and the call fails.
    static NVSDK_NGX_Result GetScratchBufferSize(uint32_t feature, const NVSDK_NGX_Parameter* block, size_t* size) {
        if (!block || !size)
            return NVSDK_NGX_Result_Fail;
        *size = 0;
        return Result(CheckFeature<Family, kScratchBufferSize>(feature));
    }

    // Ends the ownership that HandOut gave to the program. The handle is a base part of the
    // feature, so it is cast back first, and the virtual destructor then frees the actual class. A
    // null handle stays null through the cast, and deleting null does nothing.
    static NVSDK_NGX_Result ReleaseFeature(NVSDK_NGX_Handle* handle) {
        delete Feature::FromHandle(handle);
        return NVSDK_NGX_Result_Success;
    }

    // Answers in two steps: first the structure says unsupported, then it is overwritten if the
    // feature exists. FeatureSupported runs against its name here, with 0 for a feature that is
    // supported and 1 for one that is not.
    static NVSDK_NGX_Result GetFeatureRequirements(IDXGIAdapter* adapter,
                                                   const NVSDK_NGX_FeatureDiscoveryInfo* discovery,
                                                   NVSDK_NGX_FeatureRequirement* requirement) {
        if (!adapter || !discovery || !requirement)
            return NVSDK_NGX_Result_Fail;
        *requirement = {.FeatureSupported = 1, .MinHWArchitecture = 0, .MinOSVersion = {}};
        // By now the structure holds the negative answer, so a caller that ignores the result code
        // still reads 1.
        if (!CheckFeature<Family, kFeatureRequirements>(discovery->FeatureID))
            return NVSDK_NGX_Result_Fail;
        *requirement = {.FeatureSupported = 0, .MinHWArchitecture = kMinimumArchitecture, .MinOSVersion = {}};
        // Brings the terminator along; the characters after it are already zero from the empty
        // initializer.
        std::ranges::copy(kMinimumOSVersion, requirement->MinOSVersion);
        return NVSDK_NGX_Result_Success;
    }

    // Writes the handle of what `create` makes, if the feature exists here.
    static NVSDK_NGX_Result HandOut(uint32_t feature, NVSDK_NGX_Handle** handle, auto create) {
        // Tested before `create` runs, so nothing is built for an absent feature. The handle is
        // not written on this path; both callers have set it to null beforehand.
        if (!CheckFeature<Family, kCreateFeature>(feature))
            return NVSDK_NGX_Result_Fail;
        // Owned here until the handle is written. From then on the program owns the feature, and
        // ReleaseFeature is what deletes it.
        std::unique_ptr<Feature> made = create();
        *handle = made ? made.release()->Handle() : nullptr;
        // A creation that gave null becomes a failure with a null handle.
        return Result(*handle != nullptr);
    }
};

// These tags need no definition, since they serve just as template arguments. They keep the two
// instantiations of Entries apart, which gives each family its own logged messages.
struct D3D12Family;
struct D3D11Family;
using D3D12Entries = Entries<D3D12Family>;
using D3D11Entries = Entries<D3D11Family>;

// Turns the pointer to a concrete feature into one to the base, so that the cases below share a
// return type. Null stays null, and deleting through the base works because its destructor is
// virtual.
template <class Made>
std::unique_ptr<Feature> AsFeature(std::unique_ptr<Made> made) {
    return made;
}

// The overload is chosen by the type of the target, which decides the classes that are built.
// HandOut has refused unknown feature numbers before this runs, so the default case is just a
// fallback.
std::unique_ptr<Feature> CreateOn(D3D12GraphicsCommandListZRL& list, uint32_t feature,
                                  const NVSDK_NGX_Parameter& block) {
    switch (feature) {
    case NVSDK_NGX_Feature_SuperSampling: return AsFeature(TemporalSuperSampler::Create(list, block));
    case NVSDK_NGX_Feature_FrameGeneration: return AsFeature(FrameGenerator::Create(list, block));
    case NVSDK_NGX_Feature_RayReconstruction: return AsFeature(Denoiser::Create(list, block));
    default: return nullptr;
    }
}

// The JRL-backed list has classes of its own, and a feature made here overrides Evaluate for that
// kind of list.
std::unique_ptr<Feature> CreateOn(D3D12GraphicsCommandListJRL& list, uint32_t feature,
                                  const NVSDK_NGX_Parameter& block) {
    switch (feature) {
    case NVSDK_NGX_Feature_SuperSampling: return AsFeature(TemporalSuperSamplerJRL::Create(list, block));
    case NVSDK_NGX_Feature_FrameGeneration: return AsFeature(FrameGeneratorJRL::Create(list, block));
    case NVSDK_NGX_Feature_RayReconstruction: return AsFeature(DenoiserJRL::Create(list, block));
    default: return nullptr;
    }
}

// Builds the same classes as the stream-recording Direct3D 12 list, through their overloads for a
// context.
std::unique_ptr<Feature> CreateOn(D3D11DeviceContext& context, uint32_t feature, const NVSDK_NGX_Parameter& block) {
    switch (feature) {
    case NVSDK_NGX_Feature_SuperSampling: return AsFeature(TemporalSuperSampler::Create(context, block));
    case NVSDK_NGX_Feature_FrameGeneration: return AsFeature(FrameGenerator::Create(context, block));
    case NVSDK_NGX_Feature_RayReconstruction: return AsFeature(Denoiser::Create(context, block));
    default: return nullptr;
    }
}

} // namespace
} // namespace ngx

using namespace ngx;

// The entries of each family, with the Direct3D 12 or Direct3D 11 prefix.
#define NGX_SHARED_ENTRIES(API, Family)                                                                                \
    extern "C" VLM_EXPORT NVSDK_NGX_Result                                                                             \
        WINAPI NVSDK_NGX_##API##_Init(unsigned long long, const WCHAR*, void*, uint32_t, const void*) {                \
        return Family::Init();                                                                                         \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result                                                                             \
        WINAPI NVSDK_NGX_##API##_Init_Ext(unsigned long long, const WCHAR*, void*, uint32_t, const void*) {            \
        return Family::Init();                                                                                         \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Init_ProjectID(                                    \
        const char*, uint32_t, const char*, const WCHAR*, void*, const void*, uint32_t) {                              \
        return Family::Init();                                                                                         \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Shutdown() {                                       \
        return Family::Shutdown();                                                                                     \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Shutdown1(void*) {                                 \
        return Family::Shutdown();                                                                                     \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_GetParameters(NVSDK_NGX_Parameter** result) {      \
        return Family::GetParameters(result);                                                                          \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_AllocateParameters(NVSDK_NGX_Parameter** result) { \
        return Family::AllocateParameters(result, NVSDK_NGX_Parameter::Empty);                                         \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result                                                                             \
        WINAPI NVSDK_NGX_##API##_GetCapabilityParameters(NVSDK_NGX_Parameter** result) {                               \
        return Family::AllocateParameters(result, NVSDK_NGX_Parameter::Prepopulated);                                  \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_DestroyParameters(NVSDK_NGX_Parameter* block) {    \
        return Family::DestroyParameters(block);                                                                       \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_GetScratchBufferSize(                              \
        uint32_t feature, const NVSDK_NGX_Parameter* block, size_t* size) {                                            \
        return Family::GetScratchBufferSize(feature, block, size);                                                     \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_ReleaseFeature(NVSDK_NGX_Handle* handle) {         \
        return Family::ReleaseFeature(handle);                                                                         \
    }                                                                                                                  \
    extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_GetFeatureRequirements(                            \
        IDXGIAdapter* adapter, const NVSDK_NGX_FeatureDiscoveryInfo* discovery,                                        \
        NVSDK_NGX_FeatureRequirement* requirement) {                                                                   \
        return Family::GetFeatureRequirements(adapter, discovery, requirement);                                        \
    }

// The first argument is pasted into the exported names, giving for example NVSDK_NGX_D3D12_Init,
// and the second is the class that does the work. The expansion is a run of function definitions,
// hence no semicolon.
NGX_SHARED_ENTRIES(D3D12, D3D12Entries)
NGX_SHARED_ENTRIES(D3D11, D3D11Entries)

extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D12_CreateFeature(ID3D12GraphicsCommandList* given,
                                                                            uint32_t feature,
                                                                            const NVSDK_NGX_Parameter* block,
                                                                            NVSDK_NGX_Handle** handle) {
    // Refused before the handle is cleared, so a call with a missing argument writes nothing.
    // After this point a failure leaves a null handle.
    if (!given || !block || !handle)
        return NVSDK_NGX_Result_Fail;
    *handle = nullptr;
    // Translates the program's interface pointer into this library's own list object.
    const AppRef<D3D12GraphicsCommandList> list = FindOwnObject<D3D12GraphicsCommandList>(given);
    return D3D12Entries::HandOut(feature, handle, [&]() -> std::unique_ptr<Feature> {
        // Both casts of a null list give null, so a list that is not the library's own ends as a
        // failed creation without a separate test.
        if (auto* direct = dynamic_cast<D3D12GraphicsCommandListZRL*>(list.Get()))
            return CreateOn(*direct, feature, *block);
        if (auto* jrl = dynamic_cast<D3D12GraphicsCommandListJRL*>(list.Get()))
            return CreateOn(*jrl, feature, *block);
        return nullptr;
    });
}

extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D12_EvaluateFeature(ID3D12GraphicsCommandList* given,
                                                                              const NVSDK_NGX_Handle* handle,
                                                                              const NVSDK_NGX_Parameter* block,
                                                                              void* callback) {
    if (!given || !handle || !block)
        return NVSDK_NGX_Result_Fail;
    const AppRef<D3D12GraphicsCommandList> list = FindOwnObject<D3D12GraphicsCommandList>(given);
    // The cast is there because FromHandle takes a mutable handle. The feature is bound as const
    // straight away, and Evaluate is a const method.
    const Feature& evaluated = *Feature::FromHandle(const_cast<NVSDK_NGX_Handle*>(handle));
    // The static type after the cast selects the overload of Evaluate. A feature that was created
    // for the other kind of list reaches the base version, which reports and fails.
    if (auto* direct = dynamic_cast<D3D12GraphicsCommandListZRL*>(list.Get()))
        return evaluated.Evaluate(*direct, *block, callback);
    if (auto* jrl = dynamic_cast<D3D12GraphicsCommandListJRL*>(list.Get()))
        return evaluated.Evaluate(*jrl, *block, callback);
    // Neither kind of list, or no list of this library at all.
    return NVSDK_NGX_Result_Fail;
}

extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D11_CreateFeature(ID3D11DeviceContext* given,
                                                                            uint32_t feature,
                                                                            const NVSDK_NGX_Parameter* block,
                                                                            NVSDK_NGX_Handle** handle) {
    if (!given || !block || !handle)
        return NVSDK_NGX_Result_Fail;
    *handle = nullptr;
    const AppRef<D3D11DeviceContext> context = FindOwnObject<D3D11DeviceContext>(given);
    // Needed here, unlike for Direct3D 12: the lambda below dereferences the context without a
    // test.
    if (!context)
        return NVSDK_NGX_Result_Fail;
    return D3D11Entries::HandOut(feature, handle, [&] { return CreateOn(*context, feature, *block); });
}

extern "C" VLM_EXPORT NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D11_EvaluateFeature(ID3D11DeviceContext* given,
                                                                              const NVSDK_NGX_Handle* handle,
                                                                              const NVSDK_NGX_Parameter* block,
                                                                              void* callback) {
    if (!given || !handle || !block)
        return NVSDK_NGX_Result_Fail;
    const AppRef<D3D11DeviceContext> context = FindOwnObject<D3D11DeviceContext>(given);
    // Evaluate takes the context by reference, so null has to stop here.
    if (!context)
        return NVSDK_NGX_Result_Fail;
    return Feature::FromHandle(const_cast<NVSDK_NGX_Handle*>(handle))->Evaluate(*context, *block, callback);
}
