// The floor for listing processes on Linux: a plain loop over /proc that
// reads each process's stat, the target of its exe link and its statm, and
// nothing else. Prints the median and fastest time per listed process over
// the rounds, in microseconds: "<median> <fastest> <processes>".
//
//   hostlens_process_read_loop [rounds]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads a small /proc file whole; false when it cannot be read.
bool read_small_file(const std::string& path, std::array<char, 4096>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  return got > 0;
}

// Reads every process once; the number of processes whose stat was read.
std::size_t read_all_processes() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  std::array<char, 4096> buffer{};
  std::array<char, 4096> link{};
  std::size_t listed = 0;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    if (!read_small_file(base + "/stat", buffer)) continue;
    (void)::readlink((base + "/exe").c_str(), link.data(), link.size());
    (void)read_small_file(base + "/statm", buffer);
    ++listed;
  }
  ::closedir(proc);
  return listed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  std::vector<double> per_process;
  std::size_t listed = read_all_processes();  // warm the caches
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    listed = read_all_processes();
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    per_process.push_back(elapsed.count() / static_cast<double>(std::max<std::size_t>(listed, 1)));
  }
  std::sort(per_process.begin(), per_process.end());
  std::printf("%.3f %.3f %zu\n", per_process[per_process.size() / 2], per_process.front(), listed);
  return 0;
}
