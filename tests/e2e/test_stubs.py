"""The type stubs (python/hostlens.pyi) against the live module: the same
names in __all__, the same parameters as each __text_signature__, the same
attributes and methods on each class, and annotations that all resolve."""

import __future__
import ast
import inspect
import sys
import types
import typing
import unittest
from unittest import mock
from pathlib import Path

import hostlens

STUB = Path(__file__).resolve().parents[2] / "python" / "hostlens.pyi"



def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"), filename=str(STUB))


def stub_all(tree):
    for node in tree.body:
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ["__all__"]:
            return ast.literal_eval(node.value)
    raise AssertionError("the stub has no __all__")


def decorator_names(node):
    return [d.id if isinstance(d, ast.Name) else ast.unparse(d) for d in node.decorator_list]


def stub_parameters(function):
    """(name, kind, has default) of each parameter of a stub def."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    first_default = len(positional) - len(arguments.defaults)
    parameters = []
    for index, argument in enumerate(positional):
        kind = (inspect.Parameter.POSITIONAL_ONLY if index < len(arguments.posonlyargs)
                else inspect.Parameter.POSITIONAL_OR_KEYWORD)
        parameters.append((argument.arg, kind, index >= first_default))
    if arguments.vararg:
        parameters.append((arguments.vararg.arg, inspect.Parameter.VAR_POSITIONAL, False))
    for argument, default in zip(arguments.kwonlyargs, arguments.kw_defaults):
        parameters.append((argument.arg, inspect.Parameter.KEYWORD_ONLY, default is not None))
    if arguments.kwarg:
        parameters.append((arguments.kwarg.arg, inspect.Parameter.VAR_KEYWORD, False))
    return parameters


def live_parameters(callable_object):
    return [(p.name, p.kind, p.default is not inspect.Parameter.empty)
            for p in inspect.signature(callable_object).parameters.values()]


class StubClass:
    def __init__(self, node):
        self.attributes = []
        self.methods = {}
        for item in node.body:
            if not isinstance(item, ast.FunctionDef):
                continue
            if "property" in decorator_names(item):
                self.attributes.append(item.name)
            else:
                self.methods[item.name] = item


def stub_definitions(tree):
    functions, classes = {}, {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = node
        elif isinstance(node, ast.ClassDef) and "type_check_only" not in decorator_names(node):
            classes[node.name] = StubClass(node)
    return functions, classes


def without_self(parameters):
    assert parameters and parameters[0][0] == "self", parameters
    return parameters[1:]


class StubTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = stub_tree()
        cls.names = stub_all(cls.tree)
        cls.functions, cls.classes = stub_definitions(cls.tree)

    def test_all_matches_the_module(self):
        self.assertEqual(self.names, hostlens.__all__)
        public = {name for name in [*self.functions, *self.classes] if not name.startswith("_")}
        self.assertEqual(set(self.names), public,
                         "__all__ of the stub must name exactly its public definitions")

    def test_functions_take_the_parameters_of_their_text_signature(self):
        for name in self.functions:
            with self.subTest(name):
                live = getattr(hostlens, name)
                self.assertIsInstance(live, types.BuiltinFunctionType)
                self.assertEqual(stub_parameters(self.functions[name]), live_parameters(live))

    def test_classes_have_the_attributes_and_methods_of_the_module(self):
        for name in self.classes:
            with self.subTest(name):
                live = getattr(hostlens, name)
                stub = self.classes[name]
                members = vars(live)
                live_attributes = [k for k, v in members.items()
                                   if isinstance(v, types.GetSetDescriptorType)]
                live_methods = [k for k, v in members.items()
                                if isinstance(v, types.MethodDescriptorType)]
                self.assertEqual(stub.attributes, live_attributes)
                self.assertEqual([m for m in stub.methods if m != "__init__"], live_methods)
                for method in live_methods:
                    self.assertEqual(without_self(stub_parameters(stub.methods[method])),
                                     without_self(live_parameters(members[method])), method)

    def test_constructors(self):
        for name in self.classes:
            with self.subTest(name):
                live = getattr(hostlens, name)
                init = self.classes[name].methods.get("__init__")
                if live.__text_signature__ is None:
                    # Classes that Python code cannot instantiate.
                    self.assertIsNone(init)
                    self.assertRaises(TypeError, live)
                else:
                    self.assertIsNotNone(init)
                    self.assertEqual(without_self(stub_parameters(init)), live_parameters(live))

    def test_annotations_resolve(self):
        # Run the stub with postponed annotations, then resolve every
        # annotation: a misspelt or undefined type fails here. The stub runs as
        # a module of its own, where TypedDict resolves its field types;
        # typing.type_check_only exists for type checkers only.
        stub_module = types.ModuleType("hostlens_stub")
        namespace = vars(stub_module)
        code = compile(STUB.read_text(encoding="utf-8"), str(STUB), "exec",
                       flags=__future__.annotations.compiler_flag)
        with (mock.patch.object(typing, "type_check_only", lambda c: c, create=True),
              mock.patch.dict(sys.modules, {stub_module.__name__: stub_module})):
            exec(code, namespace)
            self.resolve_annotations(namespace)

    def resolve_annotations(self, namespace):
        defined = [node.name for node in self.tree.body
                   if isinstance(node, (ast.ClassDef, ast.FunctionDef))]
        for name in defined:
            with self.subTest(name):
                definition = namespace[name]
                if isinstance(definition, type):
                    typing.get_type_hints(definition, namespace)  # TypedDict fields
                    for member in vars(definition).values():
                        target = member.fget if isinstance(member, property) else member
                        if inspect.isfunction(target):
                            typing.get_type_hints(target, namespace)
                else:
                    hints = typing.get_type_hints(definition, namespace)
                    self.assertIn("return", hints)


if __name__ == "__main__":
    unittest.main()
