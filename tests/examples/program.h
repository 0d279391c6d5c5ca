#pragma once

// Runs an example program as its user would, and reads the pictures that it writes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1; // the exit status, or -1 when it did not exit
    std::string output, errors;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

struct Picture {
    using RGB = std::array<uint8_t, 3>;

    RGB At(uint32_t x, uint32_t y) const;

    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

std::optional<Picture> ReadPNG(const std::string& path);
