/*
 * Creates pipeline states and shader functions, and hides from callers that a binary archive may
 * lack what was asked for. Most creators pass their call as a lambda to one retry helper, which
 * tries again after an archive miss and decides which error the caller sees. The ZRL4 creator goes
 * straight to its compiler without that helper. Function extraction builds on the function
 * creators: it picks names from a library with the help of the shader's reflection, and returns
 * either all of the functions or none.
 */
#include "shaders/pipeline_creation.h"

#include "boundary/log.h"
#include "converter/compiler.h"
#include "core/device.h"

namespace {

// `create` takes the options and a place for the error.
template <class Create>
auto RetryOnArchiveMiss(Flags<ZRLPipelineOption> options, PKError* error, Create create) {
    // The first attempt reports into a local error, so that a miss which the second attempt makes
    // good never reaches the caller.
    PKError firstError;
    auto created = create(options, &firstError);
    // A null result without an error is also final: it is returned as it is, and the caller's
    // error stays untouched.
    if (created || !firstError)
        return created;
    // The second attempt drops the option that turns a miss into a failure and writes straight to
    // the caller's error. There is no third.
    if (VLMCouldNotFindArchiveError(firstError))
        return create(options.Without(ZRLPipelineOption::FailOnBinaryArchiveMiss), error);
    if (error)
        *error = std::move(firstError);
    return created;
}

// An any-hit shader can need an intersection function as well, so the kind alone does not decide:
// the reflected details must ask for one. Missing reflection means no.
bool IsIntersectionFunction(const IRShaderReflection* reflection) {
    if (!reflection ||
        (reflection->shaderKind != DXILShaderKind::Intersection && reflection->shaderKind != DXILShaderKind::AnyHit))
        return false;
    const auto* intersection = reflection->Get<IRIntersectionInfo>();
    return intersection && intersection->NeedsIntersectionFunction();
}

std::vector<std::string> NamesToExtract(const ZRLLibrary& library, const IRShaderReflection* reflection) {
    // A hull shader yields two functions under fixed names, the hull function first and the
    // tessellator second. The library's own list is not consulted.
    if (reflection && reflection->shaderKind == DXILShaderKind::Hull)
        return {std::string(kIRHullFunction), std::string(kIRTessellatorFunction)};

    std::vector<std::string> names = library.functionNames();
    // Only the first function is wanted here. The check for an empty list matters because
    // resize(1) would otherwise add an empty name.
    if (IsIntersectionFunction(reflection) && !names.empty())
        names.resize(1);
    return names;
}

} // namespace

bool VLMCouldNotFindArchiveError(const PKError& error) {
    // A miss is recognised by the wording of its description alone, so any other error containing
    // this phrase is retried too.
    return error.description.find("Failed to find") != std::string::npos;
}

Ref<ZRLRenderPipelineState> CreateRenderPipelineStateWithDescriptor(VLMDevice* device,
                                                                    const ZRLRenderPipelineDescriptor& descriptor,
                                                                    Flags<ZRLPipelineOption> options, PKError* error) {
    // The pack stands for the options and the error place of the current attempt, which are the
    // last two arguments of the device call.
    return RetryOnArchiveMiss(options, error, [&](auto... attempt) {
        return device->GetZirelDevice()->newRenderPipelineStateWithDescriptor(descriptor, attempt...);
    });
}

Ref<ZRLRenderPipelineState>
CreateRenderPipelineStateWithMeshDescriptor(VLMDevice* device, const ZRLMeshRenderPipelineDescriptor& descriptor,
                                            Flags<ZRLPipelineOption> options, PKError* error) {
    return RetryOnArchiveMiss(options, error, [&](auto... attempt) {
        return device->GetZirelDevice()->newRenderPipelineStateWithMeshDescriptor(descriptor, attempt...);
    });
}

Ref<ZRLComputePipelineState> CreateComputePipelineStateWithDescriptor(VLMDevice* device,
                                                                      const ZRLComputePipelineDescriptor& descriptor,
                                                                      Flags<ZRLPipelineOption> options,
                                                                      PKError* error) {
    return RetryOnArchiveMiss(options, error, [&](auto... attempt) {
        return device->GetZirelDevice()->newComputePipelineStateWithDescriptor(descriptor, attempt...);
    });
}

Ref<ZRLComputePipelineState> CreateComputePipelineStateWithFunction(VLMDevice* device, ZRLFunction* function,
                                                                    PKError* error) {
    return CreateComputePipelineStateWithDescriptor(device, {.computeFunction = function},
                                                    VLMGetFunctionCompilationMode(), error);
}

Ref<ZRLRenderPipelineState> CreateZRL4RenderPipelineStateWithDescriptor(VLMDevice* device,
                                                                        ZRL4RenderPipelineDescriptor descriptor,
                                                                        PKError* error) {
    // The descriptor is taken by value, so this added option does not show in the caller's copy.
    descriptor.shaderReflection.Set(ZRLPipelineOption::BindingInfo);
    ZRL4Compiler* const compiler = device->GetZirel4Compiler(error);
    return compiler ? compiler->newRenderPipelineStateWithDescriptor(descriptor, error) : nullptr;
}

Ref<ZRLFunction> CreateFunctionWithDescriptor(VLMDevice*, ZRLLibrary& library, const ZRLFunctionDescriptor& descriptor,
                                              PKError* error) {
    // The library call takes no pipeline options, so the first argument is ignored. After a miss
    // the same request is simply made a second time, now with the caller's error.
    return RetryOnArchiveMiss({}, error, [&](auto, PKError* attemptError) {
        return library.newFunctionWithDescriptor(descriptor, attemptError);
    });
}

Ref<ZRLFunction> CreateIntersectionFunctionWithDescriptor(VLMDevice*, ZRLLibrary& library,
                                                          const ZRLIntersectionFunctionDescriptor& descriptor,
                                                          PKError* error) {
    return RetryOnArchiveMiss({}, error, [&](auto, PKError* attemptError) {
        return library.newIntersectionFunctionWithDescriptor(descriptor, attemptError);
    });
}

// An empty result can mean a null library, a library without functions or a failed creation; only
// the last is logged here. The reflection may be null, and then every function of the library is
// extracted as an ordinary one.
std::vector<Ref<ZRLFunction>> ExtractDXILFunctions(VLMDevice* device, ZRLLibrary* library, bool compileToBinary,
                                                   const IRShaderReflection* reflection,
                                                   const ZRLFunctionConstantValues& constantValues) {
    if (!library)
        return {};

    const bool intersection = IsIntersectionFunction(reflection);
    ZRLFunctionDescriptor descriptor{.constantValues = constantValues};
    descriptor.options.Set(ZRLFunctionOption::CompileToBinary, compileToBinary);
    // Pipeline independence is asked for only when an intersection function is also compiled to
    // binary.
    descriptor.options.Set(ZRLFunctionOption::PipelineIndependent, compileToBinary && intersection);

    std::vector<Ref<ZRLFunction>> functions;
    for (std::string& name : NamesToExtract(*library, reflection)) {
        // One descriptor serves all the names. The name is moved into it, so the message below has
        // to read it from there.
        descriptor.name = std::move(name);
        PKError error;
        functions.push_back(intersection
                                ? CreateIntersectionFunctionWithDescriptor(device, *library, {descriptor}, &error)
                                : CreateFunctionWithDescriptor(device, *library, descriptor, &error));
        if (!functions.back()) {
            // The log shows this fixed number and not the line of the call.
            constexpr int kReportedLine = 1942;
            logging::Error({__func__, kReportedLine}, "Compilation of function '%s' failed with %s",
                           descriptor.name.c_str(), error.description.c_str());
            // Functions already created are dropped with the vector, so a caller never receives a
            // partial set.
            return {};
        }
    }
    return functions;
}
