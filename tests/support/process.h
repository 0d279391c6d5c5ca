#pragma once

// Every test runs in a process of its own, with its own cache directory. So it may set environment variables and a
// profile (reference/os/control.h) before it makes its first device, and need undo nothing.

#include <filesystem>
#include <functional>
#include <string>

// An empty directory that lasts as long as the test, shared with its children. The user's caches lie in "cache".
const std::filesystem::path& TestDirectory();

struct ChildResult {
    int exitStatus = 0; // 1 when an expectation of the body failed
    int signal = 0;     // that ended it, or 0
    std::string output; // standard output

    bool Succeeded() const { return exitStatus == 0 && signal == 0; }
};

// Runs the body in a new process, for what must be seen across runs or ends the process. The child executes the test
// from its start, taking earlier RunInChild calls as done and silent, and exits after the body.
ChildResult RunInChild(const std::function<void()>& body);

// RunInChild, and the test fails unless the child succeeds.
void ExpectInChild(const std::function<void()>& body);

// Whether this process is such a child, for set-up that only the parent may do.
bool IsChildProcess();
