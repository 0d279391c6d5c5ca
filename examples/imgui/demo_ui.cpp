#include "demo_ui.h"

#include <cstdio>

DemoUI::DemoUI(PictureSize size) : m_context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(float(size.width), float(size.height));
    io.DeltaTime = 1.0f / 60;
    ImGui::StyleColorsDark();

    // As a saved layout would place it. The window's own first place lies beyond a small picture.
    char layout[128];
    std::snprintf(layout, sizeof layout, "[Window][Dear ImGui Demo]\nPos=%d,%d\nSize=%d,%d\n", kDemoWindow.x,
                  kDemoWindow.y, kDemoWindow.width, kDemoWindow.height);
    ImGui::LoadIniSettingsFromMemory(layout);
}

DemoUI::~DemoUI() {
    ImGui::DestroyContext(m_context);
}

ImDrawData* DemoUI::NextFrame() {
    ImGui::NewFrame();
    ImGui::ShowDemoWindow();
    ImGui::Render();
    return ImGui::GetDrawData();
}
