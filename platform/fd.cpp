/*
 * Supplies the plain close with which an Fd ends its descriptor.
 */
#include "platform/fd.h"

#include <unistd.h>

namespace platform {

void CloseDescriptor(int fd) { ::close(fd); }

}  // namespace platform
