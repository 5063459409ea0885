// The Python face of the performance-counter queries.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "hostlens/performance_counters.h"

namespace hostlens::binding {

PyTypeObject* py_cpu_times_type();
PyTypeObject* py_disk_io_stats_type();

// A new list of floats, one per processor load.
PyObject* to_py_cpu_usage(const std::vector<double>& loads);

extern PyMethodDef py_get_cpu_usage_def;
extern PyMethodDef py_get_cpu_times_def;
extern PyMethodDef py_get_disk_io_stats_def;

}  // namespace hostlens::binding
