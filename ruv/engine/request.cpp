#include "ruv/engine/request.h"

int ReadRequest(int, char16_t*) { return -1; }

int ConnectServer(int, const char*, const char*) { return -1; }
