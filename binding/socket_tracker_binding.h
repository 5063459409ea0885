// The socket tracker and its event class.
#pragma once

#include <Python.h>

namespace hostlens::binding {

PyTypeObject* py_socket_connection_event_type();
PyTypeObject* py_process_socket_tracker_type();

extern PyMethodDef start_tracking_sockets_def;

}  // namespace hostlens::binding
