// The module's classes: the type of each, made on first need (null with the
// exception set when it cannot be made), and the conversions that make
// their instances; the tracker starts, which make the tracker handles.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "hostlens/cpu_info.h"
#include "hostlens/directory.h"
#include "hostlens/disk.h"
#include "hostlens/memory.h"
#include "hostlens/performance_counters.h"
#include "hostlens/process.h"
#include "hostlens/process_usage.h"
#include "hostlens/socket.h"
#include "hostlens/socket_queues.h"
#include "hostlens/socket_stats.h"

namespace hostlens::binding {

// Record classes (record_classes.cpp).
PyTypeObject* py_memory_info_type();
PyTypeObject* py_cpu_info_type();
PyTypeObject* py_disk_info_type();
PyTypeObject* py_socket_state_summary_type();
PyTypeObject* py_socket_connection_type();
PyTypeObject* py_process_info_type();
PyTypeObject* py_dir_entry_type();
PyTypeObject* py_cpu_times_type();
PyTypeObject* py_disk_io_stats_type();
PyTypeObject* py_process_io_info_type();
PyTypeObject* py_socket_stats_type();
PyTypeObject* py_socket_queue_info_type();
PyTypeObject* py_socket_connection_event_type();

// A new instance of the record's class.
PyObject* to_py_memory_info(const MemoryInfo& record);
PyObject* to_py_cpu_info(const CpuInfo& record);
PyObject* to_py_disk_info(const DiskInfo& record);
PyObject* to_py_socket_summary(const SocketStateSummary& summary);
PyObject* to_py_connection(const SocketConnection& connection);
PyObject* to_py_connection_view(const ConnectionView& view);
PyObject* to_py_process(const ProcessInfo& record);
PyObject* to_py_dir_entry(DirEntry entry);
PyObject* to_py_cpu_times(const CpuTimes& times);
PyObject* to_py_disk_io_stats(const DiskIoStats& stats);
PyObject* to_py_process_io(const ProcessIoInfo& io);
PyObject* to_py_socket_stats(const SocketStats& record);
PyObject* to_py_socket_queue_info(const SocketQueueInfo& queue);
// A new list of floats, one per processor load.
PyObject* to_py_cpu_usage(const std::vector<double>& loads);
// A new dict of the fields PySocketConnectionEvent shows, as the socket
// tracker passes a record to its callback.
PyObject* to_socket_event_dict(const ConnectionView& view);

// Tracker classes and starts (trackers.cpp). Each start returns the new
// handle of a tracker whose thread runs, or null with the exception set.
PyTypeObject* py_child_process_event_type();
PyTypeObject* py_process_tracker_type();
PyTypeObject* py_process_socket_tracker_type();
PyTypeObject* py_process_queue_tracker_type();
PyObject* start_child_tracker(std::uint32_t pid, PyObject* callback);
PyObject* start_socket_tracker(std::uint32_t pid, PyObject* callback);
PyObject* start_queue_tracker(std::uint32_t pid, PyObject* callback);

// PySystemSummary (system_summary.cpp).
PyTypeObject* py_system_summary_type();

}  // namespace hostlens::binding
