// Which process holds each socket, from one scan of the descriptors listed
// under /proc/<pid>/fd.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace hostlens::platform::linux_host {

// Socket inode to the lowest pid with a descriptor of it. Only the given
// inodes are looked for; an inode that no readable process holds is absent.
// Processes whose descriptor directory cannot be read are skipped.
std::unordered_map<std::uint64_t, std::uint32_t> find_socket_owners(
    std::span<const std::uint64_t> inodes);

// The inode of a descriptor link text "socket:[12345]", or nullopt.
std::optional<std::uint64_t> socket_inode_of_link(std::string_view link);

}  // namespace hostlens::platform::linux_host
