#include "d3d12/lists/zrl_list.h"

void D3D12GraphicsCommandListZRL::SetProgram(const D3D12_SET_PROGRAM_DESC* program) {
    if (program)
        m_program = *program;
}

void D3D12GraphicsCommandListZRL::DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC*) {
    // TODO: dispatch work graphs.
}
