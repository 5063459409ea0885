// What hostlens-report and hostlens-exporter read beyond the module's public
// functions. The names start with an underscore: they are registered after
// the public functions, are not in __all__, and may change with any release.
#pragma once

#include <Python.h>

namespace hostlens::binding {

extern PyMethodDef get_process_samples_def;
extern PyMethodDef get_traffic_totals_def;
extern PyMethodDef get_socket_counts_def;
extern PyMethodDef get_network_trace_events_lost_def;

}  // namespace hostlens::binding
