// What a declaration (declaration.h) yields: its name as messages show it
// and its text signature, each made once; its call frame (bind, convert,
// query, answer or raise by its failure rule); and its entry in a method
// table or attribute table.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/call_frame.h"
#include "framework/declaration.h"
#include "framework/internal_fault.h"
#include "framework/pending_signals.h"
#include "hostlens/result.h"

namespace hostlens::binding {
namespace derived {

template <class T>
inline constexpr bool kIsResult = false;
template <class T>
inline constexpr bool kIsResult<Result<T>> = true;

// "PySystemSummary.get_process_by_pid", as messages show the function.
template <class D>
std::string qualified_name(const D& declaration) {
  std::string name;
  if (declaration.kind == CallKind::Method && declaration.owner != nullptr) {
    name = std::string(declaration.owner) + ".";
  }
  return name + declaration.name;
}

// "get_process_by_pid($self, pid)\n--\n\n", for __text_signature__.
template <class D>
std::string signature(const D& declaration) {
  std::string text = std::string(declaration.name) + "(";
  const char* separator = "";
  if (declaration.kind == CallKind::Method) {
    text += "$self";
    separator = ", ";
  }
  std::apply(
      [&](const auto&... parameter) {
        ((text += separator, text += parameter.name, separator = ", "), ...);
      },
      declaration.parameters);
  return text + ")\n--\n\n";
}

// Both made on first use and kept for the process, where method tables and
// messages can point at them.
template <const auto& D>
const char* qualified_name_text() {
  static const std::string text = qualified_name(D);
  return text.c_str();
}

template <const auto& D>
const char* signature_text() {
  static const std::string text = signature(D);
  return text.c_str();
}

template <const auto& D>
constexpr std::size_t arity() {
  return std::remove_cvref_t<decltype(D)>::kArity;
}

template <const auto& D>
inline constexpr auto kParameterNames = std::apply(
    [](const auto&... parameter) {
      return std::array<const char*, sizeof...(parameter)>{parameter.name...};
    },
    D.parameters);

template <const auto& D>
inline constexpr bool kSharedRule =
    std::is_same_v<std::remove_cvref_t<decltype(D.rule)>, FailureRule>;

template <const auto& D, class... Arguments>
PyObject* raise_failure(const Error& error, const Arguments&... arguments) {
  if constexpr (!kSharedRule<D>) {
    return D.rule(error, arguments...);
  } else if constexpr (D.rule == FailureRule::RuntimeError) {
    return raise_debug_runtime_error(error);
  } else {
    static_assert(D.rule == FailureRule::InternalFault,
                  "a query that can fail needs a rule that raises for it");
    return raise_query_fault(error);
  }
}

template <const auto& D, class Value>
PyObject* answer(PyObject* target, Value&& value) {
  if constexpr (D.kind == CallKind::Constructor) {
    return D.answer(reinterpret_cast<PyTypeObject*>(target), std::forward<Value>(value));
  } else {
    return D.answer(std::forward<Value>(value));
  }
}

// The query with the converted arguments, then the answer, or the
// exception of the declaration's failure rule, or the exception a signal
// handler raised while the query paused.
template <const auto& D, class... Arguments>
PyObject* query_and_answer(PyObject* target, Arguments&... arguments) {
  PendingSignals signals;
  decltype(auto) outcome = [&]() -> decltype(auto) {
    if constexpr (D.kind == CallKind::Method) {
      return D.query(D.receiver(target), arguments...);
    } else {
      return D.query(arguments...);
    }
  }();
  if (signals.raised()) return nullptr;
  using Outcome = std::remove_cvref_t<decltype(outcome)>;
  if constexpr (kIsResult<Outcome>) {
    if (!outcome.ok()) return raise_failure<D>(outcome.error(), arguments...);
    return answer<D>(target, std::move(outcome).value());
  } else {
    static_assert(kSharedRule<D> && D.rule == FailureRule::NeverFails,
                  "a query without an Error has no failure rule to apply");
    return answer<D>(target, std::forward<decltype(outcome)>(outcome));
  }
}

// Converts the bound arguments in parameter order, stopping at the first
// that does not convert.
template <const auto& D, std::size_t... I>
PyObject* convert_and_call(PyObject* target, const std::array<PyObject*, sizeof...(I)>& bound,
                           std::index_sequence<I...> /*unused*/) {
  typename std::remove_cvref_t<decltype(D)>::ConvertedArguments converted;
  const auto convert = [&](auto index) {
    constexpr std::size_t kIndex = decltype(index)::value;
    const auto& parameter = std::get<kIndex>(D.parameters);
    auto& slot = std::get<kIndex>(converted);
    slot = parameter.convert(bound[kIndex], parameter.name);
    return slot.has_value();
  };
  if (!(convert(std::integral_constant<std::size_t, I>()) && ...)) return nullptr;
  return query_and_answer<D>(target, *std::get<I>(converted)...);
}

template <const auto& D>
PyObject* call(PyObject* target, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::array<PyObject*, arity<D>()> bound{};
    if (!bind_arguments(qualified_name_text<D>(), kParameterNames<D>, args, nargs, kwnames,
                        bound)) {
      return nullptr;
    }
    return convert_and_call<D>(target, bound, std::make_index_sequence<arity<D>()>());
  });
}

template <const auto& D>
PyObject* call_without_arguments(PyObject* target, PyObject* /*unused*/) {
  return guarded([&] { return query_and_answer<D>(target); });
}

template <const auto& D>
PyObject* get_attribute(PyObject* self, void* /*closure*/) {
  return guarded([&] { return query_and_answer<D>(self); });
}

template <const auto& D>
PyObject* vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  return call<D>(type, args, static_cast<Py_ssize_t>(nargsf), kwnames);
}

// Calls through the class's vectorcall, for type.__new__(type, ...).
template <const auto& D>
PyObject* new_through_vectorcall(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return PyVectorcall_Call(reinterpret_cast<PyObject*>(type), args, kwargs);
}

}  // namespace derived

// The method-table entry of a module function or a method. Without
// parameters it is METH_NOARGS, which makes CPython answer extra arguments.
template <const auto& D>
PyMethodDef method_def() {
  static_assert(D.kind != CallKind::Constructor);
  const char* signature = derived::signature_text<D>();
  if constexpr (derived::arity<D>() == 0) {
    return {D.name, derived::call_without_arguments<D>, METH_NOARGS, signature};
  } else {
    return {D.name, fastcall(derived::call<D>), METH_FASTCALL | METH_KEYWORDS, signature};
  }
}

// An attribute read through a method declaration without parameters.
template <const auto& D>
PyGetSetDef attribute_def(const char* attribute) {
  static_assert(D.kind == CallKind::Method && derived::arity<D>() == 0);
  return {attribute, derived::get_attribute<D>, nullptr, nullptr, nullptr};
}

// The slots of a constructor: the type's call (vectorcall), its __new__,
// and its doc, which carries the text signature.
template <const auto& D>
struct ConstructorSlots {
  static_assert(D.kind == CallKind::Constructor);
  static constexpr vectorcallfunc kVectorcall = derived::vectorcall<D>;
  static constexpr newfunc kNew = derived::new_through_vectorcall<D>;
  static const char* doc() { return derived::signature_text<D>(); }
};

}  // namespace hostlens::binding
