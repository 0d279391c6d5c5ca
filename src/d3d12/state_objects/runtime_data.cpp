/*
 * Decodes the subobject records in a DXIL library's runtime data part. The payload is first split
 * into its sections, because the words of a record are offsets into the string, index and raw byte
 * sections. A reader consumes words from the front of a span and remembers the first bounds error
 * in one flag, so decoding needs no error returns: bad reads yield zeros, the loops stop, and the
 * whole result is dropped at the end.
 */
#include "d3d12/state_objects/runtime_data.h"

#include "boundary/arithmetic.h"
#include "converter/container.h"

#include <cstring>

namespace {

using Bytes = std::span<const std::byte>;

constexpr uint32_t kVersion = 0x10;
// In place of a string offset or a row index this means an empty string or list, which is no
// error.
constexpr uint32_t kNoReference = 0xFFFFFFFF;
// 64 bits wide, so that a row index times the word size cannot wrap: 0x40000000 * 4 stays
// 0x100000000 instead of becoming 0.
constexpr uint64_t kWordSize = sizeof(uint32_t);

enum class SectionType : uint32_t { Strings = 1, IndexArrays = 2, RawBytes = 5, Subobjects = 6 };

// What lies out of bounds reads as zero or empty, and makes the whole malformed.
class RuntimeDataReader {
public:
    std::optional<std::vector<RuntimeSubobject>> Read(Bytes data) {
        FindSections(data);
        std::vector<RuntimeSubobject> subobjects;
        // A library without this section gives an empty list, not a failure.
        if (!m_subobjects.empty()) {
            Bytes table = m_subobjects;
            const uint32_t count = TakeWord(table), stride = TakeWord(table);
            // A huge count costs nothing: the first record beyond the table raises the flag and
            // ends the loop. A stride of 0 does the same, since not even the kind can be read from
            // an empty record.
            for (uint64_t index = 0; index < count && !m_malformed; ++index)
                subobjects.push_back(ReadSubobject(Slice(table, index * stride, stride)));
        }
        return m_malformed ? std::nullopt : std::optional(std::move(subobjects));
    }

private:
    Bytes Slice(Bytes bytes, uint64_t offset, uint64_t size) {
        if (FitsWithin(offset, size, bytes.size()))
            return bytes.subspan(offset, size);
        m_malformed = true;
        return {};
    }

    // The size wraps when the offset lies past the end, so this relies on FitsWithin judging the
    // offset by itself: for 8 bytes and offset 12 the size is 2^64 - 4, and a plain sum would wrap
    // back to 8.
    Bytes From(Bytes bytes, uint64_t offset) { return Slice(bytes, offset, bytes.size() - offset); }

    uint32_t TakeWord(Bytes& bytes) {
        uint32_t word = 0;
        // Copied rather than dereferenced, as the payload need not be aligned.
        if (const Bytes image = Slice(bytes, 0, kWordSize); !image.empty())
            std::memcpy(&word, image.data(), kWordSize);
        bytes = From(bytes, kWordSize);
        return word;
    }

    std::string_view TakeString(Bytes& bytes) {
        const uint32_t offset = TakeWord(bytes);
        if (offset == kNoReference)
            return {};
        const Bytes rest = From(m_strings, offset);
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
        const size_t length = text.find('\0');
        // The terminator must lie within the section. This also catches an offset equal to the
        // section's size, which From accepts as an empty rest.
        m_malformed |= length == text.npos;
        return text.substr(0, length);
    }

    std::vector<std::string_view> TakeStrings(Bytes& bytes) {
        const uint32_t rowIndex = TakeWord(bytes);
        if (rowIndex == kNoReference)
            return {};
        // The index counts words, so row 3 starts at byte 12. A row is its length followed by that
        // many string offsets.
        Bytes row = From(m_indexArrays, rowIndex * kWordSize);
        std::vector<std::string_view> strings;
        for (uint32_t count = TakeWord(row); count > 0 && !m_malformed; --count)
            strings.push_back(TakeString(row));
        return strings;
    }

    void FindSections(Bytes data) {
        Bytes header = data;
        if (TakeWord(header) != kVersion)
            m_malformed = true;
        for (uint32_t count = TakeWord(header); count > 0 && !m_malformed; --count) {
            // Section offsets count from the start of the payload, which is why the header is
            // consumed through a copy.
            Bytes section = From(data, TakeWord(header));
            const SectionType type{TakeWord(section)};
            const uint32_t size = TakeWord(section);
            const Bytes contents = Slice(section, 0, size);
            // Sections of other types are skipped, though their bounds still count. Of two with
            // the same type the later one stays.
            switch (type) {
            case SectionType::Strings: m_strings = contents; break;
            case SectionType::IndexArrays: m_indexArrays = contents; break;
            case SectionType::RawBytes: m_rawBytes = contents; break;
            case SectionType::Subobjects: m_subobjects = contents; break;
            }
        }
    }

    // The members of a braced list are evaluated in order, which is that of the record's words.
    RuntimeSubobject ReadSubobject(Bytes record) {
        const uint32_t kind = TakeWord(record);
        const std::string_view name = TakeString(record);
        switch (kind) {
        case D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE:
        case D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE: {
            const uint32_t offset = TakeWord(record), size = TakeWord(record);
            return {name, RuntimeSubobject::RootSignature{kind == D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE,
                                                          Slice(m_rawBytes, offset, size)}};
        }
        case D3D12_STATE_SUBOBJECT_TYPE_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION:
            return {name, RuntimeSubobject::Association{TakeString(record), TakeStrings(record)}};
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG:
            return {name, D3D12_RAYTRACING_SHADER_CONFIG{TakeWord(record), TakeWord(record)}};
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG:
            // The older form has no flags; they are zero here, so that readers deal with one
            // config type.
            return {name, D3D12_RAYTRACING_PIPELINE_CONFIG1{TakeWord(record)}};
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG1:
            return {name, D3D12_RAYTRACING_PIPELINE_CONFIG1{TakeWord(record),
                                                            D3D12_RAYTRACING_PIPELINE_FLAGS(TakeWord(record))}};
        case D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP:
            return {name, RuntimeSubobject::HitGroup{TakeWord(record), TakeString(record), TakeString(record),
                                                     TakeString(record)}};
        default: return {name};
        }
    }

    Bytes m_strings, m_indexArrays, m_rawBytes, m_subobjects;
    bool m_malformed = false;
};

} // namespace

std::optional<std::vector<RuntimeSubobject>> ReadRuntimeSubobjects(std::span<const std::byte> library) {
    const DXILContainer container(library.data(), library.size());
    const DXILPart* part = DXCompiler::GetDxilPartByType(container, kDXILPartRuntimeData);
    return part ? RuntimeDataReader().Read(part->payload) : std::nullopt;
}
