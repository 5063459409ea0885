// The extended TCP statistics records of IP Helper, with the layouts of
// 64-bit Windows.
#pragma once

#include <cstddef>

#include "platform/win/iphlpapi_types.h"
#include "platform/win/types.h"

namespace hostlens::win {

using BOOLEAN = std::uint8_t;

enum TCP_ESTATS_TYPE : std::int32_t {
  TcpConnectionEstatsSendBuff = 4,
  TcpConnectionEstatsRec = 5,
};

struct TCP_ESTATS_SEND_BUFF_RW_v0 {
  BOOLEAN EnableCollection;
};
static_assert(sizeof(TCP_ESTATS_SEND_BUFF_RW_v0) == 1);

struct TCP_ESTATS_REC_RW_v0 {
  BOOLEAN EnableCollection;
};
static_assert(sizeof(TCP_ESTATS_REC_RW_v0) == 1);

struct TCP_ESTATS_SEND_BUFF_ROD_v0 {
  SIZE_T CurRetxQueue;
  SIZE_T MaxRetxQueue;
  SIZE_T CurAppWQueue;
  SIZE_T MaxAppWQueue;
};
static_assert(sizeof(TCP_ESTATS_SEND_BUFF_ROD_v0) == 32);
static_assert(offsetof(TCP_ESTATS_SEND_BUFF_ROD_v0, CurAppWQueue) == 16);

struct TCP_ESTATS_REC_ROD_v0 {
  ULONG CurRwinSent;
  ULONG MaxRwinSent;
  ULONG MinRwinSent;
  ULONG LimRwin;
  ULONG DupAckEpisodes;
  ULONG DupAcksOut;
  ULONG CeRcvd;
  ULONG EcnSent;
  ULONG EcnNoncesRcvd;
  ULONG CurReasmQueue;
  ULONG MaxReasmQueue;
  SIZE_T CurAppRQueue;
  SIZE_T MaxAppRQueue;
  UCHAR WinScaleSent;
};
static_assert(sizeof(TCP_ESTATS_REC_ROD_v0) == 72);
static_assert(offsetof(TCP_ESTATS_REC_ROD_v0, CurReasmQueue) == 36);
static_assert(offsetof(TCP_ESTATS_REC_ROD_v0, CurAppRQueue) == 48);

}  // namespace hostlens::win
