/*
 * Gives the listed classes their GUIDs at compile time. Two lists pair a class name with the 32
 * digits of its identifier, and one macro, run over both, forward-declares the class and attaches
 * the GUID that GUIDFromText reads from the digits. An AsInterface method, such as D3D12Blob's,
 * recognises its class by that GUID. The digits are grouped with underscores because the same
 * token becomes a string here and part of a symbol name where the exported list is expanded;
 * hyphens would split it into several tokens.
 */
#pragma once

// The identifiers by which the library finds its own classes behind interface pointers: `__uuidof(D3D12Fence)`.

#include <windows.h>

// The GUID that 32 hexadecimal digits spell, whatever stands between them.
consteval GUID GUIDFromText(const char* text) {
    // Takes the next so many digits as one number, at most 8 for 32 bits. It holds text by
    // reference, so each call goes on where the last one stopped.
    const auto read = [&text](int digits) {
        uint32_t value = 0;
        // The pointer moves on after a separator too, but only a digit lowers the count, so
        // separators may stand anywhere.
        for (; digits > 0; ++text) {
            if (*text == '_' || *text == '-')
                continue;
            // Digits sort before letters in ASCII, so one comparison tells them apart. Setting the
            // bit by which the cases differ makes D into d, which gives 13; 6 followed by d gives
            // 6 * 16 + 13 = 109. Any other character would be taken for a digit without complaint.
            value = value << 4 | (*text <= '9' ? *text - '0' : (*text | ('a' - 'A')) - 'a' + 10);
            --digits;
        }
        return value;
    };
    // Braces evaluate their elements from left to right, which the shared position relies on. For
    // VLMUnknown the fields become 0x6ddd0b82, 0x550f and 0x487e, and the loop below fills Data4
    // with 0x94, 0xfe, 0x44 and so on, in the order of the text.
    GUID guid{read(8), static_cast<uint16_t>(read(4)), static_cast<uint16_t>(read(4)), {}};
    for (uint8_t& byte : guid.Data4)
        byte = static_cast<uint8_t>(read(2));
    return guid;
}

// clang-format off
// These are also exported, each as __GUID_<value>.
#define VLM_EXPORTED_CLASS_IDS(X) \
    X(VLMUnknown, 6ddd0b82_550f_487e_94fe_4473fe0ca95d) \
    X(D3D11DeviceChild, 4331b78e_025a_4776_81d5_c3c979a20eb5) \
    X(D3D12DeviceChild, 6b8288d6_9b4c_43fe_b425_85dff3a0275d) \
    X(VLMResource, e36eaaa3_99d6_4786_acca_84a6682ba70d) \
    X(D3D12Resource, 5d4752c6_a7f1_4a9f_b3fb_817bd114d38d) \
    X(D3D12Buffer, c33e341a_1fd8_4680_9b9a_738cb0303cdf) \
    X(D3D12Texture, 53bc9887_0baf_49b5_b5d8_8b7b8bc8aefe) \
    X(D3D12AccelerationStructure, 942e5c1a_3297_4d7c_a8cc_94e114c816a2) \
    X(D3D12Heap, 5e67592b_be79_40cc_8ad9_05b1cfacf40d) \
    X(VLMHeap, d01814c2_56b7_416b_975a_478bc610e584) \
    X(D3D12Fence, 63f80365_bbe5_42f4_bb85_b255cdbc4fa4) \
    X(D3D12CommandQueue, e188335c_cb2e_4d3d_93db_dee597d9ffa6) \
    X(D3D12CommandList, 4a358c73_d165_46e3_bfc4_32e02ee11a44) \
    X(D3D12GraphicsCommandList, 96878c49_f9cd_481d_a487_04ea64a393d1) \
    X(D3D12CommandBundle, cc196b0a_d163_431f_8254_8cbb35632a5b) \
    X(D3D12RootSignature, de25c97d_c118_4be6_ba66_1246e06ff9fe) \
    X(D3D12Device, 8de153f1_2fad_4a68_9324_6050096e6870) \
    X(D3D11Device, 93ee018e_604d_4ed8_b28d_2b724d148d9a) \
    X(DXGIDevice, bcbfe59a_b00d_466c_b19c_3744f87d42d9) \
    X(D3D11DeviceContext, c59b70d7_aca7_4a60_95b2_2124f3991702) \
    X(VLMUAVOverlapControl, 74c054a4_236d_47a0_9c81_c7a9658c6db0) \
    X(VLMDepthBoundsTestControl, 67c21cda_4f9b_461c_9c3f_e1972d6f4024) \
    X(D3D11Texture1D, 86b9ecc2_73b3_40a5_9c01_e9b0f1ce3edb) \
    X(D3D11Texture2D, 2c33b2c3_5c5f_4806_a127_3983247ba284) \
    X(D3D11Texture3D, 908c2615_f1d0_442b_8e18_a75b6c3cf87e) \
    X(D3D11Buffer, 560b1944_4244_4be7_9322_4ae9dec6ac94) \
    X(D3D11RenderTargetView, b2e1173c_9def_4c83_8a78_461c905a0ce7) \
    X(D3D11DepthStencilView, 963285ba_5845_4cde_8a65_4fc78fbff474) \
    X(D3D11UnorderedAccessView, 1c8c84ae_3c5f_4035_a059_33a3f92b6cbc) \
    X(D3D11Shader, c1b2c384_e93a_4cc3_8be0_52362dbeb1c1) \
    X(D3D11BlendState, f252e48a_272b_4519_b3f3_38fcc1ffa214) \
    X(D3D11RasterizerState, 122a2fa8_12ef_44ca_9b96_65d5d156897e) \
    X(D3D11Query, cef7bfe2_022e_4418_9db1_1bcc00656517) \
    X(D3D11Fence, bc20cd63_d1d0_4715_bccf_6eeb19a0dc0d) \
    X(DXGIFactory, 9f6acd48_6a2a_4f50_a199_b4ae3627d1f1) \
    X(DXGIAdapter, 2bc036f0_44a4_4513_a7e6_6601c6777fac) \
    X(DXGIOutput, 0c0d70fc_8008_48c6_8723_4a8d019a1d60) \
    X(DXGISwapChain, 284257c8_1401_4a31_b5ad_06245f564120) \
    X(IDXCoreAdapter, f0db4c7f_fe5a_42a2_bd62_f2a6cf6fc83e)

// The export code expands only the list above, so these get no __GUID_ symbol. Moving an entry
// between the lists keeps its identifier but adds or removes that symbol, and changing a value in
// the list above renames it.
#define VLM_INTERNAL_CLASS_IDS(X) \
    X(D3D11ClassLinkage, a1199cc3_ef93_48e1_bfbf_49894e7d2856) \
    X(D3D11CommandList, 49cc3353_7bc4_4ef3_bc6b_79d535a2158c) \
    X(D3D11DeferredDeviceContext, e38712ce_33fe_495d_94e5_04dbe3bf9169) \
    X(D3D11DepthStencilState, 71ecdf09_3743_4097_a1a8_97db8eda66e7) \
    X(D3D11InputLayout, 3a0813a7_c7e3_427f_864b_e95bcd2c6456) \
    X(D3D11Resource, 2c0a082b_6e35_4ced_b48a_b22e6a09c3dd) \
    X(D3D11SamplerState, c280f81f_75d9_448d_82da_6c595167b85f) \
    X(D3D11ShaderResourceView, 6075f2ad_d43e_41ca_883c_991e9e48b474) \
    X(D3D11View, b6eb6517_7ecc_4fc8_80f6_bbe0a7a1c991) \
    X(D3D12CommandAllocator, 3ba15480_14ac_46b3_b48f_7905d14daa57) \
    X(D3D12CommandSignature, a84620ad_e845_47c7_b78b_1f7085aca856) \
    X(D3D12CommandSignatureJRL, d76d1ce7_f368_4b27_a478_e38e0c094115) \
    X(D3D12DescriptorHeap, 7b113bfc_2d83_4be5_bf16_6a7f1ae78bf4) \
    X(D3D12DeviceFactory, eab1384f_0266_400c_955e_e1035cf60967) \
    X(D3D12GraphicsCommandListJRL, 52c6f0d9_8e1b_4a73_9b05_d4e7a1c83f26) \
    X(D3D12GraphicsCommandListZRL, 0e94b7a5_63d2_4c18_a7f9_2b58c1d06e4b) \
    X(D3D12PipelineLibrary, 2be706b2_91f4_4d95_b7f6_c2cb42ac0a55) \
    X(D3D12PipelineState, 67375e7c_a4b3_4f33_8357_d76928ef565c) \
    X(D3D12QueryHeap, fa5f7730_ebc5_449e_85c4_790c92372cc8) \
    X(D3D12QueryHeapJRL, 60fa0011_4428_4f8b_bb21_611090a88221) \
    X(D3D12RootSignatureDeserializer, 67c3d43f_e112_469e_bf79_54da0381f167) \
    X(D3D12SDKConfiguration1, af3c8a33_2504_49e2_9a07_c5ecdd045e82) \
    X(D3D12StateObject, 0e5c7a41_8b2d_4f63_a1c9_57d3e90b6f28) \
    X(D3D12StateObjectProperties, 94b7f1d2_63ae_4c05_8e7b_2fa1c85d30e6) \
    X(D3D12ExecutableBaseStateObject, 3c8e51a7_0f4b_4d29_b6e3_91a2d7c45f08) \
    X(D3D12ExecutableBaseStateObjectProperties, d4a06f93_7e21_48bc_a5d8_2c6f1e9b3a74) \
    X(D3D12WorkGraphProperties, 81f2c5e6_4b9d_4a37_9c10_e7d3a8b25f61) \
    X(D3D12VersionedRootSignatureDeserializer, 5dbc6d98_2430_4ad1_af2b_73c778193663) \
    X(DXGIPresentSource, 7b1d52e4_3c96_4f0a_9d27_61e80b5ac493) \
    X(D3D12Blob, bd4f4df1_8354_4720_bf1c_6a0e52d7c943)
// clang-format on

#define VLM_DECLARE_CLASS_ID(Class, value)                                                                             \
    class Class;                                                                                                       \
    VLM_DECLARE_UUID(Class, GUIDFromText(#value))

// A forward declaration is enough for __uuidof, so code can name an identifier without including
// the header of its class. The classes are declared at global scope, and a definition inside a
// namespace would be a different class without the identifier.
VLM_EXPORTED_CLASS_IDS(VLM_DECLARE_CLASS_ID)
VLM_INTERNAL_CLASS_IDS(VLM_DECLARE_CLASS_ID)

// Not the identifier that Windows publishes for the interface, which is that of ID3D11Multithread.
DEFINE_GUID(IID_ID3D10Multithread, 0x03af3cb4, 0xf8ff, 0xe677, 0x80, 0xea, 0x33, 0xee, 0x09, 0x66, 0x78, 0x66);
