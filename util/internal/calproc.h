// Private to libtoolbox: what the process control of services knows about processes.
#pragma once

#include <sys/types.h>

#include <string>

namespace ovk::calproc {

// The program a service runs: the system's service table, else a program named like
// the service.
std::string ExpectedProgram(const char* service);

// The short name the process table gives the process (at most 15 characters).
bool ReadShortName(pid_t pid, std::string* name);

// pid > 0 names a process that exists and has not ended (a zombie has ended).
bool ProcessAlive(pid_t pid);

// The process is alive and runs the service's program.
bool IsServiceProcess(const char* service, pid_t pid);

// kill() to the process group of pid, or to the process alone when it exists but leads
// no group of its own. Refuses pid 1 and below (EINVAL). kill()'s result and errno.
int SignalGroup(pid_t pid, int sig);

// The text of an errno value.
std::string ErrorText(int error);

}  // namespace ovk::calproc
