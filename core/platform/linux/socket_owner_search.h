// How the stand-in finds the owners of sockets: from a BPF iterator where
// this process may load it and the caller could read every process's
// descriptors anyway, by the pass over /proc/*/fd otherwise. Both give the
// same owners.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/host/iphlpapi.h"
#include "platform/linux/readers/socket_owner_iterator.h"
#include "platform/linux/readers/socket_owners.h"

namespace hostlens::platform::linux_host {

struct FoundOwners {
  std::unique_ptr<SocketOwners> owners;  // null on failure
  int error = 0;                         // the errno of a resource failure
};

// The owners for one query: of every socket, or, given a pid other than
// 0, of that process's sockets (any other socket may show no owner). The
// iterator is run at once; the /proc pass reads as far as each question
// needs.
FoundOwners socket_owners_by(OwnerSearch search, std::optional<std::uint32_t> of_pid);

// This process's iterator once it has loaded. The first call starts the
// load, on a thread of its own, and does not wait for it: until it ends,
// and for good when it fails, the answer is null. A forked child keeps the
// iterator its parent had loaded before the fork (it holds only a link
// that the child's descriptors name as well), and loads its own when the
// parent had not.
const SocketOwnerIterator* loaded_socket_owner_iterator();

// The same, after waiting for a load under way to end.
const SocketOwnerIterator* socket_owner_iterator_after_load();

// Whether the calling thread may read the descriptors of every process
// under /proc: CAP_SYS_PTRACE, with CAP_DAC_READ_SEARCH or
// CAP_DAC_OVERRIDE, in its effective set. Only then does the iterator,
// which sees every process, give what the /proc pass would.
bool may_read_every_process_descriptors();

}  // namespace hostlens::platform::linux_host
