/* One socket send or receive as the kernel program reports it to user
 * space, and the rings it goes through. Shared by the program (C, BPF
 * target) and the stand-in (C++). */
#pragma once

#include <linux/types.h>

/* The size of each processor's ring: about 10,900 records of 24 bytes (the
 * ring's own header included). Larger rings cost every record more in cache
 * misses. */
#define NET_TRACE_RING_BYTES (256u << 10)

enum net_trace_direction { NET_TRACE_SEND = 0, NET_TRACE_RECEIVE = 1 };

struct net_trace_record {
  __u32 pid;      /* in the reader's pid namespace; 0 for a process outside it */
  __u32 size;     /* bytes sent or received, always positive */
  __u16 family;   /* AF_INET or AF_INET6 */
  __u8 protocol;  /* IPPROTO_TCP or IPPROTO_UDP */
  __u8 direction; /* a net_trace_direction */
};
