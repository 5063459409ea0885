// The Python face of the socket tables, the connection queries and the
// state summary.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "hostlens/socket.h"

namespace hostlens::binding {

// The six attribute values of a PySocketConnection.
struct ConnectionView {
  std::string_view protocol;
  std::string local_addr;
  std::string remote_addr;  // 127.0.0.1:0 when the connection has no remote
  std::string_view state;
  std::uint32_t pid;  // 0 when absent
  std::uint64_t inode;
};

ConnectionView connection_view(const SocketConnection& connection);

PyTypeObject* py_socket_connection_type();
PyTypeObject* py_socket_state_summary_type();

// A new PySocketConnection for the connection, or for its view.
PyObject* to_py_connection(const SocketConnection& connection);
PyObject* to_py_connection(ConnectionView view);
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
