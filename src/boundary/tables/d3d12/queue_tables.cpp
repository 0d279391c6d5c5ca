/*
 * Builds the call tables for command queues, allocators, command signatures and query heaps, the
 * last two with a separate JRL class each.
 */
#include "boundary/tables/d3d12/interfaces.h"
#include "d3d12/command_allocator.h"
#include "d3d12/command_queue.h"
#include "d3d12/command_signature.h"
#include "d3d12/command_signature_jrl.h"
#include "d3d12/query_heap.h"

VLM_CALL_TABLES(D3D12CommandQueue);
VLM_CALL_TABLES(D3D12CommandAllocator);
VLM_CALL_TABLES(D3D12CommandSignature);
VLM_CALL_TABLES(D3D12CommandSignatureJRL);
VLM_CALL_TABLES(D3D12QueryHeap);
VLM_CALL_TABLES(D3D12QueryHeapJRL);
