// The floor for listing processes on Linux: a plain loop over /proc that
// makes for each process only the four system calls a listed process costs:
// open its stat, read the target of its exe link, read the stat, close it.
// Prints the median and fastest time per listed process over the rounds, in
// microseconds: "<median> <fastest> <processes>".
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
    const int stat = ::open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (stat < 0) continue;
    (void)::readlink((base + "/exe").c_str(), link.data(), link.size());
    if (::read(stat, buffer.data(), buffer.size()) > 0) ++listed;
    ::close(stat);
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
