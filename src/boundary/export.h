#pragma once

// Marks the definition of a symbol that libvelmora.so exports. Its name must also match a line of src/exports.map.
#define VLM_EXPORT __attribute__((visibility("default")))
