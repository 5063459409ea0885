// One declaration per Python function, method, attribute and constructor:
// its name, its parameters with their converters, the rule by which a
// failed query becomes an exception, the query, and the conversion of the
// answer. The method-table entry, the text signature and the call frame
// are derived from it (see derived.h).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <tuple>

namespace hostlens::binding {

// How a query's Error becomes the function's exception.
enum class FailureRule : std::uint8_t {
  RuntimeError,          // A: RuntimeError with the debug form
  RuntimeErrorWithName,  // B: RuntimeError with "<name>: " and the display form
  OsErrorWithPath,       // C: OSError with "<name>(<path>): " and the system's text
  InternalFault,         // D: the internal fault, carrying the debug form
  TrackerStart,          // E: only a tracker thread that cannot start fails
  NeverFails,            // the query always answers
};

// Where the call comes from, and so what the query and the answer get.
enum class CallKind : std::uint8_t {
  ModuleFunction,  // query(arguments...), answer(value)
  Method,          // query(receiver(self), arguments...), answer(value)
  Constructor,     // query(arguments...), answer(type, value)
};

// A parameter: its name, and the conversion of its argument, which sets
// the exception and answers nullopt when the argument does not convert.
template <class T>
struct Parameter {
  constexpr Parameter(const char* parameter_name,
                      std::optional<T> (*converter)(PyObject* value, const char* parameter))
      : name(parameter_name), convert(converter) {}

  const char* name;
  std::optional<T> (*convert)(PyObject* value, const char* parameter);
};

// What module functions and constructors have in place of a receiver.
struct NoReceiver {};

template <class Receiver, class Query, class Answer, class... Values>
struct Declaration {
  using ConvertedArguments = std::tuple<std::optional<Values>...>;
  static constexpr std::size_t kArity = sizeof...(Values);

  CallKind kind;
  const char* owner;  // the class of a method or constructor; null otherwise
  const char* name;
  FailureRule rule;
  Receiver receiver;
  Query query;
  Answer answer;
  std::tuple<Parameter<Values>...> parameters;
};

template <class Query, class Answer, class... Values>
constexpr auto module_function(const char* name, FailureRule rule, Query query, Answer answer,
                               Parameter<Values>... parameters) {
  return Declaration<NoReceiver, Query, Answer, Values...>{
      CallKind::ModuleFunction,
      nullptr,
      name,
      rule,
      NoReceiver{},
      query,
      answer,
      std::tuple<Parameter<Values>...>(parameters...)};
}

// receiver(self) is what the query is asked of.
template <class Receiver, class Query, class Answer, class... Values>
constexpr auto method(const char* owner, const char* name, Receiver receiver, FailureRule rule,
                      Query query, Answer answer, Parameter<Values>... parameters) {
  return Declaration<Receiver, Query, Answer, Values...>{
      CallKind::Method, owner, name,   rule,
      receiver,         query, answer, std::tuple<Parameter<Values>...>(parameters...)};
}

// The class called as a function; answer(type, value) makes the instance.
template <class Query, class Answer, class... Values>
constexpr auto constructor(const char* owner, FailureRule rule, Query query, Answer answer,
                           Parameter<Values>... parameters) {
  return Declaration<NoReceiver, Query, Answer, Values...>{
      CallKind::Constructor, owner, owner,  rule,
      NoReceiver{},          query, answer, std::tuple<Parameter<Values>...>(parameters...)};
}

}  // namespace hostlens::binding
