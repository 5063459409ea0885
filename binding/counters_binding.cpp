#include "binding/counters_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"

namespace hostlens::binding {
namespace {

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

RecordClass<CpuTimes> g_cpu_times("builtins.PyCpuTimes", kCpuTimesFields);
RecordClass<DiskIoStats> g_disk_io_stats("builtins.PyDiskIoStats", kDiskIoStatsFields);

PyObject* make_cpu_times(const CpuTimes& times) {
  return g_cpu_times.make(times);
}

PyObject* make_disk_io_stats(const DiskIoStats& stats) {
  return g_disk_io_stats.make(stats);
}

constexpr auto kPyGetCpuUsage = module_function(
    "py_get_cpu_usage", FailureRule::InternalFault,
    [](std::uint64_t duration_ms) { return sample_cpu_usage(duration_ms); }, to_py_cpu_usage,
    Parameter("sample_duration", convert_duration));

constexpr auto kPyGetCpuTimes = module_function(
    "py_get_cpu_times", FailureRule::RuntimeError, [] { return read_cpu_times(); },
    list_of<make_cpu_times>);

constexpr auto kPyGetDiskIoStats = module_function(
    "py_get_disk_io_stats", FailureRule::RuntimeError, [] { return sample_disk_io(); },
    list_of<make_disk_io_stats>);

}  // namespace

PyTypeObject* py_cpu_times_type() {
  return g_cpu_times.type();
}

PyTypeObject* py_disk_io_stats_type() {
  return g_disk_io_stats.type();
}

PyObject* to_py_cpu_usage(const std::vector<double>& loads) {
  return py_list(loads, py_float);
}

PyMethodDef py_get_cpu_usage_def = method_def<kPyGetCpuUsage>();
PyMethodDef py_get_cpu_times_def = method_def<kPyGetCpuTimes>();
PyMethodDef py_get_disk_io_stats_def = method_def<kPyGetDiskIoStats>();

}  // namespace hostlens::binding
