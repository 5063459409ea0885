// The socket queue statistics of a process and the queue tracker.
#pragma once

#include <Python.h>

namespace hostlens::binding {

PyTypeObject* py_socket_queue_info_type();
PyTypeObject* py_process_queue_tracker_type();

extern PyMethodDef get_process_socket_queues_def;
extern PyMethodDef start_tracking_queues_def;

}  // namespace hostlens::binding
