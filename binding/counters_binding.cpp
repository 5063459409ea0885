#include "binding/counters_binding.h"

#include <array>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"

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

PyObject* py_get_cpu_usage(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"py_get_cpu_usage", {"sample_duration"}};
  return call_with_one_argument(kSignature, args, nargs, kwnames, convert_duration,
                                [](std::uint64_t duration_ms) -> PyObject* {
                                  const auto loads = sample_cpu_usage(duration_ms);
                                  if (!loads.ok()) return raise_query_fault(loads.error());
                                  return to_py_cpu_usage(loads.value());
                                });
}

PyObject* py_get_cpu_times(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* {
    return py_list(read_cpu_times(), [](const CpuTimes& t) { return g_cpu_times.make(t); });
  });
}

PyObject* py_get_disk_io_stats(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* {
    const auto stats = sample_disk_io();
    if (!stats.ok()) return raise_debug_runtime_error(stats.error());
    return py_list(stats.value(), [](const DiskIoStats& d) { return g_disk_io_stats.make(d); });
  });
}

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

PyMethodDef py_get_cpu_usage_def = {"py_get_cpu_usage", fastcall(py_get_cpu_usage),
                                    METH_FASTCALL | METH_KEYWORDS,
                                    "py_get_cpu_usage(sample_duration)\n--\n\n"};
PyMethodDef py_get_cpu_times_def = {"py_get_cpu_times", py_get_cpu_times, METH_NOARGS,
                                    "py_get_cpu_times()\n--\n\n"};
PyMethodDef py_get_disk_io_stats_def = {"py_get_disk_io_stats", py_get_disk_io_stats, METH_NOARGS,
                                        "py_get_disk_io_stats()\n--\n\n"};

}  // namespace hostlens::binding
