#pragma once

// A checked and compiled description of the commands in an indirect argument buffer. Read-only once built.
//
// A setup pass on the GPU converts each of the application's commands: into the platform's indirect arguments followed
// by the command's argument-buffer snapshots, or into a command of an indirect command buffer and the snapshots alone.

#include "Submodules/JRL/common/jrl_error.h"
#include "Submodules/JRL/runtime/jrl_commands.h"
#include "Submodules/JRL/runtime/jrl_context.h"

namespace jrl {

// One argument. Each type reads only the fields that its descriptor has.
struct JRLExecuteIndirectArgumentDesc {
    JRLExecuteIndirectArgumentType type = JRLExecuteIndirectArgumentType::Unknown;
    uint32_t identifier = 0;
    uint32_t slot = JRLMaxBufferBindingCount; // of a conversion function's parameters, where there is one
    JRLBindPoints bindPoints;
    uint32_t offsetIn32BitsWords = 0, sizeIn32BitsWords = 0;
    JRLExecuteIndirectFunctionType userConversionFunctionType = JRLExecuteIndirectFunctionType::None;
    ZRL4LibraryFunctionDescriptor userConversionFunction;
    uint32_t userArgumentsSizeInBytes = 0;

    bool HasConversion() const { return userConversionFunctionType != JRLExecuteIndirectFunctionType::None; }
};

class JRLExecuteIndirectSignature {
public:
    // Beyond the first two, the type of the argument that was refused.
    enum class ErrorCode : uint32_t {
        Stride,
        CommandPlacement,
        DrawMesh,
        IndexBuffer = 5,
        Buffer,
        InlineConstants,
        PipelineState,
        ArgumentBufferSnapshot,
        ArgumentBufferUpdate,
        ArgumentBufferBinding,
        SetupPipeline,
    };
    using Error = JRLError<ErrorCode>;
    using SlotMasks = std::array<uint32_t, kBindPointCount>;

    JRLExecuteIndirectSignature(JRLContext&, uint32_t stride, std::span<const JRLExecuteIndirectArgumentDesc>,
                                JRLExecuteIndirectExecutionMode, Error* = nullptr);
    ~JRLExecuteIndirectSignature();

    bool IsValid() const { return m_valid; }

    // Whether the application's commands are already what the platform's indirect draws and dispatches read.
    bool IsBareCommand() const { return m_bare; }
    bool UsesIndirectCommandBuffer() const { return m_mode == JRLExecuteIndirectExecutionMode::IndirectCommandBuffer; }

    JRLExecuteIndirectArgumentType Command() const { return m_command; }
    JRLEncoderType EncoderType() const { return EncoderTypeOf(m_command); }
    static JRLEncoderType EncoderTypeOf(JRLExecuteIndirectArgumentType command) {
        return command >= JRLExecuteIndirectArgumentType::Dispatch ? JRLEncoderType::Compute : JRLEncoderType::Render;
    }
    ZRLIndirectCommandType CommandType() const;

    // The stages of the command.
    JRLBindPoints BindPoints() const;

    uint32_t Stride() const { return m_stride; }
    uint32_t ConvertedStride() const;
    uint32_t ThreadsPerCommand() const { return m_threadsPerCommand; }
    const ExecuteIndirectPipeline& SetupPipeline() const { return m_pipeline; }
    std::span<const jrl_library::ExecuteIndirectArgumentDesc> Descriptors() const { return m_descriptors; }

    // Where an argument lies in one of the application's commands.
    uint32_t GetInlineConstantsOffset(uint32_t argument) const { return m_inputOffsets[argument]; }

    // The buffer slots that the arguments claim, and those that they bind for each command.
    const SlotMasks& UsedSlots() const { return m_usedSlots; }
    const SlotMasks& BoundSlots() const { return m_boundSlots; }

private:
    class Builder;

    JRLContext& m_context;
    JRLExecuteIndirectExecutionMode m_mode;
    uint32_t m_stride;
    bool m_valid = false, m_bare = false;
    JRLExecuteIndirectArgumentType m_command{};
    uint32_t m_outputWords = 0;
    uint32_t m_threadsPerCommand = 1;
    SlotMasks m_usedSlots{}, m_boundSlots{};
    std::vector<jrl_library::ExecuteIndirectArgumentDesc> m_descriptors;
    std::vector<uint32_t> m_inputOffsets;
    ExecuteIndirectPipeline m_pipeline;
};

} // namespace jrl
