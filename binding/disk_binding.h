// The Python face of the volume query.
#pragma once

#include <Python.h>

#include "hostlens/disk.h"

namespace hostlens::binding {

PyTypeObject* py_disk_info_type();
// A new PyDiskInfo for the record.
PyObject* to_py_disk_info(const DiskInfo& record);

extern PyMethodDef py_get_disks_def;

}  // namespace hostlens::binding
