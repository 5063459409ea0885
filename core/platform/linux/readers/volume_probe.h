// The root and the figures of a volume, read on a thread of their own and
// waited for up to a deadline: a stalled network or user-space file system
// blocks stat() and statvfs() of its mount point forever, and nothing may
// wait for it unbounded.
// see: nfs(5) "hard": requests retry forever; filesystems/fuse.rst: a stuck daemon blocks callers
#pragma once

#include <sys/statvfs.h>

#include <chrono>
#include <functional>
#include <string>

namespace hostlens::platform::linux_host {

struct VolumeAnswer {
  bool is_directory = false;  // stat() of the path found a directory
  int error = 0;              // errno of statvfs(), 0 when figures holds
  struct statvfs figures {};
};

struct VolumeProbe {
  enum class Outcome {
    Answered,    // answer holds what the volume said
    Stalled,     // no answer within the deadline, or an earlier probe still waits
    NotStarted,  // no thread could be started
  };
  Outcome outcome = Outcome::Answered;
  VolumeAnswer answer;
};

using VolumeReader = std::function<VolumeAnswer(const std::string& path)>;

// stat() and statvfs() of the path, on the calling thread.
VolumeAnswer read_volume(const std::string& path);

// Runs read on a new thread (every signal blocked, so that the process's
// signals go to the threads that handle them) and waits up to deadline for
// its answer. When none comes, the thread is left to finish on its own and
// the path counts as stalled until it does: later probes of that path answer
// Stalled at once, without a thread, so at most one thread per path waits on
// a file system that does not answer. A forked child forgets the parent's
// stalled paths, whose threads it does not have.
VolumeProbe probe_volume(const std::string& path, std::chrono::milliseconds deadline,
                         const VolumeReader& read = read_volume);

}  // namespace hostlens::platform::linux_host
