// The Windows drive type of a mount, from the mount table and sysfs alone:
// it never touches the mounted file system, which may not answer.
#pragma once

#include "platform/linux/readers/mount_table.h"
#include "platform/win/types.h"

namespace hostlens::platform::linux_host {

win::UINT drive_type_of(const MountEntry& mount);

}  // namespace hostlens::platform::linux_host
