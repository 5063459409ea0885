// One declaration per Python function, method, attribute and constructor:
// its name, its parameters with their converters, the rule by which a
// failed query becomes an exception, the query, and the conversion of the
// answer. The method-table entry, the text signature and the call frame
// are derived from it (see derived.h).
//
// The rule is one of the shared FailureRules, or a function of the
// declaration's own: raise(error, arguments...) sets the exception for the
// Error and the converted arguments, and returns null.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <tuple>

namespace hostlens::binding {

// How a query's Error becomes the function's exception, where functions
// share the rule.
enum class FailureRule : std::uint8_t {
  RuntimeError,   // RuntimeError with the debug form
  InternalFault,  // the internal fault, carrying the debug form
  NeverFails,     // the query always answers (it may raise by itself)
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

template <class Rule, class Receiver, class Query, class Answer, class... Values>
struct Declaration {
  using ConvertedArguments = std::tuple<std::optional<Values>...>;
  static constexpr std::size_t kArity = sizeof...(Values);

  CallKind kind;
  const char* owner;  // the class of a method or constructor; null otherwise
  const char* name;
  Rule rule;
  Receiver receiver;
  Query query;
  Answer answer;
  std::tuple<Parameter<Values>...> parameters;
};

template <class Rule, class Query, class Answer, class... Values>
constexpr auto module_function(const char* name, Rule rule, Query query, Answer answer,
                               Parameter<Values>... parameters) {
  return Declaration<Rule, NoReceiver, Query, Answer, Values...>{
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
template <class Rule, class Receiver, class Query, class Answer, class... Values>
constexpr auto method(const char* owner, const char* name, Receiver receiver, Rule rule,
                      Query query, Answer answer, Parameter<Values>... parameters) {
  return Declaration<Rule, Receiver, Query, Answer, Values...>{
      CallKind::Method, owner, name,   rule,
      receiver,         query, answer, std::tuple<Parameter<Values>...>(parameters...)};
}

// The class called as a function; answer(type, value) makes the instance.
template <class Rule, class Query, class Answer, class... Values>
constexpr auto constructor(const char* owner, Rule rule, Query query, Answer answer,
                           Parameter<Values>... parameters) {
  return Declaration<Rule, NoReceiver, Query, Answer, Values...>{
      CallKind::Constructor, owner, owner,  rule,
      NoReceiver{},          query, answer, std::tuple<Parameter<Values>...>(parameters...)};
}

}  // namespace hostlens::binding
