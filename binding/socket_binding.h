// The Python face of the socket tables, the connection queries and the
// state summary.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "hostlens/socket.h"

namespace hostlens::binding {

PyTypeObject* py_socket_connection_type();
PyTypeObject* py_socket_state_summary_type();

// A new PySocketConnection for the connection, or for its view.
PyObject* to_py_connection(const SocketConnection& connection);
PyObject* to_py_connection_view(ConnectionView view);
// A new PySocketStateSummary.
PyObject* to_py_socket_summary(const SocketStateSummary& summary);

extern PyMethodDef py_get_socket_summary_def;
extern PyMethodDef get_connections_def;
extern PyMethodDef get_tcp_connections_def;
extern PyMethodDef get_udp_sockets_def;
extern PyMethodDef get_connection_by_pid_def;
extern PyMethodDef get_connection_by_inode_def;
extern PyMethodDef get_connection_by_local_addr_def;
extern PyMethodDef get_connection_by_remote_addr_def;
extern PyMethodDef get_connection_by_state_def;

}  // namespace hostlens::binding
