// Every record that a stream can hold has the function that carries it out: the encode table of the direct path and
// the replay table of the JRL layer.

#include "../d3d11/d3d11_fixture.h"

#include "Submodules/JRL/runtime/jrl_command_replayer.h"
#include "encoding/encode_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A record of a bundle, of raytracing or of a work graph enters its decoder in the very call that writes it, so those
// slots are full whenever a stream holds such a record; the tests that replay them show that. Every other slot is full
// once a Direct3D 11 device exists.
constexpr auto kEnteredByTheirWriter = std::to_array<std::pair<VLMCommandType, VLMCommandType>>({
    {VLMCommandType::SetPipelineStateRaytracingStateObject, VLMCommandType::CopyRaytracingAccelerationStructure},
    {VLMCommandType::DispatchRays, VLMCommandType::DispatchRays},
    {VLMCommandType::DispatchRaysExecuteIndirect, VLMCommandType::BundledDispatchMesh},
});

bool EnteredByItsWriter(size_t slot) {
    return std::ranges::any_of(kEnteredByTheirWriter, [slot](auto range) {
        return size_t(range.first) <= slot && slot <= size_t(range.second);
    });
}

class RecordTables : public D3D11Fixture {};

TEST_F(RecordTables, EveryEncodeSlotHasItsDecoder) {
    ASSERT_TRUE(Device());
    for (size_t slot = 0; slot < kCommandTypeCount; ++slot) {
        if (!EnteredByItsWriter(slot)) {
            EXPECT_TRUE(HasDecoder(VLMCommandType(slot))) << "slot " << slot;
        }
    }
}

TEST(ReplayTable, EveryOpcodeHasItsHandler) {
    for (size_t opcode = 0; opcode < jrl::ReplayCommandFuncMap.size(); ++opcode)
        EXPECT_TRUE(jrl::ReplayCommandFuncMap[opcode]) << "opcode " << opcode;
}

} // namespace
