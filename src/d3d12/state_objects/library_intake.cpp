// A DXIL library becomes a container of its entry points and of the subobjects in its runtime data.

#include "d3d12/device.h"
#include "d3d12/state_objects/rejection.h"
#include "d3d12/state_objects/runtime_data.h"
#include "d3d12/state_objects/state_object_builder.h"

namespace StateObjectBuilder {
namespace {

// Fills a container that the caller has created and still owns. The pointer to it is held by
// reference, so the caller's variable must last as long as this object.
class LibraryIntake {
public:
    LibraryIntake(D3D12Device& device, const std::shared_ptr<DXILContainer>& library)
        : m_device(device), m_library(library) {}

    bool Run(std::span<const D3D12_EXPORT_DESC> exportList) {
        const std::optional records = ReadRuntimeSubobjects(m_library->bytecode);
        if (!records)
            return VLM_REJECT("A DXIL library has no runtime data, or malformed ones");
        // Entry points go in first because the hit groups in AddSubobjects look their shaders up
        // among them. Associations follow when every name they can refer to is there.
        AddEntryPoints();
        if (!AddSubobjects(*records) || !ApplyAssociations(*records))
            return false;
        ApplyDefaults();
        // The export list is applied last, so associations inside the library may still name
        // exports that the list then leaves out. An empty list keeps everything.
        return exportList.empty() || KeepOnly(exportList);
    }

private:
    // Makes each subobject an export as well, root signatures and configurations included, so
    // export lists can name them. The name is set first because it is the key, and the list comes
    // last because it takes the pointer by move.
    void Add(std::string_view name, std::shared_ptr<SubobjectBase> subobject) {
        subobject->name = name;
        m_library->exports[subobject->name] = std::make_shared<Export>(subobject->name, subobject);
        m_library->subobjects.push_back(std::move(subobject));
    }

    void AddEntryPoints() {
        const VLMShaderBytecode& shader = m_library->shader;
        for (const DXILEntryPoint& entryPoint :
             getEntryPointsFromBytecode({shader.data, shader.size, ShaderBytecodeKind::DXIL})) {
            auto function = std::make_shared<Function>();
            // The link back is weak. The library owns its functions, and a strong link would make
            // a cycle that keeps both alive for good.
            function->container = m_library;
            function->shaderKind = entryPoint.kind;
            Add(entryPoint.name, std::move(function));
        }
    }

    bool AddRootSignature(std::string_view name, const RuntimeSubobject::RootSignature& record) {
        AppRef<D3D12RootSignature> rootSignature;
        // The serialized root signature goes through the device's ordinary creation call. If that
        // fails, the whole library is rejected.
        if (FAILED(m_device.CreateRootSignature(0, record.blob.data(), record.blob.size(), __uuidof(D3D12RootSignature),
                                                reinterpret_cast<void**>(rootSignature.Put()))))
            return VLM_REJECT("Root signature '%s' of a DXIL library is invalid", std::string(name).c_str());
        if (record.isLocal)
            Add(name, std::make_shared<LocalRootSignature>(rootSignature.Get()));
        else
            Add(name, std::make_shared<GlobalRootSignature>(rootSignature.Get()));
        return true;
    }

    // Handles the records that define something. Associations match none of the branches and are
    // left to ApplyAssociations.
    bool AddSubobjects(std::span<const RuntimeSubobject> records) {
        for (const auto& [name, contents] : records) {
            if (const auto* rootSignature = std::get_if<RuntimeSubobject::RootSignature>(&contents)) {
                if (!AddRootSignature(name, *rootSignature))
                    return false;
            } else if (const auto* shaderConfig = std::get_if<D3D12_RAYTRACING_SHADER_CONFIG>(&contents)) {
                Add(name, std::make_shared<ShaderConfig>(*shaderConfig));
            } else if (const auto* pipelineConfig = std::get_if<D3D12_RAYTRACING_PIPELINE_CONFIG1>(&contents)) {
                Add(name, std::make_shared<PipelineConfig>(*pipelineConfig));
            } else if (const auto* record = std::get_if<RuntimeSubobject::HitGroup>(&contents)) {
                auto group =
                    std::make_shared<HitGroup>(record->type, record->closestHit, record->anyHit, record->intersection);
                // A shader that this library lacks is no error here. The pipeline that takes the
                // library in resolves it later on a copy.
                group->Resolve(*m_library);
                Add(name, std::move(group));
            }
        }
        return true;
    }

    bool ApplyAssociations(std::span<const RuntimeSubobject> records) {
        for (const auto& [name, contents] : records) {
            const auto* association = std::get_if<RuntimeSubobject::Association>(&contents);
            if (!association)
                continue;
            // Noted even if the association names no exports, because KeepOnly has to recognise
            // its name either way.
            m_associationNames.emplace(name);
            if (!association->exports.empty() && !Apply(*association))
                return VLM_REJECT("Association '%s' names what its library lacks", std::string(name).c_str());
        }
        return true;
    }

    // Fails if the subobject or one of the exports is not in this library. The links get the kind
    // LibraryAssociation, which sets them apart from library defaults and from those of the
    // description.
    bool Apply(const RuntimeSubobject::Association& association) {
        const std::shared_ptr<SubobjectBase> subobject = m_library->findSubobject(association.subobject);
        if (!subobject)
            return false;
        subobject->explicitlyAssociated.Raise();
        for (const std::string_view name : association.exports) {
            const std::shared_ptr<Export> entry = m_library->findExport(std::string(name));
            if (!entry)
                return false;
            entry->Associate(subobject, AssociationKind::LibraryAssociation);
        }
        return true;
    }

    // Links each default to every export of the library, whatever its type. The kind
    // LibraryDefault records that nobody asked for the link by name.
    void ApplyDefaults() {
        for (const std::shared_ptr<SubobjectBase>& subobject : FindDefaults(*m_library)) {
            for (const auto& [name, entry] : m_library->exports)
                entry->Associate(subobject, AssociationKind::LibraryDefault);
        }
    }

    bool KeepOnly(std::span<const D3D12_EXPORT_DESC> exportList) {
        // Built on the side, because the lookups in the loop still need the full table.
        decltype(m_library->exports) kept;
        for (const D3D12_EXPORT_DESC& desc : exportList) {
            const ExportRequest wanted(desc);
            // An association may be listed like an export, but it was never put into the table, so
            // looking it up would reject a valid list.
            if (m_associationNames.contains(wanted.source))
                continue;
            const std::shared_ptr<Export> entry = m_library->findExport(wanted.source);
            if (!entry)
                return VLM_REJECT("A DXIL library does not export '%s'", wanted.source.c_str());
            // A renamed export becomes an object of its own, so one entry point can be listed
            // twice: A as it is and A as B give two separate exports. If two requests end in the
            // same name, the later one counts.
            kept[wanted.name] = wanted.isRenamed ? entry->Copy(wanted.name) : entry;
        }
        // Just the export table shrinks; the library's list of subobjects stays complete.
        m_library->exports = std::move(kept);
        return true;
    }

    D3D12Device& m_device;
    const std::shared_ptr<DXILContainer>& m_library;
    // Filled by ApplyAssociations and read by KeepOnly, so it has to be complete before the export
    // list is applied.
    HashSet<std::string> m_associationNames;
};

} // namespace

// Returns null for a malformed description as well as for a library that LibraryIntake rejects;
// TakeLibrary then fails the whole state object.
std::shared_ptr<DXILContainer> CreateDXILContainer(D3D12Device& device, const D3D12_DXIL_LIBRARY_DESC& desc) {
    const D3D12_SHADER_BYTECODE& bytecode = desc.DXILLibrary;
    // The length has to fit into 32 bits, so 4294967295 bytes is the largest that passes. A
    // missing export array is fine as long as the count is zero.
    if (!bytecode.pShaderBytecode || bytecode.BytecodeLength > UINT32_MAX || (desc.NumExports && !desc.pExports)) {
        VLM_ERROR("The description of a DXIL library is malformed");
        return nullptr;
    }
    const auto library = std::make_shared<DXILContainer>(
        std::span(static_cast<const std::byte*>(bytecode.pShaderBytecode), bytecode.BytecodeLength));
    return LibraryIntake(device, library).Run({desc.pExports, desc.NumExports}) ? library : nullptr;
}

} // namespace StateObjectBuilder
