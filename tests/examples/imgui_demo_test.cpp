/*
 * Runs the example programs as child processes and judges them by their exit status, their text
 * and the pictures that they save. The demo's pictures must first equal one another byte for byte.
 * The first is then compared with colours worked out from ImGui's own style, so no reference image
 * has to be kept. The demo and its script are also held to the same short error messages.
 */
#include "demo_picture.h"
#include "program.h"
#include "reference/os/control.h"
#include "support/process.h"

#include <imgui.h>

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ranges>

namespace {

using testing::MatchesRegex;
using RGB = Picture::RGB;

// The first entry must be one that every system draws, since the other pictures are compared with
// it. Those marked jrl are expected only where SystemHasJRL is true.
const struct {
    const char* file;
    bool jrl;
} kPictures[] = {{"d3d11.png", false}, {"d3d12-direct.png", false}, {"d3d12-jrl.png", true}};

uint8_t ToUnorm8(float value) {
    // Clamping comes first, as a value outside 0 to 1 would wrap in eight bits. Halves round up:
    // 0.5 gives 127.5 and so 128.
    return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
}

// An ImGui colour, as its renderers blend it over what is there.
RGB Over(ImU32 color, RGB below) {
    const float alpha = float(color >> IM_COL32_A_SHIFT & 0xFF) / 255;
    RGB result;
    for (int channel = 0; channel < 3; ++channel) {
        const float source = float(color >> (8 * channel) & 0xFF) / 255;
        // A channel of 255 with alpha 128 over 100 gives 128 + 100 * 127 / 255, about 177.8, and
        // so 178.
        result[channel] = ToUnorm8(source * alpha + float(below[channel]) / 255 * (1 - alpha));
    }
    return result;
}

// Within a step of rounding.
bool Near(RGB a, RGB b) {
    return std::ranges::equal(a, b, [](int x, int y) { return std::abs(x - y) <= 1; });
}

std::string Show(RGB color) {
    return "(" + std::to_string(color[0]) + ", " + std::to_string(color[1]) + ", " + std::to_string(color[2]) + ")";
}

// The colours of ImGui's dark style, which the demo draws with.
class Style {
public:
    // The style belongs to ImGui's current context, which CreateContext sets when there is none.
    // Reading colours needs no window, renderer or frame.
    Style() : m_context(ImGui::CreateContext()) { ImGui::StyleColorsDark(); }
    ~Style() { ImGui::DestroyContext(m_context); }

    ImU32 operator[](ImGuiCol color) const { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[color]); }

private:
    ImGuiContext* m_context;
};

// How many bands of pixels near the colour a column crosses between two rows.
int CountBands(const Picture& picture, uint32_t x, uint32_t top, uint32_t bottom, RGB color) {
    int bands = 0;
    bool inBand = false;
    for (uint32_t y = top; y < bottom; ++y) {
        const bool near = Near(picture.At(x, y), color);
        // Only the first row of a band counts, so rows of near, near, far, near make two. Bands
        // that touch without a row between them count as one.
        bands += near && !inBand;
        inBand = near;
    }
    return bands;
}

struct ImGuiDemo : testing::Test {
    const std::filesystem::path folder = TestDirectory() / "pictures";
};

// Direct3D 12 takes the JRL path from Halvex 27 on, and the direct path before.
bool SystemHasJRL() {
    return reference::CurrentProfile().os >= PKOperatingSystemVersion{27, 0};
}

TEST_F(ImGuiDemo, DrawsOnePictureOnEveryPathInTheColoursOfTheStyle) {
    const ProgramRun run = RunProgram(IMGUI_DEMO, {"--output", folder});
    // The library logs what it refused on standard output.
    ASSERT_EQ(run.status, 0) << run.errors << run.output;
    EXPECT_EQ(run.errors, "") << "nothing is reported, by the GPU's validation least of all";
    const std::string drawn = "(Direct3D 1[12][^\n]* [0-9]+ draws in [0-9]+ passes  [^\n]*\\.png\n)";
    // The expression has to match the whole output, so an extra line fails the test as much as a
    // missing one. Without JRL, two pictures are reported and the third line says why there is no
    // more.
    EXPECT_THAT(run.output,
                MatchesRegex(SystemHasJRL() ? drawn + "{3}" : drawn + "{2}Direct3D 12 JRL +not on this system\n"));

    std::vector<Picture> pictures;
    std::vector<const char*> names;
    for (const auto& [name, jrl] : kPictures) {
        if (jrl && !SystemHasJRL()) {
            // A path that is not available must not leave a picture behind either.
            EXPECT_FALSE(std::filesystem::exists(folder / name));
            continue;
        }
        std::optional<Picture> picture = ReadPNG(folder / name);
        ASSERT_TRUE(picture) << name;
        pictures.push_back(std::move(*picture));
        names.push_back(name);
    }
    const Picture& picture = pictures[0];
    ASSERT_EQ(picture.width, kPictureSize.width);
    ASSERT_EQ(picture.height, kPictureSize.height);
    // No tolerance here, unlike the comparisons with the style below: the paths have to agree
    // exactly.
    for (size_t index = 1; index < pictures.size(); ++index)
        EXPECT_TRUE(pictures[index].rgb == picture.rgb) << names[index] << " differs from " << names[0];

    const Style style;
    const RGB clear{ToUnorm8(kClearColor[0]), ToUnorm8(kClearColor[1]), ToUnorm8(kClearColor[2])};
    // Blended in the order of drawing: the window over the clear colour, then a header over that
    // result.
    const RGB background = Over(style[ImGuiCol_WindowBg], clear), header = Over(style[ImGuiCol_Header], background);
    // This column, 24 pixels inside the window's right edge, serves both the title bar's pixel and
    // the count of headers.
    const auto right = uint32_t(kDemoWindow.x + kDemoWindow.width - 24),
               bottom = uint32_t(kDemoWindow.y + kDemoWindow.height);
    // The title bar is expected over the clear colour directly, not over the window's background.
    const struct {
        const char* what;
        uint32_t x, y;
        RGB color;
    } kPixels[] = {
        {"the clear colour beside the window", 2, 300, clear},
        {"the title bar of the focused window", right, uint32_t(kDemoWindow.y + 8),
         Over(style[ImGuiCol_TitleBgActive], clear)},
        {"the window's background left of its content", uint32_t(kDemoWindow.x + 4), bottom - 100, background},
    };
    for (const auto& pixel : kPixels)
        EXPECT_TRUE(Near(picture.At(pixel.x, pixel.y), pixel.color))
            << pixel.what << ": " << Show(picture.At(pixel.x, pixel.y)) << " for " << Show(pixel.color);

    // Help, Configuration, Window options and Widgets, which is open and pushes the others out of sight.
    EXPECT_EQ(CountBands(picture, right, kDemoWindow.y, bottom, header), 4) << "collapsing headers in " << Show(header);

    // The basic widgets, wherever ImGui has put them.
    const struct {
        const char* what;
        ImGuiCol color;
    } kWidgets[] = {
        {"buttons", ImGuiCol_Button},
        {"frames of inputs, drags and sliders", ImGuiCol_FrameBg},
        {"grabs of sliders", ImGuiCol_SliderGrab},
    };
    // Only the number of matching pixels is checked, so a new layout in ImGui does not break this
    // as long as each kind of widget stays in sight.
    for (const auto& widget : kWidgets) {
        const RGB color = Over(style[widget.color], background);
        const auto count =
            std::ranges::count_if(std::views::iota(size_t{0}, picture.rgb.size() / 3), [&](size_t pixel) {
                // The index runs along the rows: in a picture 4 pixels wide, pixel 6 is at x = 2,
                // y = 1.
                return Near(picture.At(pixel % picture.width, pixel / picture.width), color);
            });
        EXPECT_GT(count, 100) << widget.what << " in " << Show(color);
    }
}

// The script checks its options before it builds anything, so that it answers at once.
TEST_F(ImGuiDemo, SaysInOneLineWhatItCannotDo) {
    // A folder cannot be created below a regular file, whatever the user's permissions, so this
    // path fails for certain.
    std::ofstream(TestDirectory() / "file") << "not a folder";
    const std::string underAFile = TestDirectory() / "file" / "pictures";
    const struct {
        const char* path;
        std::string name; // that begins its messages
    } kCommands[] = {{IMGUI_DEMO, "imgui_demo"}, {DEMO_SCRIPT, "demo"}};

    for (const auto& command : kCommands) {
        // Status 2 stands for a wrong command line, and 1 for a correct one that could not be
        // carried out.
        const struct {
            std::vector<std::string> arguments;
            int status;
            std::string line;
        } kCases[] = {
            {{"--size"}, 2, command.name + ": unknown option '--size'; see --help\n"},
            {{"--output"}, 2, command.name + ": --output needs a folder; see --help\n"},
            {{"--output", underAFile}, 1, command.name + ": cannot write into " + underAFile},
        };
        for (const auto& given : kCases) {
            const ProgramRun run = RunProgram(command.path, given.arguments);
            EXPECT_EQ(run.status, given.status) << given.line;
            // The message about the folder may go on after the path, so only its beginning is
            // fixed. The count of line ends below still holds it to one line.
            EXPECT_THAT(run.errors, testing::StartsWith(given.line));
            EXPECT_EQ(std::ranges::count(run.errors, '\n'), 1) << run.errors;
            EXPECT_EQ(run.output, "");
        }

        const ProgramRun help = RunProgram(command.path, {"--help"});
        EXPECT_EQ(help.status, 0) << command.name;
        // The usage may show the program with the folder it was started from.
        EXPECT_THAT(help.output, MatchesRegex("Usage: [^ ]*" + command.name + " \\[--output FOLDER\\]\n.*"));
    }
}

TEST(Triangle, SavesTheTriangleThatItPresented) {
    const std::string path = TestDirectory() / "triangle.png";
    const ProgramRun run = RunProgram(TRIANGLE, {path});
    ASSERT_EQ(run.status, 0) << run.errors << run.output;
    EXPECT_EQ(run.output, path + '\n');
    const std::optional<Picture> picture = ReadPNG(path);
    ASSERT_TRUE(picture);
    // A pixel near the corner lies outside the triangle and shows the black background.
    EXPECT_EQ(picture->At(2, 2), (RGB{0, 0, 0}));
    const RGB centre = picture->At(picture->width / 2, picture->height / 2);
    // The channels add up as int, to 765 at most, so this asks only that the centre is clearly not
    // background.
    EXPECT_GT(centre[0] + centre[1] + centre[2], 200) << Show(centre);
}

} // namespace
