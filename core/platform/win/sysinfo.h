// Processor topology and memory status records, laid out as on 64-bit
// Windows.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

namespace hostlens::win {

enum LOGICAL_PROCESSOR_RELATIONSHIP : std::int32_t {
  RelationProcessorCore = 0,
  RelationNumaNode = 1,
  RelationCache = 2,
  RelationProcessorPackage = 3,
  RelationGroup = 4,
};

enum PROCESSOR_CACHE_TYPE : std::int32_t {
  CacheUnified = 0,
  CacheInstruction = 1,
  CacheData = 2,
  CacheTrace = 3,
};

// A core record's flag: the core runs more than one logical processor.
constexpr BYTE LTP_PC_SMT = 0x1;

struct CACHE_DESCRIPTOR {
  BYTE Level;
  BYTE Associativity;  // 0xFF: fully associative
  WORD LineSize;
  DWORD Size;
  PROCESSOR_CACHE_TYPE Type;
};
static_assert(sizeof(CACHE_DESCRIPTOR) == 12);

struct PROCESSOR_CORE_INFO {
  BYTE Flags;
};

struct NUMA_NODE_INFO {
  DWORD NodeNumber;
};

struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
  ULONG_PTR ProcessorMask;
  LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
  union {
    PROCESSOR_CORE_INFO ProcessorCore;
    NUMA_NODE_INFO NumaNode;
    CACHE_DESCRIPTOR Cache;
    ULONGLONG Reserved[2];
  };
};
static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == 32);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, Relationship) == 8);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, ProcessorCore) == 16);

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64);
static_assert(offsetof(MEMORYSTATUSEX, ullTotalPhys) == 8);
static_assert(offsetof(MEMORYSTATUSEX, ullAvailPhys) == 16);

}  // namespace hostlens::win
