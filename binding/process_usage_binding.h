// The Python face of one process's CPU use, I/O counters and termination.
#pragma once

#include <Python.h>

namespace hostlens::binding {

PyTypeObject* py_process_io_info_type();

extern PyMethodDef get_process_io_def;
extern PyMethodDef get_process_cpu_usage_def;
extern PyMethodDef kill_process_def;

}  // namespace hostlens::binding
