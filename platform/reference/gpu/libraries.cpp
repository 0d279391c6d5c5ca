/*
 * Turns library files, library data and lists of definitions into library objects that make
 * functions by name. A process-wide registry behind one mutex holds the loaders by tag and the
 * built-in definitions by file name. The Register calls fill it, and the Load calls copy entries
 * out, so a loader runs without the lock held. Whatever is to be loaded must be registered before.
 */
#include "reference/gpu/pipelines.h"
#include "reference/gpu/resources.h"

namespace reference {
namespace gpu {
namespace {

constexpr std::string_view kLibrarySuffix = ".zirellib";

using Definitions = std::vector<std::shared_ptr<const FunctionDefinition>>;

// Each definition becomes a shared constant object, so copying a Definitions list, as LookUp does,
// copies pointers and not function bodies.
void Append(Definitions& definitions, std::vector<FunctionDefinition> functions) {
    for (FunctionDefinition& function : functions)
        definitions.push_back(std::make_shared<const FunctionDefinition>(std::move(function)));
}

class Library final : public Labelled<ZRLLibrary> {
public:
    explicit Library(Definitions definitions) : m_definitions(std::move(definitions)) {}

    std::vector<std::string> functionNames() const override {
        std::vector<std::string> names;
        for (const auto& definition : m_definitions)
            names.push_back(definition->name);
        return names;
    }

    Ref<ZRLFunction> newFunctionWithDescriptor(const ZRLFunctionDescriptor& descriptor, PKError* error) override {
        // The first match wins when two definitions have the same name. A specializedName changes
        // only the name given to the new function, not which definition is found.
        const auto found = std::ranges::find(m_definitions, descriptor.name, &FunctionDefinition::name);
        if (found == m_definitions.end())
            return Refuse(error, "The library has no function " + descriptor.name);
        return MakeRef<Function>(descriptor.specializedName.empty() ? descriptor.name : descriptor.specializedName,
                                 LinkedFunction{*found, descriptor.constantValues}, descriptor.options);
    }

    Ref<ZRLFunction> newIntersectionFunctionWithDescriptor(const ZRLIntersectionFunctionDescriptor& descriptor,
                                                           PKError* error) override {
        return newFunctionWithDescriptor(descriptor, error);
    }

private:
    const Definitions m_definitions;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, LibraryLoader, std::less<>> loaders;
    std::map<std::string, Definitions, std::less<>> builtIn; // by file name
};

template <class Map>
std::optional<typename Map::mapped_type> LookUp(Map Registry::* map, std::string_view key) {
    Registry& registry = Immortal<Registry>();
    std::scoped_lock lock(registry.mutex);
    const auto found = (registry.*map).find(key);
    return found == (registry.*map).end() ? std::nullopt : std::optional(found->second);
}

} // namespace

ZRLFunctionType Function::functionType() const {
    using enum ZRLFunctionType;
    // The entries must follow the order of the alternatives in body, as the assertion checks only
    // their number. None stands for Intersection, so that case is settled before the index is
    // used.
    constexpr ZRLFunctionType kTypeOfBody[] = {Vertex, Fragment, Kernel, Object, Mesh, Visible};
    static_assert(std::size(kTypeOfBody) == std::variant_size_v<decltype(FunctionDefinition::body)>);
    if (m_linked.As<IntersectionFunction>())
        return Intersection;
    return kTypeOfBody[m_linked.definition->body.index()];
}

Ref<ZRLLibrary> LoadLibraryFile(std::string_view path, PKError* error) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the key.
    // "a/b.zirellib" looks up "b.zirellib".
    std::optional<Definitions> definitions = LookUp(&Registry::builtIn, path.substr(path.rfind('/') + 1));
    if (!definitions)
        return Refuse(error, "There is no library " + std::string(path));
    return MakeRef<Library>(std::move(*definitions));
}

Ref<ZRLLibrary> LoadLibraryData(std::span<const std::byte> data, PKError* error) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const std::string_view tag = text.substr(0, text.find('\0'));
    if (tag.ends_with(kLibrarySuffix))
        return LoadLibraryFile(tag, error);

    const std::optional<LibraryLoader> loader = LookUp(&Registry::loaders, tag);
    // Without a NUL the tag is the whole text, and the subspan below would start past the end.
    // After a tag of 3 bytes the loader gets the data from byte 4 on.
    if (!loader || tag.size() == text.size())
        return Refuse(error, "The data is not a library");
    PKError failure;
    std::optional<std::vector<FunctionDefinition>> functions = (*loader)(data.subspan(tag.size() + 1), failure);
    if (functions)
        return MakeLibrary(std::move(*functions));
    if (error)
        *error = std::move(failure);
    return nullptr;
}

} // namespace gpu

void RegisterLibraryLoader(std::string_view tag, LibraryLoader loader) {
    gpu::Registry& registry = gpu::Immortal<gpu::Registry>();
    std::scoped_lock lock(registry.mutex);
    registry.loaders[std::string(tag)] = std::move(loader);
}

void RegisterBuiltInFunctions(std::string_view library, std::vector<FunctionDefinition> functions) {
    gpu::Registry& registry = gpu::Immortal<gpu::Registry>();
    std::scoped_lock lock(registry.mutex);
    // Repeated calls for one library add to its list. A library loaded earlier has its own copy
    // and does not see the additions.
    gpu::Append(registry.builtIn[std::string(library).append(gpu::kLibrarySuffix)], std::move(functions));
}

Ref<ZRLLibrary> MakeLibrary(std::vector<FunctionDefinition> functions) {
    gpu::Definitions definitions;
    gpu::Append(definitions, std::move(functions));
    return MakeRef<gpu::Library>(std::move(definitions));
}

} // namespace reference
