#pragma once
// Finding the engine's helper processes of this test process, to end them as a crash would.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavimor::testing {

// Live processes below `ancestor` (at any depth: the engine starts its web processes inside a
// sandbox launcher) whose command name starts with `namePrefix`.
std::vector<pid_t> descendantsNamed(pid_t ancestor, const std::string& namePrefix);

// Whether every one of `processes` that still runs has stopped (SIGSTOP takes effect when a process
// next leaves the kernel: one inside a disk write finishes it first).
bool allStopped(const std::vector<pid_t>& processes);

// The engine's web processes of this test process. The kernel keeps 15 characters of a command
// name, so "WebKitWebProcess" shows as "WebKitWebProces".
std::vector<pid_t> webProcessesOfThisProcess();

// Processes that hold a file open at or below `folder` (among those this process may inspect:
// its user's, or all for root). The engine's network process outlives a program that has just
// exited while it finishes writing what pages stored; this tells when it is done.
std::vector<pid_t> processesWithFilesIn(const std::filesystem::path& folder);

}  // namespace tavimor::testing
