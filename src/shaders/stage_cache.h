#pragma once

// Every stage that the process has converted, and those that earlier runs left in the disk cache. A key is converted
// once; different keys convert side by side. The Compile methods may be called from any thread, and answer with a
// result that the cache keeps or with null. Open and Clear are for the compiler's construction.

#include "shaders/cache_file.h"
#include "shaders/compiler.h"
#include "shaders/stage_keys.h"
#include "shaders/stage_table.h"

struct NodeShaderDXILLibrary;

struct VertexStageOptions {
    bool pointTopology = false, streamOut = false;
    IRStripCutIndex stripCut{};
    bool geometryEmulation = false, tessellation = false;

    // The outputs that a pass-through geometry shader would route, which the vertex stage then writes itself.
    int32_t viewportIndexID = -1, renderTargetIndexID = -1;
};

// What a state object and the Direct3D 12 device's switches contribute to each ray-tracing conversion.
struct RaytracingStageOptions {
    bool procedural = false; // the hit group's kind
    IRSharedRTArguments shared;
    IRDebugRTArguments debug; // the same for the whole process, and so no part of the key
};

// The payload of a record of the stage file begins with this. The offsets count from its end.
struct StageRecordHeader {
    struct Part {
        uint32_t offset, size;
    };

    IRShaderStage kind;
    uint32_t index;
    Part key, name, library, reflection;
};
static_assert(sizeof(StageRecordHeader) == 40);

const char* ShaderStageName(IRShaderStage);

class VLMStageCache {
public:
    VLMStageCache(const VLMCompiler& compiler, VLMBytecodeCache& bytecodeCache, DispatchQueue& serializationQueue)
        : m_compiler(compiler), m_bytecodeCache(bytecodeCache), m_queue(serializationQueue) {}

    const VLMStageResult* CompileCompute(const VLMShaderBytecode&, const VLMRootSignature&);

    const VLMStageResult* CompileVertex(const VLMShaderBytecode&, const VLMRootSignature&, const VertexStageOptions&);
    const VLMStageResult* CompileFragment(const VLMShaderBytecode&, const VLMRootSignature&,
                                          const FragmentStageOptions&);
    const VLMStageResult* CompileGeometry(const VLMShaderBytecode&, const VLMRootSignature&, bool streamOut,
                                          bool tessellation, IRStripCutIndex);
    const VLMStageResult* CompileHull(const VLMShaderBytecode&, const VLMRootSignature&, bool streamOut,
                                      IRStripCutIndex);
    const VLMStageResult* CompileDomain(const VLMShaderBytecode&, const VLMRootSignature&, bool streamOut,
                                        IRStripCutIndex, IRTessellatorOutputPrimitive, bool hasGeometryShader);
    const VLMStageResult* CompileMesh(const VLMShaderBytecode&, const VLMRootSignature&);
    const VLMStageResult* CompileAmplification(const VLMShaderBytecode&, const VLMRootSignature&);
    const VLMStageResult* CompileStageIn(const IRShaderReflection& vertex, const VLMInputLayoutDesc&);
    const VLMStageResult* CompileStreamOut(const IRShaderReflection& vertexOrGeometry, const VLMStreamOutDesc&);

    // The library must be DXIL. A failure is not logged.
    const VLMStageResult* CompileRTFunction(const VLMShaderBytecode& library, const VLMRootSignature& global,
                                            const VLMRootSignature& local, const std::vector<std::string>& exportNames,
                                            const RaytracingStageOptions&);

    // Of the shared arguments it uses the attribute size, the masks but the callable one, and the device's two
    // switches.
    const VLMStageResult* CompileIntersectionWrapperFunction(const RaytracingStageOptions&);

    // Gives each node its converted library, stopping at the first that fails. The last node's result, or null.
    const VLMStageResult*
    CompileNodes(std::span<const std::unique_ptr<NodeShaderDXILLibrary>> libraries,
                 std::span<const std::shared_ptr<NodeShaderDescriptor>> descriptors,
                 std::span<const std::vector<std::shared_ptr<NodeShaderDescriptor>>> descriptorsPerLibrary);

    // Null for an index that no stage has, and for ray tracing, which pipeline records never refer to.
    const VLMStageResult* GetCachedResult(IRShaderStage, uint32_t index);

    // A stage whose root signature is not among those loaded is rejected: that ID will be given to another.
    bool Open(const std::string& path, uint32_t rootSignatureCount);
    void Clear();

    // On the serialization queue: whether every record queued so far has reached the file.
    bool IsRecording() const { return m_file.IsOpen(); }

private:
    template <class Key>
    using Stage = VLMStageTable<Key>;
    using NewResult = std::unique_ptr<VLMStageResult>;

    // `compile` takes a converter that has the process's settings and gives a NewResult.
    template <class Key, class Compile>
    const VLMStageResult* FindOrCompile(const Key& key, Compile&& compile) {
        auto [wrapper, isNew] = std::get<Stage<Key>>(m_tables).lookupOrCreate(key);
        if (!isNew)
            return wrapper.getValue();

        NewResult result = compile(m_compiler.CreateIRCompiler(KeyText(key)).get());
        if (result) {
            // Before the stage is ready, so that its record precedes that of any pipeline with it.
            result->index = wrapper.Index();
            SerializeKey(Key::kStage, std::as_bytes(std::span(&key, 1)), *result);
        }
        return wrapper.setValue(std::move(result));
    }

    // For a shader with one entry point. `configure` sets the converter's options for the stage.
    template <class Key, class Configure>
    const VLMStageResult* FindOrConvert(const Key& key, const VLMShaderBytecode& bytecode,
                                        const VLMRootSignature& rootSignature, Configure&& configure) {
        return FindOrCompile(key, [&](IRCompiler* converter) {
            configure(converter);
            return CompileAndLinkStage(converter, bytecode, rootSignature, Key::kStage, {});
        });
    }

    // For a function without a shader. `generate` takes the converter and a library to fill, and says whether it did.
    template <class Key, class Generate>
    const VLMStageResult* FindOrGenerate(const Key& key, Generate&& generate) {
        return FindOrCompile(key, [&](IRCompiler* converter) {
            auto result = std::make_unique<VLMStageResult>();
            return generate(converter, &result->library) ? std::move(result) : nullptr;
        });
    }

    // Calls `visit` with the table of that kind, if it is one.
    template <class Visit>
    void WithTable(IRShaderStage kind, Visit&& visit) {
        const auto visitIfOfKind = [&]<class Key>(Stage<Key>& table) {
            if (Key::kStage == kind)
                visit(table);
        };
        std::apply([&](auto&... tables) { (visitIfOfKind(tables), ...); }, m_tables);
    }

    NewResult CompileAndLinkStage(IRCompiler*, const VLMShaderBytecode&, const VLMRootSignature&, IRShaderStage,
                                  std::span<const std::string> entryNames);
    static IRPtr<IRRootSignature> ConverterRootSignature(const VLMRootSignature&);
    static NewResult ResultOf(const IRObject* converted);

    void SerializeKey(IRShaderStage kind, std::span<const std::byte> key, const VLMStageResult&);
    bool LoadRecord(std::span<const std::byte> payload, uint32_t rootSignatureCount);

    const VLMCompiler& m_compiler;
    VLMBytecodeCache& m_bytecodeCache;
    DispatchQueue& m_queue;
    VLMCacheFile m_file;
    std::tuple<Stage<FragmentStageCacheKey>, Stage<VertexStageCacheKey>, Stage<GeometryStageCacheKey>,
               Stage<HullStageCacheKey>, Stage<DomainStageCacheKey>, Stage<MeshStageCacheKey>,
               Stage<AmplificationStageCacheKey>, Stage<ComputeStageCacheKey>, Stage<StageInCacheKey>,
               Stage<StreamOutCacheKey>, Stage<RaytracingStageCacheKey>, Stage<NodeStageCacheKey>>
        m_tables;
};
