/*
 * Turns converted shaders and helper functions into bytes and back into functions that can run.
 * SaveLibrary writes a tag and then the variant; LoadLibrary, registered under that tag, reads the
 * variant and hands its content to the matching Instantiate. The Describe overloads name the
 * fields of each type, mostly once for both directions. Code is not stored: a shader is found
 * again by name and fingerprint among those registered in the process.
 */
#include "reference/converter/library.h"

#include "reference/converter/archive.h"
#include "reference/converter/stages.h"

#include <algorithm>

namespace converter {

// The order of the arguments is the byte layout. One template serves writer and reader, so the two
// cannot drift apart.
static void Describe(auto& archive, RayOptions& options) {
    archive(options.maxAttributeSize, options.pipelineFlags, options.maxRecursionDepth, options.rayGenerationIsVisible,
            options.singleFunction, options.intersectsThroughHandles);
}

static void Describe(auto& archive, ShaderOptions& options) {
    archive(options.compatibility, options.rgb32TypedBuffers, options.unalignedTypedBuffers, options.emulation,
            options.tessellation, options.stripCut, options.layerOutput, options.viewportOutput,
            options.dualSourceBlending, options.writesDepth, options.flushColorNaNToZero, options.sampleMask,
            options.patchFloatToUnorm, options.unorm8Targets, options.rays, options.nodeLocalRootArgumentsTableIndex);
}

static void Describe(auto& archive, ResourceLocation& location) {
    archive(location.form, location.isLocal, location.offset, location.firstDescriptor, location.extent);
}

// Writes the definition's name and fingerprint in place of its pointer, so the definition must not
// be null. The reader below has to take the same five values in the same order.
static void Describe(ByteWriter& writer, ConvertedShader& shader) {
    writer(shader.definition->name, shader.definition->fingerprint, shader.entryName, shader.options, shader.locations);
}

// The definition stays null unless this process has the very shader that was converted.
static void Describe(ByteReader& reader, ConvertedShader& shader) {
    // Read into locals because they only serve the lookup. A shader with the right name but
    // another fingerprint is treated as not found.
    std::string name;
    uint64_t fingerprint = 0;
    reader(name, fingerprint, shader.entryName, shader.options, shader.locations);
    if (const RegisteredShader* definition = FindShader(name); definition && definition->fingerprint == fingerprint)
        shader.definition = definition;
}

static void Describe(auto& archive, CombinedShaders& combined) {
    archive(combined.shaders);
}

static void Describe(auto& archive, StageInFunction::Fetch& fetch) {
    archive(fetch.input, fetch.format, fetch.slot, fetch.offset, fetch.perInstance, fetch.stepRate);
}

static void Describe(auto& archive, StageInFunction& function) {
    archive(function.fetches);
}

static void Describe(auto& archive, StreamOutFunction::Write& write) {
    archive(write.semantic, write.firstComponent, write.componentCount, write.offset);
}

static void Describe(auto& archive, StreamOutFunction::Target& target) {
    archive(target.stream, target.stride, target.writes);
}

static void Describe(auto& archive, StreamOutFunction& function) {
    archive(function.targets, function.rasterizedStream);
}

static void Describe(auto& archive, IntersectionWrapperFunction& function) {
    archive(function.name, function.procedural);
}

namespace {

// Names the byte layout: the saved bytes start with it and the loader is registered under it. A
// change to the fields in Describe calls for a new tag, or bytes of one layout would be read as
// another.
constexpr char kTag[] = "converted-2";

using Functions = std::optional<std::vector<reference::FunctionDefinition>>;

// Copies the function into shared ownership, because the contents it was read from are local to
// LoadLibrary.
template <class Function>
Functions OneFunction(std::string name, const Function& function) {
    return std::vector{reference::FunctionDefinition{std::move(name), std::make_shared<const Function>(function)}};
}

// Catches a definition that the reader could not find, and locations that do not pair up one to
// one with the definition's resources.
bool IsSound(const ConvertedShader& shader) {
    return shader.definition && shader.locations.size() == shader.definition->resources.size();
}

Functions Instantiate(const CombinedShaders& combined) {
    // Emptiness needs its own test, since all_of holds for an empty range. One unsound shader
    // rejects the whole combination.
    if (combined.shaders.empty() || !std::ranges::all_of(combined.shaders, IsSound))
        return std::nullopt;
    return std::vector{RayFunctionOf(combined)};
}

Functions Instantiate(const ConvertedShader& shader) {
    if (!IsSound(shader))
        return std::nullopt;
    // The functions get a shared copy, which outlives the contents being visited.
    return FunctionsOf(std::make_shared<const ConvertedShader>(shader));
}

Functions Instantiate(const StageInFunction& function) {
    return function.IsSound() ? OneFunction("irconverter_stage_in", function) : std::nullopt;
}

Functions Instantiate(const StreamOutFunction& function) {
    return function.IsSound() ? OneFunction("irconverter_stream_out", function) : std::nullopt;
}

Functions Instantiate(const IntersectionWrapperFunction& function) {
    return OneFunction(function.name, function);
}

Functions LoadLibrary(std::span<const std::byte> bytes, PKError& error) {
    LibraryContents contents;
    ByteReader reader(bytes);
    reader(contents);
    Functions functions;
    // Nothing is instantiated from a failed read; `functions` then stays empty, as it does when
    // Instantiate refuses the content, and both end in the same error.
    if (reader.ReadAll())
        functions = std::visit([](const auto& content) { return Instantiate(content); }, contents);
    // On success `error` is left untouched.
    if (!functions)
        error = {"converter", int64_t(IRErrorCode::UnknownShader),
                 "The library is damaged, or its shader is not registered in this process"};
    return functions;
}

// Exists for its initializer, which registers the loader during static initialization; the comma
// expression then yields true.
[[maybe_unused]] const bool kRegistered = (reference::RegisterLibraryLoader(kTag, LoadLibrary), true);

} // namespace

IRZirelLibBinary SaveLibrary(const LibraryContents& contents) {
    ByteWriter writer;
    // The tag has to come before the contents.
    writer.AppendImage(kTag);
    writer(contents);
    // The bytes are immutable and shared, so copying the returned binary does not copy them.
    return {std::make_shared<const std::vector<std::byte>>(writer.Take())};
}

} // namespace converter
