#pragma once

// Makes D3DCompile answer the HLSL of ImGui's renderers with shaders of the reference GPU that do the same.
void RegisterImGuiShaders();
