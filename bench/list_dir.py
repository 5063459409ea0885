"""Times hostlens.list_dir on a large directory beside the same listing in
pure Python (os.scandir, stat without following links, the same sort).

Run after a build:  PYTHONPATH=build/python python bench/list_dir.py
"""

import argparse
import os
import stat
import statistics
import tempfile
import time

import hostlens


def python_list_dir(path):
    entries = []
    with os.scandir(path) as scan:
        for entry in scan:
            info = entry.stat(follow_symlinks=False)
            is_dir = stat.S_ISDIR(info.st_mode)
            entries.append((entry.name, entry.path, is_dir, 0 if is_dir else info.st_size))
    # Directories first, then by name: code point order is UTF-8 byte order.
    entries.sort(key=lambda e: (not e[2], e[0]))
    return entries


def fill(directory, files):
    for i in range(files):
        fd = os.open(os.path.join(directory, f"file-{i:06d}.dat"), os.O_CREAT | os.O_WRONLY)
        if i % 7 == 0:
            os.write(fd, b"x" * (i % 4096))
        os.close(fd)
    for i in range(files // 1000):
        os.mkdir(os.path.join(directory, f"dir-{i:04d}"))


def best_and_median(function, path, repeat):
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        function(path)
        times.append(time.perf_counter() - started)
    return min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as directory:
        fill(directory, args.files)
        native = [(e.name, e.path, e.is_dir, e.size) for e in hostlens.list_dir(directory)]
        assert native == python_list_dir(directory), "the two listings differ"

        native_best, native_median = best_and_median(hostlens.list_dir, directory, args.repeat)
        python_best, python_median = best_and_median(python_list_dir, directory, args.repeat)

    entries = len(native)
    print(f"list_dir of {entries} entries, best and median of {args.repeat} runs")
    print(f"  hostlens.list_dir  {native_best * 1e3:8.1f} ms  {native_median * 1e3:8.1f} ms")
    print(f"  pure Python        {python_best * 1e3:8.1f} ms  {python_median * 1e3:8.1f} ms")
    print(f"  ratio (median)     {native_median / python_median:8.2f}")


if __name__ == "__main__":
    main()
