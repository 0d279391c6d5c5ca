#include "demo_ui.h"

#include <cstdio>
#include <initializer_list>

namespace {

constexpr char kWindowName[] = "Dear ImGui Demo";

// Opens the sections from the next frame on, as a click on each would. Adding to the window once the demo has made it
// leaves the window's flags as the demo set them.
void OpenSections(std::initializer_list<const char*> labels) {
    ImGui::Begin(kWindowName);
    for (const char* label : labels)
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(label), 1);
    ImGui::End();
}

} // namespace

DemoUI::DemoUI(PictureSize size) : m_context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(float(size.width), float(size.height));
    io.DeltaTime = 1.0f / 60;
    ImGui::StyleColorsDark();

    // As a saved layout would place it. The window's own first place lies beyond a small picture.
    char layout[128];
    std::snprintf(layout, sizeof layout, "[Window][%s]\nPos=%d,%d\nSize=%d,%d\n", kWindowName, kDemoWindow.x,
                  kDemoWindow.y, kDemoWindow.width, kDemoWindow.height);
    ImGui::LoadIniSettingsFromMemory(layout);
}

DemoUI::~DemoUI() {
    ImGui::DestroyContext(m_context);
}

ImDrawData* DemoUI::NextFrame() {
    ImGui::NewFrame();
    ImGui::ShowDemoWindow();
    OpenSections({"Widgets", "Basic"});
    ImGui::Render();
    return ImGui::GetDrawData();
}
