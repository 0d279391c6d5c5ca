/*
 * Wraps the packaged common declarations and ties the blob and destruction notifier interfaces to
 * their identifiers.
 */
#pragma once

// What Direct3D 11 and 12 have in common.

#include <windows.h>

DEFINE_GUID(IID_ID3DDestructionNotifier, 0xa06eb39a, 0x50da, 0x425b, 0x8c, 0x31, 0x4e, 0xec, 0xd6, 0xc2, 0x70, 0xf3);

#include <packaged/d3dcommon.h>

VLM_DECLARE_UUID(ID3D10Blob, IID_ID3D10Blob)
VLM_DECLARE_UUID(ID3DDestructionNotifier, IID_ID3DDestructionNotifier)
