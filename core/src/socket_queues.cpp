#include "src/socket_queues.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "platform/host.h"
#include "src/socket_table.h"

namespace hostlens {
namespace {

constexpr const char* kPrefix = "[QueueStats] ";

const char* block_name(win::TCP_ESTATS_TYPE type) {
  return type == win::TcpConnectionEstatsSendBuff ? "SendBuff" : "Rec";
}

// The row in the MIB_TCPROW layout the statistics calls take: the first
// five fields of the owner-pid row.
win::MIB_TCPROW connection_row(const win::MIB_TCPROW_OWNER_PID& row) {
  return win::MIB_TCPROW{row.dwState, row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr,
                         row.dwRemotePort};
}

void enable_collection(platform::IpHelper& api, DiagnosticSink& diagnostics,
                       const win::MIB_TCPROW& row, win::TCP_ESTATS_TYPE type) {
  std::array<win::UCHAR, 1> rw = {1};  // EnableCollection
  const win::ULONG code = api.SetPerTcpConnectionEStats(&row, type, rw.data(), 0,
                                                        static_cast<win::ULONG>(rw.size()), 0);
  if (code != win::NO_ERROR) {
    diagnostics.write_line(std::string(kPrefix) + "SetPerTcpConnectionEStats(" + block_name(type) +
                           ") returned " + std::to_string(code));
  }
}

// Reads the dynamic block of the type into a zero-filled Block; nullopt
// when the call fails. Either way the call's code is reported.
template <class Block>
std::optional<Block> read_block(platform::IpHelper& api, DiagnosticSink& diagnostics,
                                const win::MIB_TCPROW& row, win::TCP_ESTATS_TYPE type,
                                const std::string& local_text) {
  std::array<win::UCHAR, sizeof(Block)> rod{};
  const win::ULONG code = api.GetPerTcpConnectionEStats(
      &row, type, nullptr, 0, 0, nullptr, 0, 0, rod.data(), 0, static_cast<win::ULONG>(rod.size()));
  diagnostics.write_line(std::string(kPrefix) + "GetPerTcpConnectionEStats(" + block_name(type) +
                         ") returned " + std::to_string(code) + " for " + local_text);
  if (code != win::NO_ERROR) return std::nullopt;
  Block block{};
  std::memcpy(&block, rod.data(), sizeof(block));
  return block;
}

SocketQueueInfo queue_info(platform::IpHelper& api, DiagnosticSink& diagnostics,
                           const win::MIB_TCPROW_OWNER_PID& owner_row) {
  const SocketConnection connection = decode_row(owner_row);
  SocketQueueInfo info;
  info.pid = owner_row.dwOwningPid;
  info.protocol = SocketProtocol::Tcp;
  info.local_addr = connection.local_addr;
  info.remote_addr = connection.remote_addr;
  info.state = connection.state;

  const win::MIB_TCPROW row = connection_row(owner_row);
  enable_collection(api, diagnostics, row, win::TcpConnectionEstatsSendBuff);
  enable_collection(api, diagnostics, row, win::TcpConnectionEstatsRec);

  const std::string local_text = format_socket_address(connection.local_addr);
  if (const auto send = read_block<win::TCP_ESTATS_SEND_BUFF_ROD_v0>(
          api, diagnostics, row, win::TcpConnectionEstatsSendBuff, local_text)) {
    info.send_queue_bytes = capped_queue_sum(send->CurRetxQueue, send->CurAppWQueue);
    diagnostics.write_line(std::string(kPrefix) +
                           "  CurAppWQueue=" + std::to_string(send->CurAppWQueue) +
                           " CurRetxQueue=" + std::to_string(send->CurRetxQueue) +
                           " send_queue=" + std::to_string(info.send_queue_bytes));
  }
  if (const auto rec = read_block<win::TCP_ESTATS_REC_ROD_v0>(
          api, diagnostics, row, win::TcpConnectionEstatsRec, local_text)) {
    info.recv_queue_bytes = capped_queue_sum(rec->CurAppRQueue, rec->CurReasmQueue);
    diagnostics.write_line(std::string(kPrefix) +
                           "  CurAppRQueue=" + std::to_string(rec->CurAppRQueue) +
                           " CurReasmQueue=" + std::to_string(rec->CurReasmQueue) +
                           " recv_queue=" + std::to_string(info.recv_queue_bytes));
  }
  return info;
}

}  // namespace

std::uint32_t capped_queue_sum(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
  if (a >= kLargest || b >= kLargest - a) return static_cast<std::uint32_t>(kLargest);
  return static_cast<std::uint32_t>(a + b);
}

Result<std::vector<SocketQueueInfo>> process_socket_queues(std::uint32_t pid,
                                                           platform::IpHelper& api,
                                                           DiagnosticSink& diagnostics) {
  const platform::TableQueryScope query(api, pid);
  const auto table = read_ip_table(api, IpTable::Tcp, win::kAfInet);
  if (!table.ok()) return table.error();
  std::vector<SocketQueueInfo> queues;
  for (const auto& row : table_rows<win::MIB_TCPROW_OWNER_PID>(table.value())) {
    if (row.dwOwningPid != pid) continue;
    queues.push_back(queue_info(api, diagnostics, row));
  }
  return queues;
}

Result<std::vector<SocketQueueInfo>> process_socket_queues(std::uint32_t pid) {
  return process_socket_queues(pid, platform::host_iphlpapi(), standard_error_sink());
}

}  // namespace hostlens
