#include "platform/linux/message_table.h"

#include <array>

#include "platform/win/file_types.h"
#include "platform/win/iphlpapi_types.h"
#include "platform/win/volume_types.h"

namespace hostlens::platform::linux_host {
namespace {

struct Message {
  win::DWORD code;
  std::u16string_view text;
};

constexpr std::array kMessages = {
    Message{win::ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    Message{win::ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    Message{win::ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    Message{win::ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file.\r\n"},
    Message{win::ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    Message{win::ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    Message{win::ERROR_NOT_ENOUGH_MEMORY,
            u"Not enough memory resources are available to process this command.\r\n"},
    Message{win::ERROR_NO_MORE_FILES, u"There are no more files.\r\n"},
    Message{win::ERROR_NOT_READY, u"The device is not ready.\r\n"},
    Message{win::ERROR_NOT_SUPPORTED, u"The request is not supported.\r\n"},
    Message{win::ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    Message{win::ERROR_INSUFFICIENT_BUFFER,
            u"The data area passed to a system call is too small.\r\n"},
    Message{win::ERROR_INVALID_NAME,
            u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    Message{win::ERROR_DIR_NOT_ROOT,
            u"The directory is not a subdirectory of the root directory.\r\n"},
    Message{win::ERROR_BUSY, u"The requested resource is in use.\r\n"},
    Message{win::ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
    Message{win::ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long.\r\n"},
    Message{win::ERROR_DIRECTORY, u"The directory name is invalid.\r\n"},
    Message{win::ERROR_IO_DEVICE,
            u"The request could not be performed because of an I/O device error.\r\n"},
    Message{win::ERROR_OLD_WIN_VERSION,
            u"The specified program requires a newer version of Windows.\r\n"},
    Message{win::ERROR_NOT_FOUND, u"Element not found.\r\n"},
    Message{win::ERROR_CANCELLED, u"The operation was canceled by the user.\r\n"},
    Message{win::ERROR_CANT_RESOLVE_FILENAME,
            u"The name of the file cannot be resolved by the system.\r\n"},
    Message{win::ERROR_WMI_INSTANCE_NOT_FOUND,
            u"The instance name passed was not recognized as valid by a WMI data provider.\r\n"},
    Message{win::ERROR_CTX_CLOSE_PENDING, u"A close operation is pending on the session.\r\n"},
};

constexpr win::DWORD kWin32Facility = 0x80070000;

}  // namespace

std::u16string_view system_message(win::DWORD message_id) {
  win::DWORD code = message_id;
  if ((message_id & 0xFFFF0000u) == kWin32Facility) {
    code = message_id & 0xFFFFu;
  } else if (message_id > 0xFFFFu) {
    return {};
  }
  for (const Message& message : kMessages) {
    if (message.code == code) return message.text;
  }
  return {};
}

}  // namespace hostlens::platform::linux_host
