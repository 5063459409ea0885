"""The module's registration, argument binding and class rules."""

import _interpreters
import gc
import importlib
import sys
import types
import weakref
import unittest

import hostlens
import _hostlens_probe

# The registration order: classes, then functions.
REGISTRATION_ORDER = [
    "PySystemSummary", "PyMemoryInfo", "PyCpuInfo", "PyDiskInfo", "PySocketStateSummary",
    "PySocketConnection", "PyProcessInfo", "PyDirEntry", "PyChildProcessEvent",
    "PyProcessTracker", "PyCpuTimes", "PyDiskIoStats", "PyProcessIoInfo", "PySocketStats",
    "PySocketQueueInfo", "PySocketConnectionEvent", "PyProcessSocketTracker",
    "PyProcessQueueTracker",
    "py_get_cpu_usage", "py_get_cpu_info", "py_get_cpu_times", "py_get_memory_info",
    "py_get_disks", "py_get_disk_io_stats", "py_get_socket_summary", "get_connections",
    "get_tcp_connections", "get_udp_sockets", "get_processes", "get_process_count",
    "get_process_by_pid", "get_process_io", "get_process_cpu_usage", "get_process_socket_stats",
    "get_process_socket_queues", "get_connection_by_pid", "get_connection_by_inode",
    "get_connection_by_local_addr", "get_connection_by_remote_addr", "get_connection_by_state",
    "list_dir", "kill_process", "start_tracking_children", "start_tracking_sockets",
    "start_tracking_queues",
]
# What the report and the exporter read beyond the public functions.
TOOL_FUNCTIONS = ["_get_process_samples", "_get_traffic_totals", "_get_socket_counts",
                  "_get_network_trace_events_lost"]


class RegistrationTest(unittest.TestCase):
    def test_all_lists_the_registered_names_in_order(self):
        names = hostlens.__all__
        self.assertIsInstance(names, list)
        self.assertEqual(names, REGISTRATION_ORDER)
        self.assertEqual((len(names), names[0], names[17], names[18], names[-1]),
                         (45, "PySystemSummary", "PyProcessQueueTracker", "py_get_cpu_usage",
                          "start_tracking_queues"))
        for name in names:
            self.assertTrue(hasattr(hostlens, name), name)

    def test_the_public_names_are_exactly_those_of_all(self):
        public = {name for name in dir(hostlens) if not name.startswith("_")}
        self.assertEqual(public, set(REGISTRATION_ORDER))

    def test_the_tools_functions_are_private_and_after_the_public_ones(self):
        attributes = list(vars(hostlens))
        for name in TOOL_FUNCTIONS:
            self.assertNotIn(name, hostlens.__all__)
            function = getattr(hostlens, name)
            self.assertEqual(function.__name__, name)
            self.assertIsNone(function.__doc__, name)
            self.assertGreater(attributes.index(name),
                               attributes.index(REGISTRATION_ORDER[-1]), name)

    def test_functions_carry_only_their_signature(self):
        for name in REGISTRATION_ORDER[18:]:
            function = getattr(hostlens, name)
            self.assertIsNone(function.__doc__, name)
            self.assertIsNotNone(function.__text_signature__, name)
            self.assertIsNone(function.__self__, name)

    def test_module_and_function_objects(self):
        self.assertEqual(hostlens.__doc__, "")
        function = hostlens.get_process_by_pid
        self.assertEqual(function.__text_signature__, "(pid)")
        self.assertIsNone(function.__doc__)
        self.assertIsNone(function.__self__)
        self.assertIsNone(function.__module__)
        self.assertEqual(hostlens.get_processes.__text_signature__, "()")

    def test_a_second_module_object_shares_the_class_types(self):
        first_type = hostlens.PyProcessInfo
        saved = sys.modules.pop("hostlens")
        try:
            again = importlib.import_module("hostlens")
            self.assertIsNot(again, saved)
            self.assertIs(again.PyProcessInfo, first_type)
            self.assertIsNot(again.get_processes, saved.get_processes)
        finally:
            sys.modules["hostlens"] = saved


class SubinterpreterTest(unittest.TestCase):
    def test_import_is_refused_in_every_subinterpreter(self):
        for config in ("legacy", "default", "isolated"):
            with self.subTest(config):
                interpreter = _interpreters.create(_interpreters.new_config(config))
                try:
                    failure = _interpreters.exec(interpreter, "import hostlens")
                finally:
                    _interpreters.destroy(interpreter)
                self.assertIsNotNone(failure)
                self.assertEqual(failure.type.__name__, "ImportError")
                self.assertEqual(failure.msg,
                                 "module hostlens does not support loading in subinterpreters")


class ArgumentBindingTest(unittest.TestCase):
    def test_binding_and_conversion_errors(self):
        f = hostlens.get_process_by_pid
        cases = [
            (lambda: f(4, pid=4), TypeError,
             "get_process_by_pid() got multiple values for argument 'pid'"),
            (lambda: f(), TypeError,
             "get_process_by_pid() missing 1 required positional argument: 'pid'"),
            (lambda: f(1, 2), TypeError,
             "get_process_by_pid() takes 1 positional arguments but 2 were given"),
            (lambda: f(pd=1), TypeError,
             "get_process_by_pid() got an unexpected keyword argument 'pd'"),
            (lambda: f(4294967296), OverflowError,
             "out of range integral type conversion attempted"),
            (lambda: f(2**64), OverflowError, None),
            (lambda: f("4"), TypeError, "argument 'pid': "),
            (lambda: f(4.0), TypeError, "argument 'pid': "),
            (lambda: f(None), TypeError, "argument 'pid': "),
            (lambda: hostlens.start_tracking_children(), TypeError,
             "start_tracking_children() missing 2 required positional arguments: "
             "'pid' and 'callback'"),
            (lambda: hostlens.get_process_cpu_usage(4), TypeError,
             "get_process_cpu_usage() missing 1 required positional argument: "
             "'sample_duration'"),
            (lambda: hostlens.get_process_cpu_usage(4, 1.5), TypeError,
             "argument 'sample_duration': "),
            (lambda: hostlens.get_connection_by_state(b"LISTEN"), TypeError,
             "argument 'state': 'bytes' object is not an instance of 'str'"),
            (lambda: hostlens.list_dir(None), TypeError,
             "argument 'path': 'None' is not an instance of 'str'"),
            (lambda: hostlens.get_processes(1), TypeError, None),
            (lambda: hostlens.get_process_count(x=1), TypeError, None),
        ]
        for call, error_type, message in cases:
            with self.assertRaises(error_type) as caught:
                call()
            self.assertIs(type(caught.exception), error_type)
            text = str(caught.exception)
            if message is None:
                continue
            if message.endswith(": "):
                self.assertTrue(text.startswith(message), text)
            else:
                self.assertEqual(text, message)
            self.assertEqual(len(caught.exception.args), 1)

    def test_negative_pid_is_cpythons_overflow_without_prefix(self):
        with self.assertRaises(OverflowError) as caught:
            hostlens.get_process_by_pid(-1)
        self.assertFalse(str(caught.exception).startswith("argument"))

    def test_index_objects_and_keywords_are_accepted(self):
        class Index:
            def __index__(self):
                return 1

        self.assertEqual(hostlens.get_process_by_pid(True).pid, 1)
        self.assertEqual(hostlens.get_process_by_pid(Index()).pid, 1)
        self.assertEqual(hostlens.get_process_by_pid(pid=1).pid, 1)
        self.assertIsNone(hostlens.get_process_by_pid(0))


class ClassRulesTest(unittest.TestCase):
    def setUp(self):
        self.process = hostlens.get_process_by_pid(1)

    def test_instances_are_read_only_without_dict(self):
        with self.assertRaises(AttributeError):
            self.process.pid = 5
        with self.assertRaises(AttributeError):
            del self.process.pid
        with self.assertRaises(AttributeError):
            self.process.extra = 1
        self.assertEqual(self.process.pid, 1)
        self.assertFalse(hasattr(self.process, "__dict__"))
        with self.assertRaises(TypeError):
            weakref.ref(self.process)

    def test_classes_refuse_instantiation_and_subclassing(self):
        cls = hostlens.PyProcessInfo
        with self.assertRaises(TypeError):
            cls()
        with self.assertRaises(TypeError):
            type("Sub", (cls,), {})
        self.assertEqual(repr(cls), "<class 'builtins.PyProcessInfo'>")
        self.assertEqual((cls.__module__, cls.__name__, cls.__qualname__),
                         ("builtins", "PyProcessInfo", "PyProcessInfo"))
        self.assertIsNone(cls.__doc__)
        for name in ("pid", "name", "command", "status", "memory_usage"):
            self.assertIsInstance(cls.__dict__[name], types.GetSetDescriptorType)

    def test_instances_are_not_tracked_by_the_cycle_collector(self):
        self.assertFalse(gc.is_tracked(self.process))

    def test_default_identity_semantics(self):
        other = hostlens.get_process_by_pid(1)
        self.assertNotEqual(self.process, other)
        self.assertEqual(hash(self.process), object.__hash__(self.process))
        self.assertTrue(repr(self.process).startswith("<builtins.PyProcessInfo object at "))


class InternalFaultTest(unittest.TestCase):
    def test_derives_from_base_exception_only(self):
        fault = _hostlens_probe.internal_fault_type()
        self.assertEqual(fault.__bases__, (BaseException,))
        self.assertFalse(issubclass(fault, Exception))
        self.assertTrue(fault.__doc__)
        self.assertNotIn("InternalFault", hostlens.__all__)
        self.assertFalse(hasattr(hostlens, "InternalFault"))

    def test_is_told_apart_by_its_module_and_name(self):
        # docs/api.md tells callers to recognise it so, since it is not in
        # the module's namespace.
        fault = _hostlens_probe.internal_fault_type()
        self.assertEqual((fault.__module__, fault.__name__), ("hostlens", "InternalFault"))

    def test_escapes_except_exception(self):
        fault = _hostlens_probe.internal_fault_type()
        with self.assertRaises(fault) as caught:
            try:
                _hostlens_probe.query_fault()
            except Exception:  # noqa: BLE001 - the point is that this does not catch it
                self.fail("InternalFault was caught by except Exception")
        message = caught.exception.args[0]
        self.assertTrue(message.endswith(': WindowsApi("GlobalMemoryStatusEx failed: 0x80004005")'),
                        message)

    def test_cpp_exceptions_become_internal_faults(self):
        fault = _hostlens_probe.internal_fault_type()
        with self.assertRaises(fault) as caught:
            _hostlens_probe.throw_in_call("broken invariant")
        self.assertEqual(caught.exception.args, ("broken invariant",))
        with self.assertRaises(fault) as caught:
            _hostlens_probe.throw_in_call("")
        self.assertTrue(caught.exception.args[0])


if __name__ == "__main__":
    unittest.main()
