#pragma once

// The GPU's own side of control.h.

#include "reference/gpu/control.h"

namespace reference::gpu {

void ReportFault(ReportKind, std::string message);

bool IsLogging();
void AppendToLog(std::span<const GpuLogEntry>, const void* queue, bool onZirel4);

bool ExecutesCommands();
bool PoisonsPrivateMemory();

// Each uses up one of the failures that a test has asked for.
bool RefusesAllocation();
bool RefusesPipeline(PKError*);
PKError TakeCommandBufferError();

void CountPipeline();
void CountResidencySetCommit();

// While the GPU is held, keeps `resume` for when the hold ends and answers true.
bool ParkWhileHeld(Block<void()> resume);

// Runs a task that WaitUntilGpuSettles waits for.
void RunAsGpuActivity(DispatchQueue&, Block<void()> task);

} // namespace reference::gpu
