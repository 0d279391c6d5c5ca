#pragma once

// The calls through which every GPU pipeline and function of the library is made. Each tries once more when the GPU
// API misses in its binary archive, and otherwise passes its error on.

#include "zirel/pipelines.h"

class VLMDevice;
struct IRShaderReflection;

bool VLMCouldNotFindArchiveError(const PKError&);

constexpr Flags<ZRLPipelineOption> VLMGetFunctionCompilationMode() {
    return {};
}

Ref<ZRLRenderPipelineState> CreateRenderPipelineStateWithDescriptor(VLMDevice*, const ZRLRenderPipelineDescriptor&,
                                                                    Flags<ZRLPipelineOption> = {}, PKError* = nullptr);
Ref<ZRLRenderPipelineState> CreateRenderPipelineStateWithMeshDescriptor(VLMDevice*,
                                                                        const ZRLMeshRenderPipelineDescriptor&,
                                                                        Flags<ZRLPipelineOption> = {},
                                                                        PKError* = nullptr);
Ref<ZRLComputePipelineState> CreateComputePipelineStateWithDescriptor(VLMDevice*, const ZRLComputePipelineDescriptor&,
                                                                      Flags<ZRLPipelineOption> = {},
                                                                      PKError* = nullptr);
Ref<ZRLComputePipelineState> CreateComputePipelineStateWithFunction(VLMDevice*, ZRLFunction*, PKError* = nullptr);

// Through the device's ZRL4 compiler, which has no archive to miss in.
Ref<ZRLRenderPipelineState> CreateZRL4RenderPipelineStateWithDescriptor(VLMDevice*, ZRL4RenderPipelineDescriptor,
                                                                        PKError* = nullptr);

Ref<ZRLFunction> CreateFunctionWithDescriptor(VLMDevice*, ZRLLibrary&, const ZRLFunctionDescriptor&,
                                              PKError* = nullptr);
Ref<ZRLFunction> CreateIntersectionFunctionWithDescriptor(VLMDevice*, ZRLLibrary&,
                                                          const ZRLIntersectionFunctionDescriptor&, PKError* = nullptr);

// The functions of a converted library, the entry point first. Empty when there is no library or any of them cannot
// be made. The reflection may be null.
std::vector<Ref<ZRLFunction>> ExtractDXILFunctions(VLMDevice*, ZRLLibrary*, bool compileToBinary,
                                                   const IRShaderReflection*, const ZRLFunctionConstantValues& = {});
