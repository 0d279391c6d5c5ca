/*
 * Builds the call tables for buffers, acceleration structures, textures, heaps, descriptor heaps
 * and fences, each class with its own.
 */
#include "boundary/tables/d3d12/interfaces.h"
#include "d3d12/acceleration_structure.h"
#include "d3d12/buffer.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/fence.h"
#include "d3d12/heap.h"
#include "d3d12/texture.h"

VLM_CALL_TABLES(D3D12Buffer);
VLM_CALL_TABLES(D3D12AccelerationStructure);
VLM_CALL_TABLES(D3D12Texture);
VLM_CALL_TABLES(D3D12Heap);
VLM_CALL_TABLES(D3D12DescriptorHeap);
VLM_CALL_TABLES(D3D12Fence);
