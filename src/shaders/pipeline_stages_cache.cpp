/*
 * Finds or builds the set of converted stages for a pipeline description. A lookup by key comes
 * first; on a miss the stages are converted without the table's lock held, and the finished set is
 * then inserted and queued for writing to the file. The builder works through the stages in a
 * fixed order, because later ones read the results of earlier ones, and gives up at the first
 * failure. A failed set is not registered, so the next request for it goes through the stages
 * again.
 */
#include "shaders/pipeline_stages_cache.h"

#include "boundary/log.h"
#include "os/dispatch.h"
#include "shaders/stage_cache.h"

namespace {

// These messages have always carried the same line numbers, by which they are looked up.
struct StageFailure {
    const char* function;
    int line;
};
constexpr StageFailure kGeometryFailed{"geometry", 848}, kFragmentFailed{"fragment", 885}, kMeshFailed{"mesh", 897},
    kAmplificationFailed{"object", 907}, kHullFailed{"hull", 918}, kDomainFailed{"domain", 927},
    kVertexFailed{"vertex", 961}, kStageInFailed{"stage in", 972}, kStreamOutFailed{"stream out", 984};

// Converts the stages of a description in an order in which each has what it needs of the others.
class GraphicsStagesBuilder {
public:
    GraphicsStagesBuilder(VLMStageCache& cache, const VLMGraphicsPipelineStateDesc& desc, bool patchFloatToUnorm)
        : m_cache(cache), m_desc(desc), m_patchFloatToUnorm(patchFloatToUnorm) {}

    std::optional<PipelineStagesCacheValue> Build() {
        // Geometry must precede Vertex, which asks whether the geometry shader needs emulation,
        // and StreamOut must follow both, since it reads the reflection of one of them. The chain
        // stops at the first stage that fails.
        if (Geometry() && Fragment() && Mesh() && Amplification() && Tessellation() && Vertex() && StreamOut())
            return m_stages;
        return std::nullopt;
    }

private:
    // Stores the result, null included, and returns whether there was one, so that a stage method
    // can pass its outcome straight to the chain in Build.
    static bool Keep(const VLMStageResult*& slot, const VLMStageResult* result, StageFailure failure) {
        if (!result)
            logging::Error({"CompileGraphicsPipelineStages", failure.line}, "Failed to compile %s function",
                           failure.function);
        slot = result;
        return result;
    }

    bool Geometry() {
        // An absent stage counts as success and leaves its slot null.
        return !m_desc.geometryShader.IsPresent() ||
               Keep(m_stages.geometry,
                    m_cache.CompileGeometry(m_desc.geometryShader, m_root, m_streamOut, m_tessellation, m_stripCut),
                    kGeometryFailed);
    }

    bool Fragment() {
        if (!m_desc.pixelShader.IsPresent())
            return true;
        const FragmentStageOptions options = GetFragmentStageOptions(m_desc, m_patchFloatToUnorm);
        return Keep(m_stages.fragment, m_cache.CompileFragment(m_desc.pixelShader, m_root, options), kFragmentFailed);
    }

    bool Mesh() {
        return !m_desc.meshShader.IsPresent() ||
               Keep(m_stages.mesh, m_cache.CompileMesh(m_desc.meshShader, m_root), kMeshFailed);
    }

    bool Amplification() {
        return !m_desc.amplificationShader.IsPresent() ||
               Keep(m_stages.amplification, m_cache.CompileAmplification(m_desc.amplificationShader, m_root),
                    kAmplificationFailed);
    }

    bool Tessellation() {
        if (!m_tessellation)
            return true;
        if (!Keep(m_stages.hull, m_cache.CompileHull(m_desc.hullShader, m_root, false, m_stripCut), kHullFailed))
            return false;
        // The domain stage is converted for the primitive that the hull stage puts out, so the
        // hull result must exist by now.
        const IRTessellatorOutputPrimitive primitive = m_stages.hull->Info<IRHullInfo>().outputPrimitive;
        return Keep(m_stages.domain,
                    m_cache.CompileDomain(m_desc.domainShader, m_root, false, m_stripCut, primitive,
                                          m_desc.geometryShader.IsPresent()),
                    kDomainFailed);
    }

    bool Vertex() {
        if (!m_desc.vertexShader.IsPresent())
            return true;

        const bool geometryEmulation = m_stages.GeometryNeedsEmulation();
        // The vertex stage handles stream output only when no geometry emulation takes part. With
        // stream-out entries and a geometry shader that merely passes through, streamOut is true
        // and geometryEmulation false; with one that needs emulation it is the other way round.
        VertexStageOptions options{
            .pointTopology = m_desc.primitiveTopologyType == VLMPrimitiveTopologyType::Point,
            .streamOut = m_streamOut && !geometryEmulation,
            .stripCut = m_stripCut,
            .geometryEmulation = geometryEmulation,
            .tessellation = m_tessellation,
        };
        // A pass-through geometry shader is dropped from the pipeline, so its viewport and render
        // target index IDs are handed to the vertex conversion instead.
        if (m_stages.geometry && !geometryEmulation) {
            const auto& passThrough = m_stages.geometry->Info<IRGeometryInfo>();
            options.viewportIndexID = int32_t(passThrough.viewportIndexID);
            options.renderTargetIndexID = int32_t(passThrough.renderTargetIndexID);
        }
        // The stage-in function is made from the vertex reflection, so it is tried only after the
        // vertex stage has succeeded.
        return Keep(m_stages.vertex, m_cache.CompileVertex(m_desc.vertexShader, m_root, options), kVertexFailed) &&
               Keep(m_stages.stageIn, m_cache.CompileStageIn(m_stages.vertex->reflection, m_desc.inputLayout),
                    kStageInFailed);
    }

    bool StreamOut() {
        if (!m_streamOut)
            return true;
        // The geometry stage is the source whenever there is one, even a pass-through. With
        // neither stage, as in a mesh pipeline with stream-out entries, the null result is logged
        // and fails the build.
        const VLMStageResult* source = m_stages.geometry ? m_stages.geometry : m_stages.vertex;
        return Keep(m_stages.streamOut,
                    source ? m_cache.CompileStreamOut(source->reflection, m_desc.streamOut) : nullptr,
                    kStreamOutFailed);
    }

    VLMStageCache& m_cache;
    const VLMGraphicsPipelineStateDesc& m_desc;
    const bool m_patchFloatToUnorm;
    // The members from here to m_stripCut are initialised from m_desc, so they must stay declared
    // after it.
    const VLMRootSignature& m_root = m_desc.rootSignature;
    const bool m_streamOut = m_desc.streamOut.entryCount != 0;
    const bool m_tessellation = m_desc.hullShader.IsPresent() && m_desc.domainShader.IsPresent();
    const IRStripCutIndex m_stripCut = IRStripCutIndex(m_desc.ibStripCutValue);
    PipelineStagesCacheValue m_stages;
};

} // namespace

bool PipelineStagesCacheValue::GeometryNeedsEmulation() const {
    return geometry && !geometry->Info<IRGeometryInfo>().passthrough;
}

const PipelineStagesCacheValue*
VLMPipelineStagesCache::CompileGraphicsPipelineStages(const VLMGraphicsPipelineStateDesc& desc) {
    // Tested before anything else, so that no key is made and no stage converted from counts
    // beyond the record's arrays.
    if (!VLMGraphicsPipelineDescFitsRecords(desc))
        return nullptr;

    // The key and the builder must get the same value, or a set could be found under a setting it
    // was not built with.
    const bool patchFloatToUnorm = m_compiler.SupportFloatToUnorm8Bias();
    const PipelineCacheKey key = PipelineCacheKey::Create(desc, patchFloatToUnorm);
    if (const PipelineStagesCacheValue* known = Find(key))
        return known;

    // Conversion runs outside the lock, so other threads can still look up sets meanwhile. Two
    // threads may convert the same description; Insert settles which set stays.
    const auto stages = GraphicsStagesBuilder(m_stageCache, desc, patchFloatToUnorm).Build();
    return stages ? Register(key, *stages) : nullptr;
}

const PipelineStagesCacheValue*
VLMPipelineStagesCache::CompileComputePipelineStages(const VLMComputePipelineStateDesc& desc) {
    // Without a shader the key is also that of a graphics description without any.
    const PipelineCacheKey key = PipelineCacheKey::Create(desc);
    if (const PipelineStagesCacheValue* known = Find(key); known && known->compute)
        return known;

    const VLMStageResult* compute = m_stageCache.CompileCompute(desc.computeShader, desc.rootSignature);
    return compute ? Register(key, {.compute = compute}) : nullptr;
}

size_t VLMPipelineStagesCache::WholeKeyHash::operator()(const PipelineStagesCacheKeyHashPair& pair) const {
    // Hashes all the bytes of the key. The shorter stored hash serves only as a quick first test
    // in the pair's comparison.
    return HashRecords(pair.key->Bytes());
}

const PipelineStagesCacheValue* VLMPipelineStagesCache::Find(const PipelineCacheKey& key) {
    std::scoped_lock lock(m_lock);
    // The pair borrows the caller's key for the lookup only. The stages returned remain valid
    // after the lock is released, because entries stay in place until Clear.
    const auto found = m_table.find({key.Hash(), &key});
    return found != m_table.end() ? &found->second->stages : nullptr;
}

const PipelineStagesCacheValue* VLMPipelineStagesCache::Register(const PipelineCacheKey& key,
                                                                 const PipelineStagesCacheValue& stages) {
    const auto [entry, isNew] = Insert(key.Hash(), key, stages);
    // Only the thread whose entry was kept queues a write, so a set built twice is recorded once.
    // The task holds a bare pointer to the entry and to this cache, and both must outlast it.
    if (isNew)
        m_queue.async([this, entry = entry] { WriteRecord(*entry); });
    return &entry->stages;
}

// Two threads may have built the same set, from the same stages. The first to come here has it kept.
std::pair<const VLMPipelineStagesCache::Entry*, bool>
VLMPipelineStagesCache::Insert(uint64_t hash, const PipelineCacheKey& key, const PipelineStagesCacheValue& stages) {
    std::scoped_lock lock(m_lock);
    // The entry is stored first so that the table can point at its key rather than at the
    // caller's. Adding or removing at the end of a deque leaves references to the other entries
    // valid. On a duplicate the table is left unchanged, so nothing refers to the entry that is
    // popped again.
    m_entries.push_back({key, stages});
    const auto [position, isNew] = m_table.try_emplace({hash, &m_entries.back().key}, &m_entries.back());
    if (!isNew)
        m_entries.pop_back();
    return {position->second, isNew};
}

void VLMPipelineStagesCache::Clear() {
    // The table goes first, since its keys point into the entries. Pointers handed out earlier
    // dangle after this.
    m_table.clear();
    m_entries.clear();
}
