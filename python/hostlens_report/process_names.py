"""The names of the few processes the report shows, each looked up once."""

import hostlens

UNKNOWN = "?"  # ended, not open to this user, or no readable image path


class ProcessNames:
    def __init__(self):
        self._names = {}

    def __call__(self, pid):
        if pid not in self._names:
            self._names[pid] = self._look_up(pid)
        return self._names[pid]

    @staticmethod
    def _look_up(pid):
        try:
            process = hostlens.get_process_by_pid(pid)
        except RuntimeError:  # the process list itself could not be read
            return UNKNOWN
        return (process.name if process is not None else "") or UNKNOWN
