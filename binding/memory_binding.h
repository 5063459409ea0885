// The Python face of the physical-memory query.
#pragma once

#include <Python.h>

#include "hostlens/memory.h"

namespace hostlens::binding {

PyTypeObject* py_memory_info_type();
// A new PyMemoryInfo for the record.
PyObject* to_py_memory_info(const MemoryInfo& record);

extern PyMethodDef py_get_memory_info_def;

}  // namespace hostlens::binding
