#pragma once

// Which function decodes which record.
//
// A layer above enters the decoders of its own records before it writes one, from a place that is certain to run, such
// as the constructor of the class that records:
//
//     void EncodeBundledDispatch(D3D12GraphicsCommandList&, const D3D12::BundledDispatchCommand&);
//     EnterDecoders<EncodeBundledDispatch, EncodeBundledClearState>();
//
// A static initialiser would not do: a linker leaves out the members of an archive that nothing calls.

#include "encoding/command_header.h"

#include <array>

class VLMCommandEncoder;

using EncodeFunction = void (*)(void* target, const CommandHeader& record);

// A slot that nobody has entered logs an error.
extern constinit std::array<EncodeFunction, kCommandTypeCount> EncodeCommandMap;

// Whether a decoder has been entered for records of this type.
bool HasDecoder(VLMCommandType type);

// `target` must have the very type that the record's decoder takes, or be the VLMCommandEncoder that is one.
template <class Target>
void EncodeCommand(Target& target, const CommandHeader& record) {
    EncodeCommandMap[size_t(record.Type())](&target, record);
}

template <auto Decoder>
struct EncodeTableEntry;

template <class Target, class Command, void (*Decoder)(Target&, const Command&)>
struct EncodeTableEntry<Decoder> {
    static constexpr size_t kSlot = size_t(Command::kType);

    static void Call(void* target, const CommandHeader& record) {
        using Passed = std::conditional_t<std::is_base_of_v<VLMCommandEncoder, Target>, VLMCommandEncoder, Target>;
        Decoder(static_cast<Target&>(*static_cast<Passed*>(target)), static_cast<const Command&>(record));
    }
};

// Any thread may call this, as often as it likes.
template <auto... Decoders>
void EnterDecoders() {
    [[maybe_unused]] static const bool entered =
        ((EncodeCommandMap[EncodeTableEntry<Decoders>::kSlot] = EncodeTableEntry<Decoders>::Call), ..., true);
}
