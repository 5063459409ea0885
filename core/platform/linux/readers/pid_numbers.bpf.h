/* What the kernel programs read of a task's process ids: the number a task
 * has in each pid namespace it belongs to, from the initial one (level 0)
 * down to its own. Only these fields are declared; their offsets are
 * relocated against the running kernel's BTF when a program is loaded. For
 * the programs (BPF target) alone. */
/* see: include/linux/pid.h struct pid numbers[level + 1]; one upid per namespace level */
#pragma once

#include <bpf/bpf_core_read.h>

struct ns_common {
  unsigned int inum;
} __attribute__((preserve_access_index));

struct pid_namespace {
  struct ns_common ns;
} __attribute__((preserve_access_index));

struct upid {
  int nr;
  struct pid_namespace* ns;
} __attribute__((preserve_access_index));

struct pid {
  unsigned int level;
  struct upid numbers[1];
} __attribute__((preserve_access_index));

struct task_struct {
  int pid;
  int tgid;
  struct task_struct* group_leader;
  struct pid* thread_pid;
} __attribute__((preserve_access_index));

/* The deepest pid namespace level the kernel allows (MAX_PID_NS_LEVEL). */
/* see: include/linux/pid_namespace.h MAX_PID_NS_LEVEL */
#define MAX_PID_NAMESPACE_LEVEL 32

/* The number at `level` of a process id that has one there, and the
 * namespace that gives it; 0 and null when it has none. */
static __always_inline struct upid pid_at_level(struct pid* id, unsigned int level) {
  struct upid at = {};
  if (level > MAX_PID_NAMESPACE_LEVEL || BPF_CORE_READ(id, level) < level) return at;
  bpf_core_read(&at, sizeof(at), &id->numbers[level]);
  return at;
}
