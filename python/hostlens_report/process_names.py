"""The names of the processes the report shows, each looked up once: a few
one by one, many from one listing of every process."""

import hostlens

UNKNOWN = "?"  # ended, not open to this user, or no readable image path
FEW = 32  # up to this many names are looked up one by one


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
                self._names[process.pid] = process.name or UNKNOWN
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
        return (process.name if process is not None else "") or UNKNOWN
