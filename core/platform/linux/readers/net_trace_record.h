/* What the kernel program counts, shared by the program (C, BPF target) and
 * the stand-in (C++): the bytes sent or received, summed by process,
 * direction, family and protocol. */
#pragma once

#include <linux/types.h>

/* The keys each of the two count maps can hold: the processes busy within
 * one drain period, each with up to eight keys (two directions, two
 * families, two protocols), most with two. */
#define NET_TRACE_MAX_KEYS 32768u

enum net_trace_direction { NET_TRACE_SEND = 0, NET_TRACE_RECEIVE = 1 };

struct net_trace_key {
  __u32 pid;      /* in the reader's pid namespace, never 0 */
  __u16 family;   /* AF_INET or AF_INET6 */
  __u8 protocol;  /* IPPROTO_TCP or IPPROTO_UDP */
  __u8 direction; /* a net_trace_direction */
};
