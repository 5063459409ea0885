/* What the kernel programs read of a socket: its address family and its
 * protocol. Only these fields are declared; their offsets are relocated
 * against the running kernel's BTF when a program is loaded. For the
 * programs (BPF target) alone. */
/* see: CO-RE needs the kernel's BTF, /sys/kernel/btf/vmlinux (CONFIG_DEBUG_INFO_BTF) */
#pragma once

#include <linux/types.h>

#define AF_INET 2
#define AF_INET6 10
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

struct sock_common {
  unsigned short skc_family;
} __attribute__((preserve_access_index));

/* see: kernel 5.6 made sk_protocol a u16 of its own, a bit-field before */
struct sock {
  struct sock_common __sk_common;
  __u16 sk_protocol;
} __attribute__((preserve_access_index));
