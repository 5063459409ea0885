// What the module holds, in registration order: its classes, its public
// functions, then the tool functions, which are set as attributes but not
// named in __all__.
#pragma once

#include <Python.h>

#include <span>

namespace hostlens::binding {

using TypeGetter = PyTypeObject* (*)();

std::span<const TypeGetter> module_classes();
std::span<PyMethodDef> module_functions();
std::span<PyMethodDef> tool_functions();

}  // namespace hostlens::binding
