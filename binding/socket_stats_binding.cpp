#include "binding/socket_stats_binding.h"

#include <array>
#include <string>
#include <string_view>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"

namespace hostlens::binding {
namespace {

// What PySocketStats shows of a connection.
struct SocketStatsView {
  std::uint32_t pid;
  std::uint32_t fd;
  std::string_view protocol;
  std::string local_addr;
  std::string remote_addr;  // empty when the connection has no remote
  std::uint64_t bytes_sent;
  std::uint64_t bytes_received;
};

constexpr std::array<Field<SocketStatsView>, 7> kSocketStatsFields = {{
    {"pid", [](const SocketStatsView& s) { return py_int(s.pid); }},
    {"fd", [](const SocketStatsView& s) { return py_int(s.fd); }},
    {"protocol", [](const SocketStatsView& s) { return py_str(s.protocol); }},
    {"local_addr", [](const SocketStatsView& s) { return py_str(s.local_addr); }},
    {"remote_addr", [](const SocketStatsView& s) { return py_str(s.remote_addr); }},
    {"bytes_sent", [](const SocketStatsView& s) { return py_int(s.bytes_sent); }},
    {"bytes_received", [](const SocketStatsView& s) { return py_int(s.bytes_received); }},
}};

RecordClass<SocketStatsView> g_socket_stats("builtins.PySocketStats", kSocketStatsFields);

constexpr auto kGetProcessSocketStats = module_function(
    "get_process_socket_stats", FailureRule::RuntimeError,
    [](std::uint32_t pid) { return process_socket_stats(pid); }, list_of<to_py_socket_stats>,
    Parameter("pid", convert_pid));

}  // namespace

PyTypeObject* py_socket_stats_type() {
  return g_socket_stats.type();
}

PyObject* to_py_socket_stats(const SocketStats& record) {
  return g_socket_stats.make(SocketStatsView{
      record.pid,
      record.fd,
      protocol_name(record.protocol),
      format_socket_address(record.local_addr),
      record.remote_addr ? format_socket_address(*record.remote_addr) : std::string(),
      record.bytes_sent,
      record.bytes_received,
  });
}

PyMethodDef get_process_socket_stats_def = method_def<kGetProcessSocketStats>();

}  // namespace hostlens::binding
