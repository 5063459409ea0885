/* Reports every send and receive of a positive length on a TCP or UDP
 * socket of the IPv4 or IPv6 family: the process, the size, the family and
 * the protocol, through ring buffers. Attached to the raw tracepoints
 * sock:sock_send_length and sock:sock_recv_length, whose arguments are
 * (struct sock *sk, int ret, int flags). */
#include <linux/bpf.h>
#include <linux/types.h>

/* libbpf's headers use the kernel's types above. */
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "platform/linux/readers/net_trace_record.h"

#define AF_INET 2
#define AF_INET6 10
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define MSG_PEEK 2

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

/* One ring per processor, so that sockets busy on different processors
 * never contend for one ring's lock and cache lines. The user side creates
 * the rings (NET_TRACE_RING_BYTES each) and sizes this map to the number of
 * possible processors before loading. */
struct ring {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, NET_TRACE_RING_BYTES);
};

struct {
  __uint(type, BPF_MAP_TYPE_ARRAY_OF_MAPS);
  __uint(max_entries, 1);
  __type(key, __u32);
  __array(values, struct ring);
} rings SEC(".maps");

/* Records are submitted without waking the reader, which drains the rings
 * on a short timer: a wakeup per record costs far more than the record.
 * Only a ring filling up faster than the timer drains it wakes the reader
 * early. */
#define WAKE_EARLY_ABOVE (NET_TRACE_RING_BYTES / 2)

static __always_inline __u32 reader_pid(void) {
  if (reader_in_initial_pidns) return bpf_get_current_pid_tgid() >> 32;
  struct bpf_pidns_info ids = {};
  if (bpf_get_ns_current_pid_tgid(reader_pidns_dev, reader_pidns_ino, &ids, sizeof(ids)) != 0) {
    return 0;
  }
  return ids.tgid;
}

static __always_inline int report(struct sock* sk, int length, __u8 direction) {
  if (length <= 0 || !sk) return 0;
  /* The protocol first: it alone turns away the many Unix sockets. */
  const __u16 protocol = BPF_CORE_READ(sk, sk_protocol);
  if (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP) return 0;
  const __u16 family = BPF_CORE_READ(sk, __sk_common.skc_family);
  if (family != AF_INET && family != AF_INET6) return 0;

  const __u32 processor = bpf_get_smp_processor_id();
  void* ring = bpf_map_lookup_elem(&rings, &processor);
  if (!ring) return 0;
  struct net_trace_record* record = bpf_ringbuf_reserve(ring, sizeof(*record), 0);
  if (!record) return 0;
  record->pid = reader_pid();
  record->size = (__u32)length;
  record->family = family;
  record->protocol = (__u8)protocol;
  record->direction = direction;
  const __u64 waiting = bpf_ringbuf_query(ring, BPF_RB_AVAIL_DATA);
  bpf_ringbuf_submit(record, waiting > WAKE_EARLY_ABOVE ? BPF_RB_FORCE_WAKEUP : BPF_RB_NO_WAKEUP);
  return 0;
}

SEC("raw_tp/sock_send_length")
int report_send(struct bpf_raw_tracepoint_args* ctx) {
  return report((struct sock*)ctx->args[0], (int)ctx->args[1], NET_TRACE_SEND);
}

/* A peek leaves the data queued for the read that follows it, so only that
 * read counts. */
SEC("raw_tp/sock_recv_length")
int report_receive(struct bpf_raw_tracepoint_args* ctx) {
  if ((int)ctx->args[2] & MSG_PEEK) return 0;
  return report((struct sock*)ctx->args[0], (int)ctx->args[1], NET_TRACE_RECEIVE);
}

char LICENSE[] SEC("license") = "Dual BSD/GPL";
