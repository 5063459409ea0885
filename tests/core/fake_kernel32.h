// A scripted kernel32 for driving the core logic without a host.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel32.h"

namespace hostlens::testing {

struct FakeProcess {
  bool openable = true;
  win::DWORD open_error = win::ERROR_ACCESS_DENIED;  // what a process that is not openable gives
  std::uint64_t parent = 0;
  std::optional<std::u16string> image;  // nullopt: the image-name query fails
  std::optional<std::uint64_t> working_set;
  // Kernel and user time in 100 ns units, one reading per GetProcessTimes
  // call; the call fails once they run out.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> times;
  std::uint64_t creation = 0;          // the creation time each reading gives
  std::optional<win::IO_COUNTERS> io;  // nullopt: GetProcessIoCounters fails
  bool terminable = true;
};

class FakeKernel32 : public platform::Kernel32 {
 public:
  std::vector<win::DWORD> ids;
  std::map<win::DWORD, FakeProcess> processes;
  // Ids that open another process, as Windows opens process 8 for id 9.
  std::map<win::DWORD, win::DWORD> aliases;
  std::map<win::DWORD, std::u16string> messages;  // message id to text
  bool enum_fails = false;
  win::DWORD enum_error = 0;

  std::vector<win::DWORD> enum_slot_counts;
  std::vector<win::DWORD> image_buffer_sizes;
  int open_handles = 0;
  int local_frees = 0;

  win::DWORD last_error = 0;

  win::DWORD GetLastError() override { return last_error; }

  win::DWORD FormatMessageW(win::DWORD flags, const void* /*source*/, win::DWORD message_id,
                            win::DWORD /*language_id*/, win::WCHAR* buffer, win::DWORD size,
                            void* /*arguments*/) override {
    const auto found = messages.find(message_id);
    if ((flags & win::FORMAT_MESSAGE_FROM_HMODULE) != 0 || found == messages.end()) {
      last_error = win::ERROR_MR_MID_NOT_FOUND;
      return 0;
    }
    const std::u16string& text = found->second;
    if ((flags & win::FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
      auto* allocated = new win::WCHAR[text.size() + 1]();
      std::copy(text.begin(), text.end(), allocated);
      *reinterpret_cast<win::WCHAR**>(buffer) = allocated;
    } else {
      if (size <= text.size()) return 0;
      std::copy(text.begin(), text.end(), buffer);
    }
    return static_cast<win::DWORD>(text.size());
  }
  win::HLOCAL LocalFree(win::HLOCAL memory) override {
    ++local_frees;
    delete[] static_cast<win::WCHAR*>(memory);
    return nullptr;
  }
  win::HMODULE LoadLibraryExA(const char*, win::HANDLE, win::DWORD) override { return nullptr; }
  win::HMODULE GetModuleHandleW(const win::WCHAR*) override { return nullptr; }
  win::BOOL FreeLibrary(win::HMODULE) override { return win::TRUE; }

  win::BOOL EnumProcesses(win::DWORD* out, win::DWORD size_in_bytes,
                          win::DWORD* bytes_returned) override {
    enum_slot_counts.push_back(size_in_bytes / 4);
    if (enum_fails) {
      last_error = enum_error;
      return win::FALSE;
    }
    const std::size_t count = std::min<std::size_t>(ids.size(), size_in_bytes / 4);
    std::copy_n(ids.begin(), count, out);
    *bytes_returned = static_cast<win::DWORD>(count * 4);
    return win::TRUE;
  }

  win::HANDLE OpenProcess(win::DWORD desired_access, win::BOOL, win::DWORD id) override {
    const auto alias = aliases.find(id);
    const win::DWORD pid = alias == aliases.end() ? id : alias->second;
    const auto found = processes.find(pid);
    if (found == processes.end() || !found->second.openable) {
      last_error = found == processes.end() ? win::ERROR_ACCESS_DENIED : found->second.open_error;
      return nullptr;
    }
    ++open_handles;
    opened_ids.push_back(id);
    opened_rights.push_back(desired_access);
    return new win::DWORD(pid);
  }

  win::NTSTATUS NtQueryInformationProcess(win::HANDLE handle, win::PROCESSINFOCLASS, void* info,
                                          win::ULONG, win::ULONG*) override {
    auto* basic = static_cast<win::PROCESS_BASIC_INFORMATION*>(info);
    basic->UniqueProcessId = *static_cast<win::DWORD*>(handle);
    basic->InheritedFromUniqueProcessId = process(handle).parent;
    return 0;
  }

  win::BOOL QueryFullProcessImageNameW(win::HANDLE handle, win::DWORD, win::WCHAR* buffer,
                                       win::DWORD* size) override {
    image_buffer_sizes.push_back(*size);
    const auto& image = process(handle).image;
    if (!image) {
      last_error = win::ERROR_ACCESS_DENIED;
      return win::FALSE;
    }
    if (image->size() + 1 > *size) {
      last_error = win::ERROR_INSUFFICIENT_BUFFER;
      return win::FALSE;
    }
    std::copy(image->begin(), image->end(), buffer);
    buffer[image->size()] = u'\0';
    *size = static_cast<win::DWORD>(image->size());
    return win::TRUE;
  }

  win::BOOL GetProcessMemoryInfo(win::HANDLE handle, win::PROCESS_MEMORY_COUNTERS* counters,
                                 win::DWORD) override {
    const auto& working_set = process(handle).working_set;
    if (!working_set) return win::FALSE;
    counters->WorkingSetSize = *working_set;
    return win::TRUE;
  }

  // Process times, I/O counters and termination.
  std::vector<win::DWORD> opened_ids;
  std::vector<win::DWORD> opened_rights;
  win::DWORD query_error = win::ERROR_ACCESS_DENIED;         // set by a failing query
  std::vector<std::pair<win::DWORD, win::UINT>> terminated;  // pid and exit code

  win::BOOL GetProcessTimes(win::HANDLE handle, win::FILETIME* creation, win::FILETIME*,
                            win::FILETIME* kernel, win::FILETIME* user) override {
    auto& times = process(handle).times;
    if (times.empty()) {
      last_error = query_error;
      return win::FALSE;
    }
    const auto to_file_time = [](std::uint64_t units) {
      return win::FILETIME{static_cast<win::DWORD>(units), static_cast<win::DWORD>(units >> 32)};
    };
    *creation = to_file_time(process(handle).creation);
    *kernel = to_file_time(times.front().first);
    *user = to_file_time(times.front().second);
    times.erase(times.begin());
    return win::TRUE;
  }
  win::BOOL GetProcessIoCounters(win::HANDLE handle, win::IO_COUNTERS* counters) override {
    const auto& io = process(handle).io;
    if (!io) {
      last_error = query_error;
      return win::FALSE;
    }
    *counters = *io;
    return win::TRUE;
  }
  win::BOOL TerminateProcess(win::HANDLE handle, win::UINT exit_code) override {
    if (!process(handle).terminable) {
      last_error = query_error;
      return win::FALSE;
    }
    terminated.emplace_back(*static_cast<win::DWORD*>(handle), exit_code);
    return win::TRUE;
  }

  // File search: the records FindFirstFileExW and FindNextFileW deliver in
  // order, and the error that follows the last one.
  std::vector<win::WIN32_FIND_DATAW> find_records;
  win::DWORD find_first_error = 0;  // nonzero: FindFirstFileExW fails with it
  win::DWORD find_end_error = win::ERROR_NO_MORE_FILES;
  std::vector<std::u16string> find_patterns;
  int open_searches = 0;
  // GetFullPathNameW answers; a path not listed fails with find_first_error.
  std::map<std::u16string, std::u16string> full_paths;
  std::vector<win::DWORD> full_path_buffer_sizes;

  win::HANDLE FindFirstFileExW(const win::WCHAR* pattern, win::FINDEX_INFO_LEVELS, void* data,
                               win::FINDEX_SEARCH_OPS, void*, win::DWORD) override {
    find_patterns.emplace_back(pattern);
    if (find_first_error != 0 || find_records.empty()) {
      last_error = find_first_error != 0 ? find_first_error : win::ERROR_FILE_NOT_FOUND;
      return win::invalid_handle_value();
    }
    *static_cast<win::WIN32_FIND_DATAW*>(data) = find_records.front();
    ++open_searches;
    return new std::size_t(1);
  }
  win::BOOL FindNextFileW(win::HANDLE find, win::WIN32_FIND_DATAW* data) override {
    std::size_t& next = *static_cast<std::size_t*>(find);
    if (next == find_records.size()) {
      last_error = find_end_error;
      return win::FALSE;
    }
    *data = find_records[next++];
    return win::TRUE;
  }
  win::BOOL FindClose(win::HANDLE find) override {
    --open_searches;
    delete static_cast<std::size_t*>(find);
    return win::TRUE;
  }
  win::DWORD GetFullPathNameW(const win::WCHAR* path, win::DWORD buffer_length, win::WCHAR* buffer,
                              win::WCHAR**) override {
    full_path_buffer_sizes.push_back(buffer_length);
    const auto found = full_paths.find(path);
    if (found == full_paths.end()) {
      last_error = find_first_error;
      return 0;
    }
    const std::u16string& full = found->second;
    if (buffer_length <= full.size()) return static_cast<win::DWORD>(full.size() + 1);
    std::copy(full.begin(), full.end(), buffer);
    buffer[full.size()] = u'\0';
    return static_cast<win::DWORD>(full.size());
  }

  win::BOOL CloseHandle(win::HANDLE handle) override {
    --open_handles;
    delete static_cast<win::DWORD*>(handle);
    return win::TRUE;
  }

  // Processor topology, memory, drives and volumes.
  struct FakeSpace {
    std::uint64_t available_to_caller = 0;
    std::uint64_t total = 0;
    std::uint64_t total_free = 0;
  };
  struct FakeVolume {
    win::UINT type = win::DRIVE_FIXED;
    std::optional<FakeSpace> space;  // nullopt: the space query fails with space_error
    win::DWORD space_error = win::ERROR_NOT_READY;
    std::optional<std::u16string> file_system;  // nullopt: the volume query fails
  };

  std::vector<win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION> topology;
  bool topology_fill_fails = false;
  std::optional<win::MEMORYSTATUSEX> memory_status;  // nullopt: the call fails with memory_error
  win::DWORD memory_error = 0;
  std::u16string drive_strings;  // root paths, each ended by a NUL
  bool drive_strings_fail = false;
  win::DWORD drive_strings_error = 0;
  std::map<std::u16string, FakeVolume> volumes;

  std::vector<win::DWORD> drive_buffer_lengths;
  int volume_query_depth = 0;
  int volume_queries_begun = 0;
  std::vector<int> volume_call_depths;  // the bracket depth at each drive or volume call

  win::BOOL GetLogicalProcessorInformation(win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer,
                                           win::DWORD* returned_length) override {
    const auto needed = static_cast<win::DWORD>(topology.size() * sizeof(topology[0]));
    if (buffer == nullptr || *returned_length < needed) {
      *returned_length = needed;
      last_error = win::ERROR_INSUFFICIENT_BUFFER;
      return win::FALSE;
    }
    if (topology_fill_fails) return win::FALSE;
    std::copy(topology.begin(), topology.end(), buffer);
    *returned_length = needed;
    return win::TRUE;
  }

  win::BOOL GlobalMemoryStatusEx(win::MEMORYSTATUSEX* buffer) override {
    if (!memory_status || buffer->dwLength != sizeof(win::MEMORYSTATUSEX)) {
      last_error = memory_error;
      return win::FALSE;
    }
    *buffer = *memory_status;
    return win::TRUE;
  }

  void begin_volume_query() override {
    ++volume_query_depth;
    ++volume_queries_begun;
  }
  void end_volume_query() override { --volume_query_depth; }

  win::DWORD GetLogicalDriveStringsW(win::DWORD buffer_length, win::WCHAR* buffer) override {
    volume_call_depths.push_back(volume_query_depth);
    drive_buffer_lengths.push_back(buffer_length);
    if (drive_strings_fail) {
      last_error = drive_strings_error;
      return 0;
    }
    const auto length = static_cast<win::DWORD>(drive_strings.size());
    if (length + 1 > buffer_length) return length + 1;
    std::copy(drive_strings.begin(), drive_strings.end(), buffer);
    buffer[length] = u'\0';
    return length;
  }

  win::UINT GetDriveTypeW(const win::WCHAR* root) override {
    volume_call_depths.push_back(volume_query_depth);
    const auto found = volumes.find(root);
    return found == volumes.end() ? win::DRIVE_NO_ROOT_DIR : found->second.type;
  }

  win::BOOL GetDiskFreeSpaceExW(const win::WCHAR* root, win::ULARGE_INTEGER* available_to_caller,
                                win::ULARGE_INTEGER* total,
                                win::ULARGE_INTEGER* total_free) override {
    volume_call_depths.push_back(volume_query_depth);
    const auto found = volumes.find(root);
    if (found == volumes.end() || !found->second.space) {
      last_error = found == volumes.end() ? win::ERROR_PATH_NOT_FOUND : found->second.space_error;
      return win::FALSE;
    }
    available_to_caller->QuadPart = found->second.space->available_to_caller;
    total->QuadPart = found->second.space->total;
    total_free->QuadPart = found->second.space->total_free;
    return win::TRUE;
  }

  win::BOOL GetVolumeInformationW(const win::WCHAR* root, win::WCHAR*, win::DWORD, win::DWORD*,
                                  win::DWORD*, win::DWORD*, win::WCHAR* file_system_name,
                                  win::DWORD file_system_name_size) override {
    volume_call_depths.push_back(volume_query_depth);
    const auto found = volumes.find(root);
    if (found == volumes.end() || !found->second.file_system) return win::FALSE;
    const std::u16string& name = *found->second.file_system;
    if (name.size() + 1 > file_system_name_size) return win::FALSE;
    std::copy(name.begin(), name.end(), file_system_name);
    file_system_name[name.size()] = u'\0';
    return win::TRUE;
  }

 private:
  FakeProcess& process(win::HANDLE handle) {
    return processes.at(*static_cast<win::DWORD*>(handle));
  }
};

}  // namespace hostlens::testing
