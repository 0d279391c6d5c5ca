/*
 * Checks which command signatures can be created, how large their stride must be, and that
 * commands run through one set their own root arguments. The tests describe a command as a list of
 * arguments and pass it to CreateSignature, which yields null for a rejected one. They run on
 * every variant, except for the last suite, which runs on the JRL path alone and looks at how a
 * signature is chosen for a given number of commands.
 */
#include "d3d12/d3d12_fixture.h"

#include "d3d12/command_signature_jrl.h"
#include "support/shaders.h"

namespace {

using testing::ElementsAre;
using Argument = D3D12_INDIRECT_ARGUMENT_DESC;

constexpr Argument kDraw{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW}, kDrawIndexed{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED};
constexpr Argument kDispatch{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH},
    kIndices{D3D12_INDIRECT_ARGUMENT_TYPE_INDEX_BUFFER_VIEW};

constexpr Argument Vertices(UINT slot) {
    return {.Type = D3D12_INDIRECT_ARGUMENT_TYPE_VERTEX_BUFFER_VIEW, .VertexBuffer = {slot}};
}
// The offset and the count are in 32-bit values, not bytes.
constexpr Argument Constants(UINT parameter, UINT offset, UINT count) {
    return {.Type = D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT, .Constant = {parameter, offset, count}};
}
constexpr Argument UAV(UINT parameter) {
    return {.Type = D3D12_INDIRECT_ARGUMENT_TYPE_UNORDERED_ACCESS_VIEW, .UnorderedAccessView = {parameter}};
}

class CommandSignatureTest : public D3D12Test {
protected:
    // Rejection is an expected outcome, so this calls the device directly; the fixture's Create
    // would throw.
    AppRef<ID3D12CommandSignature> CreateSignature(UINT stride, std::vector<Argument> arguments,
                                                   ID3D12RootSignature* root = nullptr) {
        const D3D12_COMMAND_SIGNATURE_DESC desc{stride, static_cast<UINT>(arguments.size()), arguments.data()};
        AppRef<ID3D12CommandSignature> signature;
        const HRESULT result = Device()->CreateCommandSignature(&desc, root, IID_PPV_ARGS(signature.Put()));
        // Ties the two results together: an object must come with S_OK, and null must come with
        // E_INVALIDARG and no other error.
        EXPECT_EQ(result, signature ? S_OK : E_INVALIDARG);
        return signature;
    }
};
INSTANTIATE_D3D12_TEST_SUITE(CommandSignatureTest);

TEST_P(CommandSignatureTest, Validation) {
    // Parameter 0 holds four constants, 1 is a UAV and 2 holds one constant, so 3 is the first
    // index past the parameters.
    const auto root = CreateRootSignature(
        {RootConstants(0, 4), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootConstants(1, 1)}, {StaticSampler(0)});
    // The default stride of 256 is ample, so cases without one of their own test a different rule.
    // Constants(0, 1, 3), UAV(1) and a dispatch need 12 + 8 + 12 = 32 bytes, hence 28 fails.
    // Constants(0, 2, 3) ends at 5 in a parameter of 4. The offset 0x40000000 times 4 bytes wraps
    // to 0 in 32 bits, so a check done in bytes could miss it.
    const struct {
        bool valid;
        std::vector<Argument> arguments;
        bool withRoot = false;
        UINT stride = 256;
    } cases[] = {
        {true, {kDraw}, false, 16},
        {false, {kDraw}, false, 18},
        {false, {kDrawIndexed}, false, 16},
        {false, {kDraw}, true},
        {false, {}},
        {false, {kDraw, kDraw}},
        {false, {Vertices(0)}},
        {true, {Vertices(31), kIndices, kDrawIndexed}, false, 52},
        {false, {Vertices(32), kDraw}},
        {false, {Vertices(0), kDispatch}},
        {false, {kIndices, kDraw}},
        {false, {kIndices, kIndices, kDrawIndexed}},
        {true, {Constants(0, 1, 3), UAV(1), kDispatch}, true, 32},
        {false, {Constants(0, 1, 3), UAV(1), kDispatch}, true, 28},
        {false, {Constants(0, 0, 1), kDispatch}},
        {false, {UAV(1), Constants(0, 0, 1), kDispatch}, true},
        {false, {Constants(0, 0, 1), Constants(0, 1, 1), kDispatch}, true},
        {false, {Constants(0, 0, 0), kDispatch}, true},
        {false, {Constants(0, 2, 3), kDispatch}, true},
        {false, {Constants(0, 0x40000000, 1), kDispatch}, true},
        {false, {UAV(2), kDispatch}, true},
        {false, {UAV(3), kDispatch}, true}, // where the static samplers' table lies
    };
    // The pointer difference prints the index of the failing case.
    for (const auto& test : cases)
        EXPECT_EQ(bool(CreateSignature(test.stride, test.arguments, test.withRoot ? root.Get() : nullptr)), test.valid)
            << &test - cases;
}

// A stride must hold the arguments as Direct3D lays them out, and be a multiple of 4 bytes; anything more is padding.
TEST_P(CommandSignatureTest, TheStrideMustHoldEachArgumentAtItsDocumentedSize) {
    const auto root =
        CreateRootSignature({RootConstants(0, 4), RootView(D3D12_ROOT_PARAMETER_TYPE_CBV, 1),
                             RootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)});
    // The root view members of the argument's union each hold just a parameter index, so setting
    // ConstantBufferView serves the shader resource views as well.
    const auto rootView = [](D3D12_INDIRECT_ARGUMENT_TYPE type, UINT parameter) {
        return Argument{.Type = type, .ConstantBufferView = {parameter}};
    };
    const struct {
        std::vector<Argument> arguments;
        UINT size; // 16 for draws, 20 for indexed draws, 12 for dispatches and mesh dispatches, 104 for rays; 16 for
                   // each buffer view, 4 for each constant and 8 for each root view
    } layouts[] = {
        {{kDraw}, 16},
        {{kDrawIndexed}, 20},
        {{kDispatch}, 12},
        {{{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS}}, 104},
        {{{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH}}, 12},
        {{Vertices(0), kDraw}, 32},
        {{Vertices(2), Vertices(5), kDrawIndexed}, 52},
        {{kIndices, kDrawIndexed}, 36},
        {{Constants(0, 0, 1), kDispatch}, 16},
        {{Constants(0, 1, 3), kDraw}, 28},
        {{rootView(D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT_BUFFER_VIEW, 1), kDispatch}, 20},
        {{rootView(D3D12_INDIRECT_ARGUMENT_TYPE_SHADER_RESOURCE_VIEW, 2), kDrawIndexed}, 28},
        {{UAV(3), {D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH}}, 20},
        {{Constants(0, 2, 2), rootView(D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT_BUFFER_VIEW, 1),
          rootView(D3D12_INDIRECT_ARGUMENT_TYPE_SHADER_RESOURCE_VIEW, 2), UAV(3), kDispatch},
         44},
    };
    for (size_t layout = 0; layout < std::size(layouts); ++layout) {
        const auto& [arguments, size] = layouts[layout];
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        // A lone draw or dispatch is refused when it comes with a root signature, as Validation
        // checks. Longer layouts get one, even those that set only vertex or index buffers.
        ID3D12RootSignature* const withRoot = arguments.size() > 1 ? root.Get() : nullptr;
        // For a size of 16 the strides are 12, 14, 16, 18, 20 and 64. Of these, 18 is large enough
        // and fails only for not being a multiple of 4.
        for (const auto& [stride, valid] : {std::pair{size - 4, false},
                                            {size - 2, false},
                                            {size, true},
                                            {size + 2, false},
                                            {size + 4, true},
                                            {4 * size, true}}) {
            EXPECT_EQ(bool(CreateSignature(stride, arguments, withRoot)), valid) << "stride " << stride;
        }
    }
}

TEST_P(CommandSignatureTest, EachCommandSetsItsOwnRootArguments) {
    const auto root = CreateRootSignature({RootConstants(0, 1), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)});
    const auto pipeline = CreateComputePipeline(root.Get(), shaders::kFillCS);
    const auto out = CreateUAVBuffer(5 * sizeof(UINT));
    // Packing keeps the address directly behind the constant, at byte 4, for a total of 24 bytes.
    // Natural alignment would move it to byte 8 and no longer match the layout of the signature's
    // arguments.
    struct [[gnu::packed]] Command {
        UINT first;
        D3D12_GPU_VIRTUAL_ADDRESS out;
        UINT groups[3];
    };
    const D3D12_GPU_VIRTUAL_ADDRESS address = out->GetGPUVirtualAddress();
    // The second command writes 12 bytes further on, just behind the three values of the first, so
    // the two outputs meet without overlapping.
    const auto commands =
        CreateUploadBuffer(std::array{Command{10, address, {3, 1, 1}}, Command{20, address + 12, {2, 1, 1}}});
    const auto signature = CreateSignature(sizeof(Command), {Constants(0, 0, 1), UAV(1), kDispatch}, root.Get());

    List()->SetComputeRootSignature(root.Get());
    List()->SetPipelineState(pipeline.Get());
    // A value that must not show up in the output, since each command brings its own constant. The
    // UAV is not set on the list at all, so its address can come only from the commands.
    List()->SetComputeRoot32BitConstant(0, 99, 0);
    List()->ExecuteIndirect(signature.Get(), 2, commands.Get(), 0, nullptr, 0);
    // ReadBack submits the list and waits. Three groups starting from 10 and two from 20 fill the
    // five elements.
    EXPECT_THAT(ReadBack(out.Get()), ElementsAre(10, 11, 12, 20, 21));
}

// A suite of its own, so that the tests above are not repeated for it. The JRL variant is the only
// one used, because the test converts the interface to D3D12CommandSignatureJRL.
class JRLSignatureTest : public CommandSignatureTest {};
INSTANTIATE_TEST_SUITE_P(, JRLSignatureTest, testing::Values(D3D12Variant{.jrl = true}));

TEST_P(JRLSignatureTest, BatchesManyCommandsAndAllThatSetAnIndexBuffer) {
    const auto draws = CreateSignature(32, {Vertices(3), kDraw}),
               indexed = CreateSignature(36, {kIndices, kDrawIndexed});
    // Turns a selection into a word, so that a failed comparison shows which kind was chosen.
    const auto select = [](const AppRef<ID3D12CommandSignature>& signature, bool mesh, UINT count, bool preferDirect) {
        const auto selection =
            D3D12CommandSignatureJRL::FromInterface(signature.Get())->GetJRLSignature(mesh, count, preferDirect, 1);
        return !selection.signature ? "none" : selection.usesIndirectCommandBuffer ? "batched" : "direct";
    };
    // The switch lies between 24 and 25 commands, and preferring direct holds it back at 25. A
    // signature that sets an index buffer is batched even for one command with that preference,
    // and has no selection for mesh.
    EXPECT_STREQ(select(draws, false, 24, false), "direct");
    EXPECT_STREQ(select(draws, false, 25, false), "batched");
    EXPECT_STREQ(select(draws, true, 25, false), "batched");
    EXPECT_STREQ(select(draws, false, 25, true), "direct");
    EXPECT_STREQ(select(indexed, false, 1, true), "batched");
    EXPECT_STREQ(select(indexed, true, 1, false), "none");
}

} // namespace
