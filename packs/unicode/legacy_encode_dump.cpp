// Writes what a legacy encoder makes of every Unicode scalar value, each
// encoded alone and the body ended after it, for tools/check_legacy_encoders.py:
// per value in order (U+0000..U+10FFFF without the surrogates) a length
// byte, 0 where the charset lacks the value, then the bytes.
//
//     legacy_encode_dump shift_jis > bytes
#include <cstdio>
#include <string>

#include "packs/unicode/legacy_encoder.h"

namespace {

struct StringSink {
    std::string* to;
    bool Append(const char* bytes, int n) {
        to->append(bytes, static_cast<std::size_t>(n));
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace unicodeconv;
    LegacyCharset charset{};
    if (argc != 2 || !LegacyCharsetNamed(argv[1], charset)) {
        std::fprintf(stderr, "usage: legacy_encode_dump shift_jis|euc-jp|iso-2022-jp|gbk|big5|euc-kr\n");
        return 2;
    }
    std::string all, one;
    StringSink sink{&one};
    static char room[packframe::Output<StringSink>::kRoomBytes];
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        one.clear();
        LegacyEncoderState state{};
        packframe::Output<StringSink> out(sink, room);
        WithLegacyEncoder(charset, out, state, [&](auto& encoder) {
            return encoder.Put(cp, Unmappable::kQuestionMark) && encoder.Finish(Unmappable::kQuestionMark);
        });
        out.Flush();
        if (one == "?" && cp != '?') one.clear();
        all += static_cast<char>(one.size());
        all += one;
    }
    return std::fwrite(all.data(), 1, all.size(), stdout) == all.size() ? 0 : 1;
}
