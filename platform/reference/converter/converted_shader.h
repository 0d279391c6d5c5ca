#pragma once

// What converting a shader comes to: the options it runs under and where each of its resources is found.

#include "converter/compiler.h"
#include "reference/converter/invocation.h"
#include "zirel/helper_arguments.h"

namespace converter {

// What a state object has its ray-tracing shaders converted with.
struct RayOptions {
    uint32_t maxAttributeSize = 0, pipelineFlags = 0, maxRecursionDepth = 0;
    bool rayGenerationIsVisible = false; // and no kernel
    bool singleFunction = false, intersectsThroughHandles = false;

    // Of any-hit and intersection shaders, which otherwise become visible functions.
    bool MakesIntersectionFunctions() const { return singleFunction || intersectsThroughHandles; }
};

// The settings of a compiler that make a difference to a shader on this GPU.
struct ShaderOptions {
    Flags<IRCompatibilityFlag> compatibility;
    bool rgb32TypedBuffers = false, unalignedTypedBuffers = false;

    bool emulation = false, tessellation = false;
    IRStripCutIndex stripCut = IRStripCutIndex::Disabled;
    int32_t layerOutput = -1, viewportOutput = -1;

    bool dualSourceBlending = false, writesDepth = true, flushColorNaNToZero = false;
    uint32_t sampleMask = ~0u;

    // With the patch on, the float colours written to the targets of `unorm8Targets` (a bit each) come down by a hair
    // first, so that one halfway between two 8-bit steps takes the lower, as a clear of those targets does.
    bool patchFloatToUnorm = false;
    uint8_t unorm8Targets = 0;

    bool BiasesForUnorm8(uint32_t target) const {
        return patchFloatToUnorm && target < 8 && (unorm8Targets >> target & 1) != 0;
    }

    RayOptions rays;

    // The row of the node's arguments in the local root-argument table of a graph dispatch; none when ~0.
    uint32_t nodeLocalRootArgumentsTableIndex = ~0u;
};

struct ResourceLocation {
    enum class Form : uint8_t {
        Descriptors,   // the arguments hold the descriptors
        TableAddress,  // they hold the address of a table of descriptors
        LocalSamplers, // the shader's identifier holds that address
        Address,       // they hold the address of the data
        Constants,     // they hold the data
    };

    Form form = Form::Descriptors;
    bool isLocal = false; // the arguments are those of a shader record
    uint32_t offset = 0;  // within the arguments
    uint32_t firstDescriptor = 0;
    uint32_t extent = 0; // the number of descriptors, or the bytes of the constants
};

struct ConvertedShader {
    const RegisteredShader* definition = nullptr;
    std::string entryName;
    ShaderOptions options;
    std::vector<ResourceLocation> locations; // one for each of the definition's resources
};

// Both fill in the shader's locations, or tell why they cannot. The second also fills the reflection's slot tables.
std::optional<IRError> LocateThroughRootSignatures(ConvertedShader&, const ABLayout* global, const ABLayout* local);
std::optional<IRError> LocateThroughSlotTables(ConvertedShader&, IRShaderReflection&);

} // namespace converter
