// The child-process tracker and its event class.
#pragma once

#include <Python.h>

namespace hostlens::binding {

PyTypeObject* py_child_process_event_type();
PyTypeObject* py_process_tracker_type();

extern PyMethodDef start_tracking_children_def;

}  // namespace hostlens::binding
