// The module's internal-fault exception, a direct subclass of BaseException
// so that an ordinary `except Exception:` lets it through.
#pragma once

#include <Python.h>

#include <string_view>

#include "hostlens/error.h"

namespace hostlens::binding {

// The exception type, created on first use and kept for the process; null
// with an exception set when it cannot be created.
PyObject* internal_fault_type();

// Sets InternalFault with the message; returns null for the caller to return.
PyObject* raise_internal_fault(std::string_view message);

// A query failed where a value was required.
PyObject* raise_query_fault(const Error& error);

}  // namespace hostlens::binding
