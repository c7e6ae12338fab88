// Another process's resource figures, read from outside as a task manager reads them: handle
// count, GDI and USER objects, threads, working set and CPU time.
//
// On Windows these are the system's own calls. Wine 8 answers some of them with nothing
// (GetGuiResources fails with ERROR_CALL_NOT_IMPLEMENTED, GetProcessHandleCount gives 0, and
// GetProcessTimes of another process gives the caller's own times), so under Wine each of those
// is read from where Wine keeps it; Source() names where each figure came from.
#pragma once

#include <windows.h>

#include <string>

struct ProcessFigures {
  long handles = -1;
  long gdiObjects = -1;
  long userObjects = -1;
  long threads = -1;
  double workingSetKiB = -1;
};

class ProcessWatch {
 public:
  // The process must stay open (and not be ended) while it is watched. exePath is the program
  // as started (a Unix path under Wine, or a Windows path): under Wine it finds the Linux
  // process that runs it, whose CPU time the kernel counts.
  ProcessWatch(HANDLE process, DWORD processId, const std::string& exePath);

  ProcessFigures Sample() const;
  // User and kernel time so far, in seconds; -1 when it cannot be read.
  double CpuSeconds() const;
  // One line saying where each figure comes from.
  std::string Source() const;

 private:
  HANDLE process_;
  DWORD id_;
  bool underWine_;
  long unixPid_ = -1;  // under Wine: the Linux process, or -1 when not found
};
