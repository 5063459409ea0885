"""The names of the processes the report shows, each looked up once: a few
one by one, many from one listing of every process."""

import hostlens

UNKNOWN = "?"  # ended, or neither an image path nor a command name to read
FEW = 32  # up to this many names are looked up one by one


def command_name(pid):
    """A process without a readable image path (a kernel thread, or one this
    user may not look into) named as ps and top name it: its command name
    in brackets, where the host keeps one for it in /proc; else UNKNOWN."""
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as comm:
            name = comm.read().rstrip("\n")
    except OSError:
        return UNKNOWN
    return f"[{name}]" if name else UNKNOWN


class ProcessNames:
    def __init__(self):
        self._names = {}

    def look_up(self, pids):
        """Looks up the names of pids at once: one listing of every process
        when there are more than FEW of them still unknown."""
        wanted = set(pids) - self._names.keys()
        if len(wanted) <= FEW:
            return
        try:
            processes = hostlens.get_processes()
        except RuntimeError:  # the process list could not be read
            processes = []
        for process in processes:
            if process.pid in wanted:
                self._names[process.pid] = process.name or command_name(process.pid)
        for pid in wanted - self._names.keys():
            self._names[pid] = UNKNOWN

    def __call__(self, pid):
        if pid not in self._names:
            self._names[pid] = self._look_up_one(pid)
        return self._names[pid]

    @staticmethod
    def _look_up_one(pid):
        try:
            process = hostlens.get_process_by_pid(pid)
        except RuntimeError:  # the process list itself could not be read
            return UNKNOWN
        if process is None:
            return UNKNOWN
        return process.name or command_name(pid)
