#include "ruv/engine/relay.h"

int RelayRequest(int, int) { return 0; }

int RelayResponse(int, int, RuvBuf*, ResponseState*, RelayTrack*) { return 0; }

void BeginPlainText(int, ResponseState*, RuvBuf*) {}

void EndPlainText(int, ResponseState*, RuvBuf*) {}
