// The Python face of the per-process traffic counters.
#pragma once

#include <Python.h>

#include "hostlens/socket_stats.h"

namespace hostlens::binding {

PyTypeObject* py_socket_stats_type();
// A new PySocketStats for the record.
PyObject* to_py_socket_stats(const SocketStats& record);

extern PyMethodDef get_process_socket_stats_def;

}  // namespace hostlens::binding
