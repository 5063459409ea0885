/* Counts the bytes of every send and receive of a positive length on a TCP
 * or UDP socket of the IPv4 or IPv6 family, summed in the kernel by
 * process, direction, family and protocol. Attached to the tracepoints
 * sock:sock_send_length and sock:sock_recv_length, whose arguments are
 * (struct sock *sk, int ret, int flags). Nothing is written per send: the
 * reader takes the sums on its own period. */
/* see: include/trace/events/sock.h sock_send_length, sock_recv_length (kernel 6.3) */
#include <linux/bpf.h>
#include <linux/types.h>

/* libbpf's headers use the kernel's types above. */
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "platform/linux/readers/inet_sock.bpf.h"
#include "platform/linux/readers/net_trace_record.h"
#include "platform/linux/readers/pid_numbers.bpf.h"

#define MSG_PEEK 2
#define EEXIST 17

/* The reader's pid namespace, set before the program is loaded, so that
 * process ids are those the reader sees. In the initial namespace the
 * kernel's own ids are those, and the cheaper helper serves; the verifier
 * drops the branch not taken. */
const volatile __u8 reader_in_initial_pidns = 0;
const volatile __u64 reader_pidns_dev = 0;
const volatile __u64 reader_pidns_ino = 0;

/* Sends and receives that could not be counted: their sum found the map of
 * all keys full or out of memory. The reader reports it; it only grows. */
__u64 failed_updates = 0;

/* The sums live in two generations of maps, and the program adds into the
 * generation that the two outer maps hold. On each take the reader swaps
 * both; the kernel returns from each swap only once no program still runs
 * on what was swapped out, which the reader then empties at leisure. A sum
 * is thus never read and reset while a send adds to it. */

/* Each processor's sum for the key it last saw, one slot per direction, so
 * that each slot belongs to one of the two programs. The kernel never
 * starts a program on a processor where it is already running (it skips
 * that run and counts it), so a slot has one writer at a time and needs no
 * atomic operation. */
/* see: kernel 6.1 __bpf_trace_run(): a run nested on one CPU is skipped, counted as a miss */
struct pending_sums {
  __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
  __uint(max_entries, 2);
  __type(key, __u32);
  __type(value, struct net_trace_pending);
};

/* The sums of all keys, each processor's share apart. Elements are
 * allocated as keys appear, so an idle map costs little memory on hosts
 * with many processors. */
struct key_sums {
  __uint(type, BPF_MAP_TYPE_PERCPU_HASH);
  __uint(max_entries, NET_TRACE_MAX_KEYS);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct net_trace_key);
  __type(value, __u64);
};

struct pending_sums pending_0 SEC(".maps");
struct pending_sums pending_1 SEC(".maps");
struct key_sums key_sums_0 SEC(".maps");
struct key_sums key_sums_1 SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_ARRAY_OF_MAPS);
  __uint(max_entries, 1);
  __type(key, __u32);
  __array(values, struct pending_sums);
} active_pending SEC(".maps") = {
    .values = {[0] = &pending_0},
};

struct {
  __uint(type, BPF_MAP_TYPE_ARRAY_OF_MAPS);
  __uint(max_entries, 1);
  __type(key, __u32);
  __array(values, struct key_sums);
} active_key_sums SEC(".maps") = {
    .values = {[0] = &key_sums_0},
};

static __always_inline __u32 reader_pid(__u32 tgid) {
  if (reader_in_initial_pidns) return tgid;
  struct bpf_pidns_info ids = {};
  if (bpf_get_ns_current_pid_tgid(reader_pidns_dev, reader_pidns_ino, &ids, sizeof(ids)) == 0) {
    return ids.tgid;
  }
  /* A sender in a namespace nested below the reader's has a number there
   * too, at the level of the reader's namespace, which is one of the levels
   * above the sender's own. */
  /* see: bpf_get_ns_current_pid_tgid() answers only in the current task's own namespace */
  struct pid* id =
      BPF_CORE_READ((struct task_struct*)bpf_get_current_task_btf(), group_leader, thread_pid);
  const unsigned int own_level = BPF_CORE_READ(id, level);
  for (unsigned int level = 0; level < MAX_PID_NAMESPACE_LEVEL && level < own_level; ++level) {
    const struct upid number = pid_at_level(id, level);
    if (number.ns && BPF_CORE_READ(number.ns, ns.inum) == reader_pidns_ino) return (__u32)number.nr;
  }
  return 0;
}

/* Adds the bytes to this processor's share of the key's count. Only the
 * program of the key's direction adds to it, so the share, like a pending
 * slot, has one writer at a time. */
static __always_inline int add_to(void* key_sums, const struct net_trace_key* key, __u64 bytes) {
  __u64* total = bpf_map_lookup_elem(key_sums, key);
  if (total) {
    *total += bytes;
    return 0;
  }
  /* The key's first sum in this generation: create it with the bytes as
   * this processor's share; the other shares start at 0. Another processor
   * may have created it meanwhile; then add to that. */
  /* see: bpf(2) BPF_NOEXIST: EEXIST; hashtab.c pcpu_init_value() zeroes other CPUs */
  const long created = bpf_map_update_elem(key_sums, key, &bytes, BPF_NOEXIST);
  if (created != -EEXIST) return (int)created;
  total = bpf_map_lookup_elem(key_sums, key);
  if (!total) return -1;
  *total += bytes;
  return 0;
}

/* Moves a processor's pending sum into the map of all keys. A process
 * outside the reader's namespace has no id to count it under. */
static __always_inline void flush(struct net_trace_pending* pending) {
  if (pending->events == 0 || pending->key.pid == 0) return;
  const __u32 slot = 0;
  void* key_sums = bpf_map_lookup_elem(&active_key_sums, &slot);
  if (!key_sums || add_to(key_sums, &pending->key, pending->bytes) != 0) {
    __sync_fetch_and_add(&failed_updates, pending->events);
  }
}

static __always_inline void count(struct sock* sk, int length, __u32 direction) {
  if (length <= 0 || !sk) return;
  /* The protocol first: it alone turns away the many Unix sockets. */
  const __u16 protocol = sk->sk_protocol;
  if (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP) return;
  const __u16 family = sk->__sk_common.skc_family;
  if (family != AF_INET && family != AF_INET6) return;

  const __u32 slot = 0;
  void* pendings = bpf_map_lookup_elem(&active_pending, &slot);
  struct net_trace_pending* pending = pendings ? bpf_map_lookup_elem(pendings, &direction) : 0;
  if (!pending) {
    __sync_fetch_and_add(&failed_updates, 1);
    return;
  }
  const __u32 tgid = bpf_get_current_pid_tgid() >> 32;
  if (pending->events != 0 && pending->tgid == tgid && pending->key.family == family &&
      pending->key.protocol == protocol) {
    pending->events += 1;
    pending->bytes += (__u64)length;
    return;
  }
  flush(pending);
  pending->key.pid = reader_pid(tgid);
  pending->key.family = family;
  pending->key.protocol = (__u8)protocol;
  pending->key.direction = (__u8)direction;
  pending->tgid = tgid;
  pending->events = 1;
  pending->bytes = (__u64)length;
}

SEC("tp_btf/sock_send_length")
int BPF_PROG(count_send, struct sock* sk, int ret, int flags) {
  count(sk, ret, NET_TRACE_SEND);
  return 0;
}

/* A peek leaves the data queued for the read that follows it, so only that
 * read counts. */
/* see: net/socket.c sock_recvmsg_nosec(): sock_recv_length fires for MSG_PEEK too */
SEC("tp_btf/sock_recv_length")
int BPF_PROG(count_receive, struct sock* sk, int ret, int flags) {
  if (flags & MSG_PEEK) return 0;
  count(sk, ret, NET_TRACE_RECEIVE);
  return 0;
}

char LICENSE[] SEC("license") = "Dual BSD/GPL";
