// The Python face of the process list.
#pragma once

#include <Python.h>

#include "hostlens/process.h"

namespace hostlens::binding {

PyTypeObject* py_process_info_type();
// A new PyProcessInfo for the record.
PyObject* to_py_process(const ProcessInfo& record);

extern PyMethodDef get_processes_def;
extern PyMethodDef get_process_count_def;
extern PyMethodDef get_process_by_pid_def;

}  // namespace hostlens::binding
