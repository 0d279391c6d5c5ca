// Emits every identifier that the headers define; exports.map picks those that leave the library.
#define VLM_GUID_ATTRIBUTES [[gnu::visibility("default"), gnu::used]]

#include "boundary/class_ids.h"
#include "boundary/export.h"

#include <d3d11_4.h>
#include <d3d12.h>
#include <dxgi1_6.h>

#define VLM_EXPORT_CLASS_ID(Class, value) VLM_EXPORT extern const GUID __GUID_##value = __uuidof(Class);

extern "C" {
VLM_EXPORTED_CLASS_IDS(VLM_EXPORT_CLASS_ID)

VLM_EXPORT extern const char VelmoraVersionString[] = "@(#)PROGRAM:Velmora  PROJECT:Velmora-4.0b3\n";
VLM_EXPORT extern const double VelmoraVersionNumber = 4.0;
}
