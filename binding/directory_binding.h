// The Python face of the directory listing.
#pragma once

#include <Python.h>

namespace hostlens::binding {

PyTypeObject* py_dir_entry_type();

extern PyMethodDef list_dir_def;

}  // namespace hostlens::binding
