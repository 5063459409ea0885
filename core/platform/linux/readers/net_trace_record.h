/* What the kernel program counts, shared by the program (C, BPF target) and
 * the stand-in (C++): the bytes sent or received, summed by process,
 * direction, family and protocol, first on each processor for the key it
 * last saw, then in a map of all keys. */
#pragma once

#include <linux/types.h>

/* The keys each of the two count maps can hold: the processes busy within
 * one drain period, each with up to eight keys (two directions, two
 * families, two protocols), most with two. */
#define NET_TRACE_MAX_KEYS 32768u

enum net_trace_direction { NET_TRACE_SEND = 0, NET_TRACE_RECEIVE = 1 };

struct net_trace_key {
  __u32 pid;      /* in the reader's pid namespace; 0 for a process outside it */
  __u16 family;   /* AF_INET or AF_INET6 */
  __u8 protocol;  /* IPPROTO_TCP or IPPROTO_UDP */
  __u8 direction; /* a net_trace_direction */
};

/* The sum a processor keeps for the key of its last send (or receive): the
 * common case, one process sending many times in a row on one processor,
 * then costs no lookup in the map of all keys. */
struct net_trace_pending {
  struct net_trace_key key;
  __u32 tgid;   /* the kernel's id of the process, to recognise it cheaply */
  __u32 events; /* sends or receives summed; 0 when the slot is empty */
  __u64 bytes;
};
