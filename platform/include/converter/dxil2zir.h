#pragma once

// Questions about bytecode that need no conversion, and root signatures in their serialized form.
// Everything here may be called from any thread, and reads nothing outside the bytes it is given.

#include "converter/ab_layout.h"
#include "converter/container.h"
#include "converter/error.h"

#include <memory>
#include <optional>
#include <set>

struct D3D12_VERSIONED_ROOT_SIGNATURE_DESC;
struct NodeShaderDescriptor;
struct NodeShaderDescriptorOverrides;

void IRVersionedRootSignatureDescriptorRelease(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC*);

struct IRRootSignatureDescriptorDeleter {
    void operator()(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc) const {
        IRVersionedRootSignatureDescriptorRelease(desc);
    }
};

// A description together with the arrays it points to.
using IRRootSignatureDescriptor =
    std::unique_ptr<const D3D12_VERSIONED_ROOT_SIGNATURE_DESC, IRRootSignatureDescriptorDeleter>;

// Takes a container with a root signature, or the bare part. The description is of version 1.1 whatever the blob's
// version is, or null.
IRRootSignatureDescriptor IRVersionedRootSignatureDescriptorCreateFromBlob(const void* blob, size_t size,
                                                                           std::unique_ptr<IRError>* = nullptr);

struct IRDeserializedRootSignature {
    IRRootSignatureDescriptor version1_0, version1_1;
    uint32_t serializedVersion; // D3D_ROOT_SIGNATURE_VERSION
};

struct DXILEntryPoint {
    std::string name;
    DXILShaderKind kind;

    auto operator<=>(const DXILEntryPoint&) const = default;
};

// What a ray-tracing shader makes use of. The bits are the converter's own.
using RTInfoFromShaders = uint64_t;

struct DXIL2ZIRCompilerSettings {
    std::string targetTriple = "zir64-orvelle-halvex15.0.0";
    uint32_t minimumGPUFamily = 1006;
    bool listsNodes = false;
    const NodeShaderDescriptorOverrides* nodeOverrides = nullptr;
};

class DXIL2ZIR {
public:
    // Borrows the bytes.
    DXIL2ZIR(const ShaderBytecode& dxil, DXIL2ZIRCompilerSettings settings)
        : m_container(dxil.data, dxil.size), m_settings(std::move(settings)) {}

    std::set<DXILEntryPoint> getEntryPoints() const;

    // 0 when the export was found and `info` filled, otherwise an IRErrorCode.
    uint32_t gatherInfoRTShaders(const ABLayout* global, const ABLayout* local, const char* exportName,
                                 RTInfoFromShaders* info) const;

    static bool
    getNodeShaderDescriptorsForLibraries(std::span<const DXIL2ZIR> libraries,
                                         std::vector<std::shared_ptr<NodeShaderDescriptor>>& nodes,
                                         std::vector<std::vector<std::shared_ptr<NodeShaderDescriptor>>>& perLibrary);

    // Takes version 1.0 or 1.1. The layout is empty when an error is reported.
    static ABLayout createABLayoutFromRootSignatureDesc(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC*,
                                                        std::unique_ptr<IRError>* error);

    // A container that holds the description, or nothing when the description cannot be serialized.
    static std::vector<std::byte> serializeRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC*);

    // The root-signature part of a container, or the bytes as they are when they are no container.
    // Empty for a container without one.
    static std::span<const std::byte> extractRootSignatureFromDXILContainer(const void* data, size_t size);

    // Takes what extractRootSignatureFromDXILContainer gave.
    static std::optional<IRDeserializedRootSignature> deserializeRootSignature(std::span<const std::byte>);

private:
    DXILContainer m_container;
    DXIL2ZIRCompilerSettings m_settings;
};
