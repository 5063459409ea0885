// The classes whose instances each hold one record, field by field in the
// order their attributes are listed.
#include <array>
#include <utility>

#include "classes.h"
#include "framework/py_values.h"
#include "framework/record_class.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<MemoryInfo>, 5> kMemoryInfoFields = {{
    {"total", [](const MemoryInfo& m) { return py_int(m.total); }},
    {"available", [](const MemoryInfo& m) { return py_int(m.available); }},
    {"used", [](const MemoryInfo& m) { return py_int(m.used); }},
    {"free", [](const MemoryInfo& m) { return py_int(m.free); }},
    {"usage_percent", [](const MemoryInfo& m) { return py_float(m.usage_percent); }},
}};

constexpr std::array<Field<CpuInfo>, 5> kCpuInfoFields = {{
    {"physical_cores", [](const CpuInfo& c) { return py_int(c.physical_cores); }},
    {"logical_cores", [](const CpuInfo& c) { return py_int(c.logical_cores); }},
    {"model_name", [](const CpuInfo& c) { return py_str(c.model_name); }},
    {"vendor", [](const CpuInfo& c) { return py_str(c.vendor); }},
    {"frequency_mhz", [](const CpuInfo& c) { return py_int(c.frequency_mhz); }},
}};

constexpr std::array<Field<DiskInfo>, 7> kDiskInfoFields = {{
    {"device", [](const DiskInfo& d) { return py_str(d.device); }},
    {"mount_point", [](const DiskInfo& d) { return py_str(d.mount_point); }},
    {"fs_type", [](const DiskInfo& d) { return py_str(d.fs_type); }},
    {"total_bytes", [](const DiskInfo& d) { return py_int(d.total_bytes); }},
    {"used_bytes", [](const DiskInfo& d) { return py_int(d.used_bytes); }},
    {"available_bytes", [](const DiskInfo& d) { return py_int(d.available_bytes); }},
    {"usage_percent", [](const DiskInfo& d) { return py_float(d.usage_percent); }},
}};

constexpr std::array<Field<SocketStateSummary>, 5> kSummaryFields = {{
    {"total", [](const SocketStateSummary& s) { return py_int(s.total); }},
    {"established", [](const SocketStateSummary& s) { return py_int(s.established); }},
    {"listen", [](const SocketStateSummary& s) { return py_int(s.listen); }},
    {"time_wait", [](const SocketStateSummary& s) { return py_int(s.time_wait); }},
    {"close_wait", [](const SocketStateSummary& s) { return py_int(s.close_wait); }},
}};

// PySocketConnection and PySocketConnectionEvent show the same fields.
constexpr std::array<Field<ConnectionView>, 6> kConnectionFields = {{
    {"protocol", [](const ConnectionView& c) { return py_str(c.protocol); }},
    {"local_addr", [](const ConnectionView& c) { return py_str(c.local_addr); }},
    {"remote_addr", [](const ConnectionView& c) { return py_str(c.remote_addr); }},
    {"state", [](const ConnectionView& c) { return py_str(c.state); }},
    {"pid", [](const ConnectionView& c) { return py_int(c.pid); }},
    {"inode", [](const ConnectionView& c) { return py_int(c.inode); }},
}};

constexpr std::array<Field<ProcessView>, 5> kProcessFields = {{
    {"pid", [](const ProcessView& p) { return py_int(p.pid); }},
    {"name", [](const ProcessView& p) { return py_str(p.name); }},
    {"command", [](const ProcessView& p) { return py_str(p.command); }},
    {"status", [](const ProcessView& p) { return py_str(p.status); }},
    {"memory_usage", [](const ProcessView& p) { return py_int(p.memory_usage); }},
}};

constexpr std::array<Field<DirEntry>, 4> kDirEntryFields = {{
    {"name", [](const DirEntry& e) { return py_str(e.name); }},
    {"path", [](const DirEntry& e) { return py_str(e.path); }},
    {"is_dir", [](const DirEntry& e) { return py_bool(e.is_dir); }},
    {"size", [](const DirEntry& e) { return py_int(e.size); }},
}};

constexpr std::array<Field<CpuTimes>, 5> kCpuTimesFields = {{
    {"user", [](const CpuTimes& t) { return py_int(t.user); }},
    {"system", [](const CpuTimes& t) { return py_int(t.system); }},
    {"idle", [](const CpuTimes& t) { return py_int(t.idle); }},
    {"nice", [](const CpuTimes& t) { return py_int(t.nice); }},
    {"iowait", [](const CpuTimes& t) { return py_int(t.iowait); }},
}};

constexpr std::array<Field<DiskIoStats>, 7> kDiskIoStatsFields = {{
    {"device", [](const DiskIoStats& d) { return py_str(d.device); }},
    {"reads", [](const DiskIoStats& d) { return py_int(d.reads); }},
    {"writes", [](const DiskIoStats& d) { return py_int(d.writes); }},
    {"bytes_read", [](const DiskIoStats& d) { return py_int(d.bytes_read); }},
    {"bytes_written", [](const DiskIoStats& d) { return py_int(d.bytes_written); }},
    {"read_time_ms", [](const DiskIoStats& d) { return py_int(d.read_time_ms); }},
    {"write_time_ms", [](const DiskIoStats& d) { return py_int(d.write_time_ms); }},
}};

constexpr std::array<Field<ProcessIoInfo>, 7> kProcessIoFields = {{
    {"pid", [](const ProcessIoInfo& io) { return py_int(io.pid); }},
    {"read_bytes", [](const ProcessIoInfo& io) { return py_int(io.read_bytes); }},
    {"write_bytes", [](const ProcessIoInfo& io) { return py_int(io.write_bytes); }},
    {"read_chars", [](const ProcessIoInfo& io) { return py_int(io.read_chars); }},
    {"write_chars", [](const ProcessIoInfo& io) { return py_int(io.write_chars); }},
    {"read_ops", [](const ProcessIoInfo& io) { return py_int(io.read_ops); }},
    {"write_ops", [](const ProcessIoInfo& io) { return py_int(io.write_ops); }},
}};

constexpr std::array<Field<SocketStatsView>, 7> kSocketStatsFields = {{
    {"pid", [](const SocketStatsView& s) { return py_int(s.pid); }},
    {"fd", [](const SocketStatsView& s) { return py_int(s.fd); }},
    {"protocol", [](const SocketStatsView& s) { return py_str(s.protocol); }},
    {"local_addr", [](const SocketStatsView& s) { return py_str(s.local_addr); }},
    {"remote_addr", [](const SocketStatsView& s) { return py_str(s.remote_addr); }},
    {"bytes_sent", [](const SocketStatsView& s) { return py_int(s.bytes_sent); }},
    {"bytes_received", [](const SocketStatsView& s) { return py_int(s.bytes_received); }},
}};

constexpr std::array<Field<SocketQueueInfo>, 10> kQueueFields = {{
    {"pid", [](const SocketQueueInfo& q) { return py_int(q.pid); }},
    {"fd", [](const SocketQueueInfo& q) { return py_int(q.fd); }},
    {"protocol", [](const SocketQueueInfo& q) { return py_str(protocol_name(q.protocol)); }},
    {"local_addr",
     [](const SocketQueueInfo& q) { return py_str(format_socket_address(q.local_addr)); }},
    {"remote_addr",
     [](const SocketQueueInfo& q) {
       return py_str(q.remote_addr ? format_socket_address(*q.remote_addr) : std::string());
     }},
    {"state", [](const SocketQueueInfo& q) { return py_str(tcp_state_name(q.state)); }},
    {"recv_queue_bytes", [](const SocketQueueInfo& q) { return py_int(q.recv_queue_bytes); }},
    {"recv_queue_hiwat", [](const SocketQueueInfo& q) { return py_int(q.recv_queue_hiwat); }},
    {"send_queue_bytes", [](const SocketQueueInfo& q) { return py_int(q.send_queue_bytes); }},
    {"send_queue_hiwat", [](const SocketQueueInfo& q) { return py_int(q.send_queue_hiwat); }},
}};

RecordClass<MemoryInfo> g_memory_info("builtins.PyMemoryInfo", kMemoryInfoFields);
RecordClass<CpuInfo> g_cpu_info("builtins.PyCpuInfo", kCpuInfoFields);
RecordClass<DiskInfo> g_disk_info("builtins.PyDiskInfo", kDiskInfoFields);
RecordClass<SocketStateSummary> g_socket_state_summary("builtins.PySocketStateSummary",
                                                       kSummaryFields);
RecordClass<ConnectionView> g_socket_connection("builtins.PySocketConnection", kConnectionFields);
RecordClass<ProcessView> g_process_info("builtins.PyProcessInfo", kProcessFields);
RecordClass<DirEntry> g_dir_entry("builtins.PyDirEntry", kDirEntryFields);
RecordClass<CpuTimes> g_cpu_times("builtins.PyCpuTimes", kCpuTimesFields);
RecordClass<DiskIoStats> g_disk_io_stats("builtins.PyDiskIoStats", kDiskIoStatsFields);
RecordClass<ProcessIoInfo> g_process_io_info("builtins.PyProcessIoInfo", kProcessIoFields);
RecordClass<SocketStatsView> g_socket_stats("builtins.PySocketStats", kSocketStatsFields);
RecordClass<SocketQueueInfo> g_socket_queue_info("builtins.PySocketQueueInfo", kQueueFields);
// The socket tracker passes dicts of these fields; the class is never
// instantiated.
RecordClass<ConnectionView> g_socket_connection_event("builtins.PySocketConnectionEvent",
                                                      kConnectionFields);

}  // namespace

PyTypeObject* py_memory_info_type() {
  return g_memory_info.type();
}
PyTypeObject* py_cpu_info_type() {
  return g_cpu_info.type();
}
PyTypeObject* py_disk_info_type() {
  return g_disk_info.type();
}
PyTypeObject* py_socket_state_summary_type() {
  return g_socket_state_summary.type();
}
PyTypeObject* py_socket_connection_type() {
  return g_socket_connection.type();
}
PyTypeObject* py_process_info_type() {
  return g_process_info.type();
}
PyTypeObject* py_dir_entry_type() {
  return g_dir_entry.type();
}
PyTypeObject* py_cpu_times_type() {
  return g_cpu_times.type();
}
PyTypeObject* py_disk_io_stats_type() {
  return g_disk_io_stats.type();
}
PyTypeObject* py_process_io_info_type() {
  return g_process_io_info.type();
}
PyTypeObject* py_socket_stats_type() {
  return g_socket_stats.type();
}
PyTypeObject* py_socket_queue_info_type() {
  return g_socket_queue_info.type();
}
PyTypeObject* py_socket_connection_event_type() {
  return g_socket_connection_event.type();
}

PyObject* to_py_memory_info(const MemoryInfo& record) {
  return g_memory_info.make(record);
}
PyObject* to_py_cpu_info(const CpuInfo& record) {
  return g_cpu_info.make(record);
}
PyObject* to_py_disk_info(const DiskInfo& record) {
  return g_disk_info.make(record);
}
PyObject* to_py_socket_summary(const SocketStateSummary& summary) {
  return g_socket_state_summary.make(summary);
}
PyObject* to_py_connection(const SocketConnection& connection) {
  return g_socket_connection.make(connection_view(connection));
}
PyObject* to_py_connection_view(const ConnectionView& view) {
  return g_socket_connection.make(view);
}
PyObject* to_py_process(const ProcessInfo& record) {
  return g_process_info.make(process_view(record));
}
PyObject* to_py_dir_entry(DirEntry entry) {
  return g_dir_entry.make(std::move(entry));
}
PyObject* to_py_cpu_times(const CpuTimes& times) {
  return g_cpu_times.make(times);
}
PyObject* to_py_disk_io_stats(const DiskIoStats& stats) {
  return g_disk_io_stats.make(stats);
}
PyObject* to_py_process_io(const ProcessIoInfo& io) {
  return g_process_io_info.make(io);
}
PyObject* to_py_socket_stats(const SocketStats& record) {
  return g_socket_stats.make(socket_stats_view(record));
}
PyObject* to_py_socket_queue_info(const SocketQueueInfo& queue) {
  return g_socket_queue_info.make(queue);
}
PyObject* to_py_cpu_usage(const std::vector<double>& loads) {
  return py_list(loads, py_float);
}
PyObject* to_socket_event_dict(const ConnectionView& view) {
  return record_dict(kConnectionFields, view);
}

}  // namespace hostlens::binding
