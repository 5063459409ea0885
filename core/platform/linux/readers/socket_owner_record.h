/* What the socket owner iterator writes for each descriptor of a TCP or
 * UDP socket (IPv4 or IPv6), shared by the program (C, BPF target) and the
 * stand-in (C++). */
#pragma once

#include <linux/types.h>

struct socket_owner_record {
  __u32 pid;   /* the holding process, as the reader's pid namespace numbers it */
  __u32 fd;    /* the descriptor */
  __u64 inode; /* the socket's inode, as a descriptor link "socket:[inode]" shows it */
};
