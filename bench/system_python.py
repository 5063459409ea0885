"""A worker program in the system's python3, where Debian's packages (psutil)
are importable: it says "ready", then answers each line it reads with one
line. What it times, it times itself, so its start costs nothing.

    worker = SystemPythonWorker.start(PROGRAM, "argument")  # None without psutil
    seconds = float(worker.ask("iter"))
    worker.close()
"""

import shutil
import subprocess

SYSTEM_PYTHON = "/usr/bin/python3"


class SystemPythonWorker:
    @staticmethod
    def start(program, *arguments):
        """The running worker, or None when the system's python3 is missing
        or the program could not start (psutil not installed)."""
        if shutil.which(SYSTEM_PYTHON) is None:
            return None
        worker = subprocess.Popen([SYSTEM_PYTHON, "-c", program, *arguments],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        if worker.stdout.readline().strip() != "ready":
            worker.wait()
            return None
        return SystemPythonWorker(worker)

    def __init__(self, worker):
        self.worker = worker

    def ask(self, line):
        self.worker.stdin.write(line + "\n")
        self.worker.stdin.flush()
        return self.worker.stdout.readline()

    def close(self):
        self.worker.stdin.close()
        self.worker.wait()
