// The Python face of the processor identification.
#pragma once

#include <Python.h>

#include "hostlens/cpu_info.h"

namespace hostlens::binding {

PyTypeObject* py_cpu_info_type();
// A new PyCpuInfo for the record.
PyObject* to_py_cpu_info(const CpuInfo& record);

extern PyMethodDef py_get_cpu_info_def;

}  // namespace hostlens::binding
