// Draws Dear ImGui's demo window through Velmora on Direct3D 11, Direct3D 12 on the direct path and Direct3D 12 on
// the JRL path, and writes the frame that each presented as a PNG file.
//
// Each front end runs in a process of its own, since the first Direct3D 12 device fixes the recording path of the
// process.

#include "hlsl_twins.h"
#include "renderer.h"

#include "host/host.h"
#include "reference/gpu/control.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// ImGui settles the layout of a new window over its first frames; the last one is kept.
constexpr int kFrames = 4;

constexpr std::string_view kUsage = R"(Usage: imgui_demo [--output FOLDER]

Draws Dear ImGui's demo window through Velmora on Direct3D 11, Direct3D 12 direct and Direct3D 12 JRL. Writes the
last frame that each presented into FOLDER (by default imgui-demo) as d3d11.png, d3d12-direct.png and d3d12-jrl.png,
and prints where each went with the draws and passes that the GPU ran for it, its presentation included. On an OS
without the JRL path, it says so in place of the third.
)";

struct FrontEnd {
    const char* name;
    const char* file;
    bool jrl;
    std::unique_ptr<Renderer> (*create)(HWND, PictureSize);
};

constexpr FrontEnd kFrontEnds[] = {
    {"Direct3D 11", "d3d11.png", false, CreateD3D11Renderer},
    {"Direct3D 12 direct", "d3d12-direct.png", false, CreateD3D12Renderer},
    {"Direct3D 12 JRL", "d3d12-jrl.png", true, CreateD3D12Renderer},
};

// What the GPU was given for one frame.
struct FrameWork {
    size_t draws = 0, passes = 0;
    bool onZirel4 = false; // some of it went to a queue of Zirel's newer generation, as the JRL path's does
};

FrameWork CountWork(const std::vector<reference::GpuLogEntry>& log) {
    using enum reference::GpuEvent;
    FrameWork work;
    for (const reference::GpuLogEntry& entry : log) {
        work.draws += entry.event == Draw;
        work.passes += entry.event == RenderPass || entry.event == ComputePass || entry.event == BlitPass ||
                       entry.event == AccelerationStructurePass;
        work.onZirel4 |= entry.onZirel4;
    }
    return work;
}

struct ShownFrame {
    HostFrame picture;
    FrameWork work;
};

// Presents the frames and waits until the window has shown them. The GPU's log covers the last frame alone.
//
// The window gives up on frames that take it longer than HostWindow::kFrameWait, which a loaded machine can spend on
// the GPU's work for a few frames. So that work is waited for first, and the window's wait is left with showing what is
// done.
ShownFrame ShowFrames(const FrontEnd& frontEnd, HostWindow& window) {
    DemoUI ui(kPictureSize);
    const std::unique_ptr<Renderer> renderer = frontEnd.create(window.Handle(), kPictureSize);
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame == kFrames - 1) {
            renderer->WaitForGpu();
            if (window.WaitForFrames(frame).empty())
                throw std::runtime_error("the window did not show the frames before the last");
            reference::WaitUntilGpuSettles();
            reference::SetGpuLogEnabled(true);
        }
        renderer->NewFrame();
        renderer->Draw(ui.NextFrame());
    }
    renderer->WaitForGpu();
    std::vector<HostFrame> shown = window.WaitForFrames(kFrames);
    if (shown.empty())
        throw std::runtime_error("the window showed no frame");
    reference::WaitUntilGpuSettles();
    return {std::move(shown.back()), CountWork(reference::TakeGpuLog())};
}

// Saves the frame, and says where it went and what the GPU ran for it.
void Keep(const FrontEnd& frontEnd, const ShownFrame& frame, const fs::path& path) {
    if (!frontEnd.jrl && frame.work.onZirel4)
        throw std::runtime_error("the library drew on the JRL path");
    // An OS without the JRL path gives Direct3D 12 the direct one, which has had its turn already.
    if (frontEnd.jrl && !frame.work.onZirel4) {
        std::error_code ignored;
        fs::remove(path, ignored); // of an earlier run, which it does not stand for
        std::printf("%-19s not on this system\n", frontEnd.name);
        return;
    }
    if (!frame.picture.SavePNG(path))
        throw std::runtime_error("cannot write " + path.string());
    std::printf("%-19s %3zu draws in %zu passes  %s\n", frontEnd.name, frame.work.draws, frame.work.passes,
                path.c_str());
}

// The body of a front end's process: its exit status.
int Run(const FrontEnd& frontEnd, const fs::path& folder) {
    setenv("VLM_ZRL4", frontEnd.jrl ? "1" : "0", 1);
    RegisterImGuiShaders();
    Host& host = Host::Install();
    HostWindow& window = host.windows.Create(kPictureSize.width, kPictureSize.height);
    try {
        const ShownFrame frame = ShowFrames(frontEnd, window);
        if (const std::vector<reference::Report> reports = reference::TakeReports(); !reports.empty()) {
            for (const reference::Report& report : reports)
                std::cerr << "imgui_demo: " << frontEnd.name << ": the GPU reports " << report << '\n';
            return 1;
        }
        Keep(frontEnd, frame, folder / frontEnd.file);
    } catch (const std::exception& error) {
        std::cerr << "imgui_demo: " << frontEnd.name << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}

int RunInChild(const FrontEnd& frontEnd, const fs::path& folder) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int status = Run(frontEnd, folder);
        std::fflush(stdout);
        _exit(status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 1;
    if (WIFSIGNALED(status)) {
        std::cerr << "imgui_demo: " << frontEnd.name << ": ended by signal " << WTERMSIG(status) << '\n';
        return 1;
    }
    return WEXITSTATUS(status);
}

// Makes the folder if need be, and tries a file in it.
std::optional<std::string> PrepareFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return error.message();
    if (!fs::is_directory(folder))
        return "not a folder";
    const fs::path probe = folder / ".imgui_demo_probe";
    if (!std::ofstream(probe))
        return "cannot create files there";
    fs::remove(probe, error);
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    fs::path folder = "imgui-demo";
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (argument == "--output" && index + 1 < argc) {
            folder = argv[++index];
            continue;
        }
        const std::string problem =
            argument == "--output" ? "--output needs a folder" : "unknown option '" + std::string(argument) + "'";
        std::cerr << "imgui_demo: " << problem << "; see --help\n";
        return 2;
    }
    if (const std::optional<std::string> problem = PrepareFolder(folder)) {
        std::cerr << "imgui_demo: cannot write into " << folder.string() << ": " << *problem << '\n';
        return 1;
    }

    int failures = 0;
    for (const FrontEnd& frontEnd : kFrontEnds)
        failures += RunInChild(frontEnd, folder) != 0;
    return failures ? 1 : 0;
}
