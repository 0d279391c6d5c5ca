#pragma once

// Calls NvAPI as a program does: each function by its id through nvapi_QueryInterface, in the Windows convention.

#include "boundary/ref.h"
#include "host/host.h"
#include "support/gpu_fixture.h"
#include "support/process.h"
#include "vendor/nvapi/interface_table.h"
#include "vendor/nvapi/nvapi.h"

#include <d3d11.h>
#include <d3d12.h>
#include <gmock/gmock.h>

#include <array>
#include <cstring>

extern "C" void* WINAPI nvapi_QueryInterface(uint32_t id);

template <class Signature>
struct WindowsFunction;
template <class... Args>
struct WindowsFunction<NvAPI_Status(Args...)> {
    using Pointer = NvAPI_Status(WINAPI*)(Args...);
};

inline uint32_t PublishedID(std::string_view name) {
    const auto& table = nvapi::nvapi_interface_table;
    const auto* row = std::ranges::find(table, name, &nvapi::InterfaceRow::name);
    EXPECT_NE(row, std::end(table)) << name;
    return row != std::end(table) ? row->id : 0;
}

// The function of that name, with the signature that the test gives it:
//     NvAPI<NvAPI_Status(uint32_t*)>("NvAPI_DISP_GetGDIPrimaryDisplayId")(&id)
template <class Signature>
auto NvAPI(std::string_view name) {
    auto* function =
        reinterpret_cast<typename WindowsFunction<Signature>::Pointer>(nvapi_QueryInterface(PublishedID(name)));
    EXPECT_TRUE(function) << name;
    return function;
}

// Bytes that no answer writes, to tell the written ones apart.
inline constexpr std::byte kUntouched{0xCD};

template <size_t kSize>
std::array<std::byte, kSize> Untouched() {
    std::array<std::byte, kSize> bytes;
    bytes.fill(kUntouched);
    return bytes;
}

template <class T>
void Put(std::span<std::byte> bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class T>
T Get(std::span<const std::byte> bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A structure of the given size that begins with its version word, the rest untouched.
template <size_t kSize>
std::array<std::byte, kSize> Versioned(uint32_t version) {
    auto bytes = Untouched<kSize>();
    Put(bytes, 0, version);
    return bytes;
}

// The offsets at which the bytes differ from kUntouched.
inline std::vector<size_t> ChangedBytes(std::span<const std::byte> bytes, size_t from = 0) {
    std::vector<size_t> changed;
    for (size_t offset = from; offset < bytes.size(); ++offset) {
        if (bytes[offset] != kUntouched)
            changed.push_back(offset);
    }
    return changed;
}

class NvAPIFixture : public GpuFixture {
protected:
    // The host may be arranged until then.
    void Initialize() {
        Host::Install();
        ASSERT_EQ(NvAPI<NvAPI_Status()>("NvAPI_Initialize")(), NVAPI_OK);
    }

    // A device of each kind, and a queue of the Direct3D 12 one.
    void CreateDevices() {
        ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(d3d12.Put())), S_OK);
        const D3D12_COMMAND_QUEUE_DESC desc{.Type = D3D12_COMMAND_LIST_TYPE_DIRECT};
        ASSERT_EQ(d3d12->CreateCommandQueue(&desc, IID_PPV_ARGS(queue.Put())), S_OK);
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    d3d11.Put(), nullptr, nullptr),
                  S_OK);
    }

    Host& host = Host::Instance();
    AppRef<ID3D12Device> d3d12;
    AppRef<ID3D12CommandQueue> queue;
    AppRef<ID3D11Device> d3d11;
};
