#include "ruv/fileserver/fileserver.h"

void ServeLocalFile(int, char16_t*, ResponseState*, RuvBuf*) {}
