// Pipeline-library blobs, which programs keep on disk between runs.
//
// An input is what follows the version record in a blob. The record is the running build's, as it is in every blob
// that one build of the library reads back; a record of another build empties the library before anything is read.
// So a saved input means the same to every build.

#include "fuzz_support.h"

#include "support/shaders.h"

#include <vector>

namespace {

AppRef<ID3D12PipelineLibrary1> LibraryOf(const void* blob, size_t size) {
    AppRef<ID3D12PipelineLibrary1> library;
    fuzz::Device()->CreatePipelineLibrary(blob, size, IID_PPV_ARGS(library.Put()));
    return library;
}

std::vector<std::byte> Serialized(ID3D12PipelineLibrary1* library) {
    std::vector<std::byte> blob(library->GetSerializedSize());
    if (FAILED(library->Serialize(blob.data(), blob.size())))
        __builtin_trap();
    return blob;
}

// The running build's, which an empty library's blob holds before its count.
const std::vector<std::byte>& VersionRecord() {
    static const std::vector<std::byte> record = [] {
        std::vector<std::byte> blob = Serialized(LibraryOf(nullptr, 0).Get());
        blob.resize(blob.size() - sizeof(uint32_t));
        return blob;
    }();
    return record;
}

std::vector<std::byte> BlobOf(fuzz::Bytes input) {
    std::vector<std::byte> blob = VersionRecord();
    blob.insert(blob.end(), input.begin(), input.end());
    return blob;
}

// Libraries of none, one and two pipelines, one of which is the pipeline that each run loads.
void WriteSeeds(const std::filesystem::path& directory) {
    const AppRef<ID3D12PipelineLibrary1> library = LibraryOf(nullptr, 0);
    const auto write = [&](const char* name) {
        const std::vector<std::byte> blob = Serialized(library.Get());
        fuzz::WriteFile(directory / name, fuzz::Bytes(blob).subspan(VersionRecord().size()));
    };
    write("empty");

    const D3D12_COMPUTE_PIPELINE_STATE_DESC compute{.pRootSignature = fuzz::RootSignature(), .CS = shaders::kFillCS};
    AppRef<ID3D12PipelineState> fill;
    fuzz::Device()->CreateComputePipelineState(&compute, IID_PPV_ARGS(fill.Put()));
    library->StorePipeline(u"fill", fill.Get());
    write("one");

    const D3D12_COMPUTE_PIPELINE_STATE_DESC other{.pRootSignature = fuzz::RootSignature(), .CS = shaders::kEmptyCS};
    AppRef<ID3D12PipelineState> empty;
    fuzz::Device()->CreateComputePipelineState(&other, IID_PPV_ARGS(empty.Put()));
    library->StorePipeline(u"another name", empty.Get());
    write("two");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::PrepareProcess();
    fuzz::RootSignature();
    fuzz::WriteSeedsIfAsked(*argc, *argv, WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::byte> input = BlobOf(fuzz::AsBytes(data, size));
    const AppRef<ID3D12PipelineLibrary1> library = LibraryOf(input.data(), input.size());
    if (!library)
        return 0;

    // The seed corpus stores this pipeline under this name; a mutated entry must not make it another.
    const D3D12_COMPUTE_PIPELINE_STATE_DESC compute{.pRootSignature = fuzz::RootSignature(), .CS = shaders::kFillCS};
    AppRef<ID3D12PipelineState> pipeline;
    library->LoadComputePipeline(u"fill", &compute, IID_PPV_ARGS(pipeline.Put()));

    // What a library writes, it reads back as the same library.
    const std::vector<std::byte> blob = Serialized(library.Get());
    const AppRef<ID3D12PipelineLibrary1> reread = LibraryOf(blob.data(), blob.size());
    if (!reread || Serialized(reread.Get()) != blob)
        __builtin_trap();
    return 0;
}
