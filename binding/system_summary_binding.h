// PySystemSummary: the host gathered in its constructor, answered from the
// gathered data by its attributes and methods.
#pragma once

#include <Python.h>

namespace hostlens::binding {

PyTypeObject* py_system_summary_type();

}  // namespace hostlens::binding
