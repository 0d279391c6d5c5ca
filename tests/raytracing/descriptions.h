/*
 * Two chainable builders for tests that create ray tracing state objects. RuntimeData collects
 * subobject records and serializes them into the runtime data part that RayLibrary places in a
 * DXIL library next to the shaders. StateObjectDescription gathers subobjects, such as those
 * libraries, into a D3D12_STATE_OBJECT_DESC. Both store references as offsets or indices while
 * they grow: RuntimeData works out its section offsets in Bytes, and StateObjectDescription sets
 * its association pointers in Get, so each of these comes after the additions.
 */
#pragma once

// Short ways to write state-object descriptions and the DXIL libraries in them.

#include "reference/converter/hlsl/rays.h"

#include <d3d12.h>

// The subobjects that a library defines.
class RuntimeData {
public:
    using Words = std::vector<uint32_t>;

    RuntimeData& RootSignature(D3D12_STATE_SUBOBJECT_TYPE kind, std::string_view name,
                               std::span<const std::byte> blob) {
        // The record takes the blob's offset from the current size, so it must be made before the
        // blob is appended.
        Add(kind, name, {uint32_t(m_rawBytes.size()), uint32_t(blob.size())});
        m_rawBytes.append(reinterpret_cast<const char*>(blob.data()), blob.size());
        return *this;
    }
    RuntimeData& ShaderConfig(std::string_view name, uint32_t payloadSize, uint32_t attributeSize) {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, name, {payloadSize, attributeSize});
    }
    RuntimeData& PipelineConfig(std::string_view name, uint32_t depth) {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, name, {depth});
    }
    // The braced list is evaluated left to right, and Add stores the name last. For HitGroup("HG",
    // "CH", "AH") the strings start at 0 for AH, 3 for CH, 6 for the empty one and 7 for HG.
    RuntimeData& HitGroup(std::string_view name, std::string_view closestHit, std::string_view anyHit = "") {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, name,
                   {D3D12_HIT_GROUP_TYPE_TRIANGLES, String(anyHit), String(closestHit), String("")});
    }
    RuntimeData& Association(std::string_view name, std::string_view subobject, std::vector<std::string_view> exports) {
        // The record points at the word where this export list is about to start, so Add must run
        // before the pushes below. A list is its count followed by string offsets: after a first
        // list of two exports, which fills words 0 to 2, the next starts at 3.
        Add(D3D12_STATE_SUBOBJECT_TYPE_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION, name,
            {String(subobject), uint32_t(m_indexArrays.size())});
        m_indexArrays.push_back(exports.size());
        for (const std::string_view exported : exports)
            m_indexArrays.push_back(String(exported));
        return *this;
    }

    std::vector<std::byte> Bytes() const {
        // The table opens with the record count and the record size in bytes, 28, so a reader can
        // step over records without knowing their kinds.
        Words table{uint32_t(m_records.size() / kRecordWords), kRecordWords * sizeof(uint32_t)};
        table.insert(table.end(), m_records.begin(), m_records.end());
        const std::pair<uint32_t, Words> sections[] = {
            {1, WordsOf(m_strings)}, {2, m_indexArrays}, {3, {0xBAD}}, {5, WordsOf(m_rawBytes)}, {6, table}};

        Words words{0x10, std::size(sections)};
        // Reserves one offset slot per section after the two header words. With five sections the
        // first one starts at word 7, byte 28.
        words.resize(2 + std::size(sections));
        for (size_t index = 0; const auto& [type, contents] : sections) {
            // The offset is taken before the section is appended, so it points at the section's
            // type and size words, not at its contents.
            words[2 + index++] = words.size() * sizeof(uint32_t);
            words.insert(words.end(), {type, uint32_t(contents.size() * sizeof(uint32_t))});
            words.insert(words.end(), contents.begin(), contents.end());
        }
        const std::span bytes = std::as_bytes(std::span(words));
        return {bytes.begin(), bytes.end()};
    }

private:
    static constexpr uint32_t kRecordWords = 7; // one more than any record needs

    static Words WordsOf(const std::string& bytes) {
        // Rounds up to whole words, and the vector's zeros become the padding: 5 bytes take 2
        // words, the last 3 bytes zero.
        Words words((bytes.size() + 3) / 4);
        bytes.copy(reinterpret_cast<char*>(words.data()), bytes.size());
        return words;
    }
    uint32_t String(std::string_view text) {
        m_strings.append(text).push_back('\0');
        // Gives the offset of the text's first character, not counting the terminator. Equal
        // strings are stored again, not shared.
        return m_strings.size() - text.size() - 1;
    }
    RuntimeData& Add(uint32_t kind, std::string_view name, Words words) {
        words.insert(words.begin(), {kind, String(name)});
        // Pads with zeros to the common size. A record longer than kRecordWords would be cut
        // silently, so raise the constant if a kind needs more fields.
        words.resize(kRecordWords);
        m_records.insert(m_records.end(), words.begin(), words.end());
        return *this;
    }

    std::string m_strings, m_rawBytes;
    Words m_indexArrays, m_records;
};

inline std::vector<std::byte> RayLibrary(std::initializer_list<hlsl::Shader> shaders,
                                         std::span<const std::byte> runtimeData = RuntimeData().Bytes()) {
    return hlsl::Library(shaders, {{kDXILPartRuntimeData, runtimeData}});
}

// Owns all that its description points to, but for the names.
class StateObjectDescription {
public:
    using Self = StateObjectDescription&;

    explicit StateObjectDescription(D3D12_STATE_OBJECT_TYPE type = D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE)
        : m_desc{type} {}

    template <class Desc>
    Self Add(D3D12_STATE_SUBOBJECT_TYPE type, const Desc& desc) {
        // The description points at the kept copy, so desc may be a temporary. For a root
        // signature the copy is of the pointer itself, with no reference added, so the caller must
        // keep the object alive.
        m_subobjects.push_back({type, Keep(desc)});
        return *this;
    }

    Self Flags(D3D12_STATE_OBJECT_FLAGS flags) {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, D3D12_STATE_OBJECT_CONFIG{flags});
    }
    Self AllowAdditions() { return Flags(D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS); }
    Self Global(ID3D12RootSignature* root) { return Add(D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, root); }
    Self Local(ID3D12RootSignature* root) { return Add(D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, root); }
    Self ShaderConfig(UINT payloadSize = 32, UINT attributeSize = 8) {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG,
                   D3D12_RAYTRACING_SHADER_CONFIG{payloadSize, attributeSize});
    }
    Self PipelineConfig(UINT depth = 1) { return Add(D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, depth); }
    // The pipeline config goes in last, so a For that follows associates that one and not the
    // shader config.
    Self Configs(UINT depth = 1) { return ShaderConfig().PipelineConfig(depth); }

    Self Library(const std::vector<std::byte>& library, const std::vector<D3D12_EXPORT_DESC>& exports = {}) {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY,
                   D3D12_DXIL_LIBRARY_DESC{
                       {Keep(library)->data(), library.size()}, UINT(exports.size()), Keep(exports)->data()});
    }
    Self Collection(ID3D12StateObject* collection, const std::vector<D3D12_EXPORT_DESC>& exports = {}) {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_EXISTING_COLLECTION,
                   D3D12_EXISTING_COLLECTION_DESC{collection, UINT(exports.size()), Keep(exports)->data()});
    }

    // Procedural when it has an intersection shader.
    Self HitGroup(LPCWSTR name, LPCWSTR closestHit, LPCWSTR anyHit = nullptr, LPCWSTR intersection = nullptr) {
        const auto type = intersection ? D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE : D3D12_HIT_GROUP_TYPE_TRIANGLES;
        return Add(D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP,
                   D3D12_HIT_GROUP_DESC{name, type, anyHit, closestHit, intersection});
    }

    // Associates the subobject that was added last.
    Self For(const std::vector<LPCWSTR>& exports) {
        // The array of name pointers is copied, but the strings are not, so they must outlive the
        // description.
        auto* association =
            Keep(D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION{nullptr, UINT(exports.size()), Keep(exports)->data()});
        // Holds an index because m_subobjects may reallocate as it grows. It is taken before the
        // association itself is pushed, and at least one subobject must already be there, or the
        // subtraction wraps around.
        m_associations.emplace_back(association, m_subobjects.size() - 1);
        m_subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, association});
        return *this;
    }
    Self AssociateByName(LPCWSTR subobject, const std::vector<LPCWSTR>& exports) {
        return Add(D3D12_STATE_SUBOBJECT_TYPE_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION,
                   D3D12_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION{subobject, UINT(exports.size()), Keep(exports)->data()});
    }

    const D3D12_STATE_OBJECT_DESC* Get() {
        // Addresses are settled only now. Adding anything later can move the array, so call Get
        // again afterwards; repeated calls just set the pointers anew.
        for (const auto& [association, index] : m_associations)
            association->pSubobjectToAssociate = &m_subobjects[index];
        m_desc.NumSubobjects = m_subobjects.size();
        m_desc.pSubobjects = m_subobjects.data();
        return &m_desc;
    }

private:
    template <class T>
    T* Keep(const T& value) {
        // Each value has its own heap allocation, so its address holds while m_kept grows. The
        // shared_ptr<void> still destroys it as a T, and copies of the description share the kept
        // values, associations included.
        return static_cast<T*>(m_kept.emplace_back(std::make_shared<T>(value)).get());
    }

    D3D12_STATE_OBJECT_DESC m_desc;
    std::vector<D3D12_STATE_SUBOBJECT> m_subobjects;
    std::vector<std::pair<D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION*, size_t>> m_associations;
    std::vector<std::shared_ptr<void>> m_kept;
};
