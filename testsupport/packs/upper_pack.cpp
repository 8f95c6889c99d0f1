// Test pack: turns ASCII lower case into upper case and appends every other
// byte unchanged, one SetRuvBuf per byte, then pushes, as a real pack does.
#include "libruv.h"
#include "ruv_pack.h"

extern "C" int HtmlConvert(int socket, ResponseState*, RuvBuf* out, const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!SetRuvBuf(socket, out, &c, 1)) return 0;
    }
    return PushRuvBuf(socket, out);
}
