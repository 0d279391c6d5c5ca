/*
 * Works out which program is running and which settings it needs. The executable's name, taken
 * from an override, the host or the process, selects a table row or the defaults. A scan of the
 * program's directory and the working directory then looks for files that reveal an engine or a
 * shipped library, and may replace the engine and add flags. Adjustments that depend on the engine
 * come last, since both earlier steps can set it. The result is computed on the first call and
 * kept for the life of the process.
 */
#include "core/application.h"

#include "boundary/host_services.h"
#include "boundary/text.h"
#include "os/process.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using enum AppFlag;

// Programs without a row get these flags too, so a change here reaches far beyond the table.
constexpr Flags<AppFlag> kCommon = D3D11MultithreadingInterface | IgnoreD3D11RenderBarriers | TextureViewPools |
                                   PSOReflection | Native16BitShaderOps | JRLWithRTV;

// Names are compared without regard to case and the first match wins. Rows that leave out the
// vendor keep the default of VLMApplicationInfo. The engine given here is provisional, as a marker
// file or the executable's name can still replace it.
constexpr VLMApplicationInfo ApplicationOverrides[] = {
    {"SOTTR.exe", ApplicationID(1), EngineID::InHouse, kCommon | UnsafePositionInvariance},
    {"ELEX2.exe", ApplicationID(2), EngineID::InHouse, kCommon | RGB32TypedBuffers},
    {"Prey.exe", ApplicationID(3), EngineID::InHouse, kCommon | RGB32TypedBuffers},
    {"VRally4.exe", ApplicationID(4), EngineID::InHouse, kCommon | RGB32TypedBuffers},
    {"tll.exe", ApplicationID(20), EngineID::TllTlou, kCommon.Without(PSOReflection) | SerialCompute},
    {"tll-l.exe", ApplicationID(20), EngineID::TllTlou, kCommon.Without(PSOReflection) | SerialCompute},
    {"u4.exe", ApplicationID(20), EngineID::TllTlou, kCommon.Without(PSOReflection) | SerialCompute},
    {"u4-l.exe", ApplicationID(20), EngineID::TllTlou, kCommon.Without(PSOReflection) | SerialCompute},
    {"tlou-i.exe", ApplicationID(21), EngineID::TllTlou, kCommon},
    {"tlou-i-l.exe", ApplicationID(21), EngineID::TllTlou, kCommon},
    {"tlou-ii.exe", ApplicationID(21), EngineID::TllTlou, kCommon},
    {"tlou-ii-l.exe", ApplicationID(21), EngineID::TllTlou, kCommon},
    {"GhostOfTsushima.exe", ApplicationID(22), EngineID::InHouse, kCommon | RGB32TypedBuffers},
    {"HorizonForbiddenWest.exe", ApplicationID(23), EngineID(14), kCommon | RGB32TypedBuffers},
    {"GoWR.exe", ApplicationID(24), EngineID::InHouse, kCommon | RGB32TypedBuffers | BufferMismatch},
    {"DS2.exe", ApplicationID(25), EngineID::InHouse, kCommon | RGB32TypedBuffers | BufferMismatch},
    {"AshesEscalation_DX12.exe", ApplicationID(26), EngineID::InHouse, kCommon | RGB32TypedBuffers},
    {"AshesEscalation_DX11.exe", ApplicationID(26), EngineID::InHouse, kCommon | RGB32TypedBuffers},
    {"AraHistoryUntold.exe", ApplicationID(29), EngineID::InHouse, kCommon | RGB32TypedBuffers},
    {"witcher3.exe", ApplicationID(50), EngineID(13), kCommon | RGB32TypedBuffers},
    {"APlagueTaleRequiem_x64.exe", ApplicationID(5), EngineID::InHouse, kCommon | SerialCompute | FoldedClearSync},
    {"bf1.exe", ApplicationID(6), EngineID(3), kCommon | D3D11MultithreadingForced, kPlatformVendorID},
    {"bfv.exe", ApplicationID(7), EngineID(3), kCommon | D3D11MultithreadingForced, kPlatformVendorID},
    {"starwarsbattlefrontii.exe", ApplicationID(8), EngineID(3), kCommon, kPlatformVendorID},
    {"MassEffectAndromeda.exe", ApplicationID(40), EngineID(3), kCommon, kPlatformVendorID},
    {"Control_DX12.exe", ApplicationID::Control, EngineID(4), kCommon},
    {"CONTROLResonant.exe", ApplicationID(59), EngineID(4), kCommon | HideTiledResources},
    {"MetroExodus.exe", ApplicationID(12), EngineID::InHouse, kCommon | MeshEmulationDrawLimit},
    {"Deathloop.exe", ApplicationID(30), EngineID(6), kCommon | ReportTiledResources, kPlatformVendorID},
    {"PlanetCoaster2.exe", ApplicationID(31), EngineID(7), kCommon | ReportTiledResources | EmptyMetaCommands},
    {"JWE2.exe", ApplicationID(32), EngineID(7), kCommon | ReportTiledResources},
    {"JWE3.exe", ApplicationID(32), EngineID(7), kCommon | ReportTiledResources | EmptyMetaCommands},
    {"MonsterHunterWorld.exe", ApplicationID(33), EngineID(8), kCommon | ReportTiledResources},
    {"Starfield.exe", ApplicationID::Starfield, EngineID::InHouse, kCommon},
    {"afop.exe", ApplicationID::Afop, EngineID(10), kCommon | RGB32TypedBuffers},
    {"Outlaws.exe", ApplicationID(36), EngineID(10), kCommon | RGB32TypedBuffers},
    {"ff7rebirth_.exe", ApplicationID(37), EngineID::Win64Shipping, kCommon.Without(TextureViewPools) | InternalHeaps},
    {"Wreckfest2.exe", ApplicationID(38), EngineID::InHouse, kCommon | UAVBarrierForBlit},
    {"AssettoCorsaEVO.exe", ApplicationID(39), EngineID::InHouse, kCommon | EmptyMetaCommands},
    {"SWORN.exe", ApplicationID(43), EngineID::Unity, kCommon | FlushFragmentNaNToZero},
    {"HorizonZeroDawn.exe", ApplicationID(44), EngineID(14), kCommon | PinUpscalerRenderSize},
    {"SpaceEngineers2.exe", ApplicationID(45), EngineID::InHouse, kCommon | ReportFP64, kVendorNVIDIA},
    {"tennis23.exe", ApplicationID(46), EngineID::InHouse, kCommon.Without(IgnoreD3D11RenderBarriers)},
    {"Sunset.exe", ApplicationID(47), EngineID(16), kCommon.Without(IgnoreD3D11RenderBarriers)},
    {"Justice_rtx_demo.exe", ApplicationID(49), EngineID::Win64Shipping, kCommon | SerialCompute},
    {"Warhammer 40000 Space Marine 2 - Retail.exe", ApplicationID(51), EngineID::InHouse,
     kCommon | WriteBufferImmediate},
    {"Anno117.exe", ApplicationID(52), EngineID(15), kCommon | CompositionSwapChains},
    {"CrimsonDesert.exe", ApplicationID(53), EngineID::InHouse, kCommon.Without(Native16BitShaderOps)},
    {"RelicCardinal.exe", ApplicationID(54), EngineID::InHouse, kCommon.Without(JRLWithRTV)},
    {"Spider-Man.exe", ApplicationID(55), EngineID(16), kCommon | GenericReadToUAVBarrier},
    {"MilesMorales.exe", ApplicationID(56), EngineID(16), kCommon | GenericReadToUAVBarrier},
    {"Spider-Man2.exe", ApplicationID(57), EngineID(16), kCommon | SerialCompute},
    {"PathOfExileSteam.exe", ApplicationID(58), EngineID::InHouse, kCommon.Without(JRLWithRTV)},
    {"MonsterHunterWilds.exe", ApplicationID(60), EngineID::ChunkPak, kCommon | SerialCompute},
};

// LookUp fills in the name on a copy.
constexpr VLMApplicationInfo UnknownApp{.flags = kCommon};

// A file whose name begins like this gives away the engine, or a library that the program ships.
struct FileMarker {
    // Compared without regard to case, and only with the start of a file's name: "upc_" matches
    // "UPC_x.dll" but not "my_upc_x.dll".
    std::string_view prefix;
    // Unknown means that the marker says nothing about the engine, and the one found so far stays.
    EngineID engine;
    Flags<AppFlag> flags;
    // When false, the file counts only directly inside a scanned directory.
    bool inSubdirectories = false;
};

constexpr FileMarker FileMarkers[] = {
    {"re_chunk_000.pak", EngineID::ChunkPak},
    {"UnityPlayer.dll", EngineID::Unity},
    {"UnityEngine.dll", EngineID::Unity},
    {"ShaderDataDX12.bin", EngineID::Uplay},
    {"uplay_", EngineID::Uplay},
    {"upc_", EngineID::Uplay},
    {"nvngx_dlssg.dll", EngineID::Unknown, FrameGenerationRuntime, true},
    {"nvngx_dlssd.dll", EngineID::Unknown, DenoiserRuntime, true},
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, {}, lower, lower);
}

// What follows the last separator, or nothing when there is none.
std::string_view AfterLast(std::string_view path, std::string_view separators) {
    const size_t separator = path.find_last_of(separators);
    return separator == path.npos ? std::string_view() : path.substr(separator + 1);
}

std::string ExecutableName(const std::optional<std::string>& windowsPath) {
    // The override is taken as it stands, before the suffix is added below, so it must include
    // ".exe" to match a table row.
    if (const char* forced = std::getenv("VLM_EXE_OVERRIDE"))
        return forced;

    std::string name = PKProcessInfo::processName();
    // A host that offers paths is the better source; if its path is absent or ends in a separator,
    // the process name stays. Without such a host, a process name containing "wine" is taken for
    // the loader's, and the first argument names the program instead.
    if (HostOffers(TAVIOSInterface::Paths, 2)) {
        if (windowsPath && !AfterLast(*windowsPath, "\\").empty())
            name = AfterLast(*windowsPath, "\\");
    } else if (name.find("wine") != name.npos) {
        // The added slash lets a bare "game.exe" be found behind a separator too. The view points
        // into a temporary string, which lives until the assignment has copied it.
        if (const auto arguments = PKProcessInfo::arguments(); !arguments.empty())
            name = AfterLast("/" + arguments.front(), "/\\");
    }

    constexpr std::string_view kSuffix = ".exe";
    // The length is tested first because the subtraction would wrap for a shorter name. "game"
    // becomes "game.exe", while "GAME.EXE" is left alone.
    if (name.size() < kSuffix.size() || !EqualIgnoringCase(name.substr(name.size() - kSuffix.size()), kSuffix))
        name += kSuffix;
    return name;
}

VLMApplicationInfo LookUp(std::string_view name) {
    const auto row = std::ranges::find_if(
        ApplicationOverrides, [&](const auto& known) { return EqualIgnoringCase(known.executableName, name); });
    if (row == std::end(ApplicationOverrides)) {
        VLMApplicationInfo app = UnknownApp;
        // The name is stored as a view, so the caller's string must outlive the result.
        app.executableName = name;
        return app;
    }

    VLMApplicationInfo app = *row;
    // Settings shared by the rows of this engine. They are applied before the scan, so they stay
    // even if a marker then changes the engine.
    if (app.engineID == EngineID::TllTlou) {
        app.vendorID = kPlatformVendorID;
        app.flags.Set(RGB32TypedBuffers);
    }
    return app;
}

std::vector<fs::path> DirectoriesToScan(const std::optional<std::string>& windowsPath) {
    std::vector<fs::path> directories;
    // A missing path and a path without a backslash both end up as npos and add no directory.
    if (const size_t separator = windowsPath ? windowsPath->rfind('\\') : std::string::npos;
        separator != std::string::npos) {
        if (const auto directory = ToHostPath(wstringFromLPCSTR(windowsPath->substr(0, separator).c_str())))
            directories.emplace_back(*directory);
    }

    std::error_code error;
    const fs::path working = fs::current_path(error);
    // The same directory is not scanned twice, even if its two paths are spelled differently. If
    // the comparison itself fails it yields false, and the working directory is added.
    if (!error && (directories.empty() || !fs::equivalent(working, directories.front(), error)))
        directories.push_back(working);
    return directories;
}

// Errors of the file system only end the part of the scan that meets them.
class MarkerScan {
public:
    explicit MarkerScan(VLMApplicationInfo& app) : m_app(app) {
        // Pointers to the markers not yet found; the table is static, so they stay valid.
        for (const FileMarker& marker : FileMarkers)
            m_missing.push_back(&marker);
    }

    void Run(const std::vector<fs::path>& directories) {
        for (const fs::path& directory : directories)
            List(directory);
        // The top level of each directory has now been listed, so markers that count only there
        // are dropped before the walk. If nothing is left, the walk examines no entries.
        std::erase_if(m_missing, [](const FileMarker* marker) { return !marker->inSubdirectories; });
        for (const fs::path& directory : directories)
            Walk(directory);
    }

private:
    // A program started in a home folder or at the root of a drive must not stall here.
    static constexpr int kMaxDepth = 12;
    // Shared by the walks of all directories, since m_walked is never reset. The plain listings do
    // not count towards it.
    static constexpr size_t kMaxEntries = 50'000;

    void List(const fs::path& directory) {
        std::error_code error;
        // The overloads that take an error code report failure through it instead of throwing,
        // which ends this loop and leaves the other directories to be listed.
        for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error))
            Examine(*entry);
    }

    void Walk(const fs::path& directory) {
        std::error_code error;
        fs::recursive_directory_iterator entry(directory, fs::directory_options::skip_permission_denied, error), end;
        // The count is tested last, so it rises only for entries that would otherwise be examined.
        // Finding the last marker ends the walk early.
        for (; !error && entry != end && !m_missing.empty() && m_walked++ < kMaxEntries; entry.increment(error)) {
            // Direct children have depth 0. An entry at depth 12 is still examined, but a
            // directory there is not entered.
            if (entry.depth() >= kMaxDepth)
                entry.disable_recursion_pending();
            Examine(*entry);
        }
    }

    void Examine(const fs::directory_entry& entry) {
        std::error_code error;
        // Follows symbolic links, so a link to a regular file counts. An error gives false and
        // skips the entry.
        if (!entry.is_regular_file(error))
            return;
        const std::string_view name = AfterLast(entry.path().native(), "/");
        const auto found = std::ranges::find_if(m_missing, [&](const FileMarker* marker) {
            // For a name shorter than the prefix, substr returns the whole name, and the
            // comparison fails on length.
            return EqualIgnoringCase(name.substr(0, marker->prefix.size()), marker->prefix);
        });
        if (found == m_missing.end())
            return;
        // If several markers name an engine, the one found last decides.
        if ((*found)->engine != EngineID::Unknown)
            m_app.engineID = (*found)->engine;
        m_app.flags.Set((*found)->flags);
        // Each marker acts once, so further files with the same prefix change nothing.
        m_missing.erase(found);
    }

    VLMApplicationInfo& m_app;
    std::vector<const FileMarker*> m_missing;
    size_t m_walked = 0;
};

void AdjustForEngine(VLMApplicationInfo& app, std::string_view name) {
    // The name outranks both the table and the markers. As the first branch it also skips the
    // others: a program named this way that ships UnityPlayer.dll keeps
    // D3D11MultithreadingInterface.
    if (name.ends_with("Win64-Shipping.exe")) {
        app.engineID = EngineID::Win64Shipping;
    } else if (app.engineID == EngineID::Unity || app.engineID == EngineID::ChunkPak) {
        // Also undoes the flag for table rows, which receive it through kCommon.
        app.flags.Clear(D3D11MultithreadingInterface);
    } else if (app.engineID == EngineID::Uplay) {
        app.vendorID = kPlatformVendorID;
        app.flags.Set(BufferMismatch);
    }
}

VLMApplicationInfo Detect() {
    const std::optional<std::string> windowsPath = GetHostExecutablePath();
    // Never freed, because the returned information may hold a view of this string until the
    // process ends.
    static const std::string& name = *new std::string(ExecutableName(windowsPath));

    VLMApplicationInfo app = LookUp(name);
    MarkerScan(app).Run(DirectoriesToScan(windowsPath));
    AdjustForEngine(app, name);
    return app;
}

} // namespace

const VLMApplicationInfo& VLMDetectApplication() {
    // The first call does the file scan, and threads that arrive meanwhile wait for it. Later
    // changes to the environment or the working directory have no effect.
    static const VLMApplicationInfo app = Detect();
    return app;
}
