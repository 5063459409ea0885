/* Writes one socket_owner_record for each descriptor that a process holds
 * of a TCP or UDP socket of the IPv4 or IPv6 family: an iterator over the
 * descriptors of the tasks in the reader's pid namespace, run by each read
 * of an iterator made from its link. It reads what /proc/<pid>/fd shows:
 * the descriptors of each process's leader, with the process id the reader
 * knows it by. */
/* see: kernel 5.8 iter/task_file; 5.11 bpf_sock_from_file(), bpf_get_current_task_btf() */
#include <linux/bpf.h>
#include <linux/types.h>

/* libbpf's headers use the kernel's types above. */
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "platform/linux/readers/inet_sock.bpf.h"
#include "platform/linux/readers/pid_numbers.bpf.h"
#include "platform/linux/readers/socket_owner_record.h"

/* Only the fields read here; their offsets are relocated against the
 * running kernel's BTF when the program is loaded. */
struct inode {
  unsigned long i_ino;
} __attribute__((preserve_access_index));

struct file {
  struct inode* f_inode;
} __attribute__((preserve_access_index));

struct socket {
  struct sock* sk;
} __attribute__((preserve_access_index));

struct seq_file;

struct bpf_iter_meta {
  struct seq_file* seq;
} __attribute__((preserve_access_index));

struct bpf_iter__task_file {
  struct bpf_iter_meta* meta;
  struct task_struct* task;
  __u32 fd;
  struct file* file;
} __attribute__((preserve_access_index));

SEC("iter/task_file")
int socket_owners(struct bpf_iter__task_file* ctx) {
  struct task_struct* task = ctx->task;
  struct file* file = ctx->file;
  if (!task || !file) return 0;
  /* /proc/<pid>/fd lists the table of the process's leader; a thread that
   * unshared its table has descriptors the leader has not. */
  /* see: kernel 5.10 task_file skips threads sharing the leader's table, not unshare(2)d ones */
  if (task->pid != task->tgid) return 0;

  struct socket* socket = bpf_sock_from_file(file);
  if (!socket) return 0;
  struct sock* sk = socket->sk;
  if (!sk) return 0;
  const __u16 protocol = sk->sk_protocol;
  if (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP) return 0;
  const __u16 family = sk->__sk_common.skc_family;
  if (family != AF_INET && family != AF_INET6) return 0;

  /* The reader (the task reading the iterator) knows the process by its
   * number at the level of the reader's own pid namespace, the one the
   * iterator walks: the same namespace gives both numbers. */
  struct pid* reader_id =
      BPF_CORE_READ((struct task_struct*)bpf_get_current_task_btf(), thread_pid);
  const unsigned int level = BPF_CORE_READ(reader_id, level);
  const struct upid reader = pid_at_level(reader_id, level);
  const struct upid holder = pid_at_level(BPF_CORE_READ(task, thread_pid), level);
  if (holder.nr == 0 || holder.ns != reader.ns) return 0;

  struct socket_owner_record record = {
      .pid = (__u32)holder.nr,
      .fd = ctx->fd,
      .inode = BPF_CORE_READ(file, f_inode, i_ino),
  };
  bpf_seq_write(ctx->meta->seq, &record, sizeof(record));
  return 0;
}

char LICENSE[] SEC("license") = "Dual BSD/GPL";
