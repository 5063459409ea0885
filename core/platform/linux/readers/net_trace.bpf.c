/* Counts the bytes of every send and receive of a positive length on a TCP
 * or UDP socket of the IPv4 or IPv6 family, summed in the kernel by
 * process, direction, family and protocol. Attached to the tracepoints
 * sock:sock_send_length and sock:sock_recv_length, whose arguments are
 * (struct sock *sk, int ret, int flags). Nothing is written per send: the
 * reader takes the sums on its own period. */
#include <linux/bpf.h>
#include <linux/types.h>

/* libbpf's headers use the kernel's types above. */
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "platform/linux/readers/net_trace_record.h"

#define AF_INET 2
#define AF_INET6 10
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define MSG_PEEK 2
#define EEXIST 17

/* Only the fields read here; their offsets are relocated against the
 * running kernel's BTF when the program is loaded. */
struct sock_common {
  unsigned short skc_family;
} __attribute__((preserve_access_index));

struct sock {
  struct sock_common __sk_common;
  __u16 sk_protocol;
} __attribute__((preserve_access_index));

/* The reader's pid namespace, set before the program is loaded, so that
 * process ids are those the reader sees. In the initial namespace the
 * kernel's own ids are those, and the cheaper helper serves; the verifier
 * drops the branch not taken. */
const volatile __u8 reader_in_initial_pidns = 0;
const volatile __u64 reader_pidns_dev = 0;
const volatile __u64 reader_pidns_ino = 0;

/* Sends and receives that could not be counted: a count map that is full or
 * out of memory. The reader reports it; it only grows. */
__u64 failed_updates = 0;

/* Two count maps, of which the program adds into the one the outer map
 * holds. The reader swaps them on each drain: the kernel returns from the
 * swap only once no program still runs on the map swapped out, which the
 * reader then empties at leisure. A count is thus never read and reset
 * while a send adds to it. Elements are allocated as keys appear, so an
 * idle map costs little memory on hosts with many processors. */
struct counts {
  __uint(type, BPF_MAP_TYPE_PERCPU_HASH);
  __uint(max_entries, NET_TRACE_MAX_KEYS);
  __uint(map_flags, BPF_F_NO_PREALLOC);
  __type(key, struct net_trace_key);
  __type(value, __u64);
};

struct counts counts_0 SEC(".maps");
struct counts counts_1 SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_ARRAY_OF_MAPS);
  __uint(max_entries, 1);
  __type(key, __u32);
  __array(values, struct counts);
} active_counts SEC(".maps") = {
    .values = {[0] = &counts_0},
};

static __always_inline __u32 reader_pid(void) {
  if (reader_in_initial_pidns) return bpf_get_current_pid_tgid() >> 32;
  struct bpf_pidns_info ids = {};
  if (bpf_get_ns_current_pid_tgid(reader_pidns_dev, reader_pidns_ino, &ids, sizeof(ids)) != 0) {
    return 0;
  }
  return ids.tgid;
}

/* Adds to this processor's share of the key's count. The addition is atomic
 * although the share is this processor's alone: on a kernel where programs
 * can be preempted, two of them may interleave on one processor. */
static __always_inline int add_to(void* counts, const struct net_trace_key* key, __u64 bytes) {
  __u64* total = bpf_map_lookup_elem(counts, key);
  if (total) {
    __sync_fetch_and_add(total, bytes);
    return 0;
  }
  /* The first count of the key in this period: create it with the bytes
   * as this processor's share. Another processor may have created it
   * meanwhile; then add to that. */
  const long created = bpf_map_update_elem(counts, key, &bytes, BPF_NOEXIST);
  if (created != -EEXIST) return (int)created;
  total = bpf_map_lookup_elem(counts, key);
  if (!total) return -1;
  __sync_fetch_and_add(total, bytes);
  return 0;
}

static __always_inline void count(struct sock* sk, int length, __u8 direction) {
  if (length <= 0 || !sk) return;
  /* The protocol first: it alone turns away the many Unix sockets. */
  const __u16 protocol = sk->sk_protocol;
  if (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP) return;
  const __u16 family = sk->__sk_common.skc_family;
  if (family != AF_INET && family != AF_INET6) return;
  /* A process outside the reader's namespace has no id to count it under. */
  const __u32 pid = reader_pid();
  if (pid == 0) return;

  struct net_trace_key key = {
      .pid = pid, .family = family, .protocol = (__u8)protocol, .direction = direction};
  const __u32 slot = 0;
  void* counts = bpf_map_lookup_elem(&active_counts, &slot);
  if (!counts || add_to(counts, &key, (__u64)length) != 0) {
    __sync_fetch_and_add(&failed_updates, 1);
  }
}

SEC("tp_btf/sock_send_length")
int BPF_PROG(count_send, struct sock* sk, int ret, int flags) {
  count(sk, ret, NET_TRACE_SEND);
  return 0;
}

/* A peek leaves the data queued for the read that follows it, so only that
 * read counts. */
SEC("tp_btf/sock_recv_length")
int BPF_PROG(count_receive, struct sock* sk, int ret, int flags) {
  if (flags & MSG_PEEK) return 0;
  count(sk, ret, NET_TRACE_RECEIVE);
  return 0;
}

char LICENSE[] SEC("license") = "Dual BSD/GPL";
