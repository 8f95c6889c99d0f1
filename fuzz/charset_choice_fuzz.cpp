// The converter choice as the relay makes it, one receive at a time: once
// decided it never changes as more bytes come, and it is the one the whole
// body gives, however the body is cut. The declared label comes from the
// fuzzer too, raw or inside a Content-Type.
//
// Input: a flag byte (bit 0 HTML, bit 1 a declaration, bit 2 it is a
// Content-Type value), two bytes of cut point, a byte of declaration length,
// the declaration, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ruv/engine/charset.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

bool Same(const charset::Choice& a, const charset::Choice& b) {
    return a.decided == b.decided && a.converter == b.converter && a.skip == b.skip;
}

// A label reads the same in capitals and with ASCII whitespace around it.
void CheckLabel(std::string_view label) {
    std::string upper(label);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::optional<charset::Encoding> plain = charset::ForLabel(label);
    Require(charset::ForLabel(upper) == plain);
    Require(charset::ForLabel(" \t" + std::string(label) + "\r\n\f") == plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const bool html = (data[0] & 1) != 0;
    const bool hasDeclaration = (data[0] & 2) != 0;
    const bool asContentType = (data[0] & 4) != 0;
    const std::size_t cutAsked = data[1] | (static_cast<std::size_t>(data[2]) << 8);
    const std::size_t declaredSize = std::min<std::size_t>(data[3], size - 4);
    const std::string declaration(reinterpret_cast<const char*>(data) + 4, declaredSize);
    const std::string body(reinterpret_cast<const char*>(data) + 4 + declaredSize, size - 4 - declaredSize);

    std::optional<std::string_view> declared;
    if (hasDeclaration) {
        declared = declaration;
        if (asContentType) {
            declared = charset::CharsetParameter(declaration);
            // The parameter is a piece of the value itself.
            if (declared)
                Require(declared->data() >= declaration.data() &&
                        declared->data() + declared->size() <= declaration.data() + declaration.size());
        }
    }
    CheckLabel(declaration);

    const std::span<const char> all(body.data(), body.size());
    const charset::Choice whole = charset::Choose(all, true, html, declared);
    Require(whole.decided);
    Require(whole.skip <= body.size());

    // One byte at a time: undecided until some length, then the whole body's
    // choice at every length after it. The prescan likewise never takes back
    // what it found.
    std::optional<charset::Choice> first;
    std::optional<charset::Prescan> found;
    // Past the prescan's look nothing new is read; a few bytes more show it.
    // Once both have settled, a few more steps suffice: the cut and the
    // whole body below look further.
    const std::size_t steps = std::min(body.size(), charset::kPrescanBytes + 16);
    std::size_t settledAt = steps;
    for (std::size_t n = 0; n < steps && n < settledAt + 16; ++n) {
        const charset::Choice c = charset::Choose(all.first(n), false, html, declared);
        if (first) Require(Same(c, *first));
        else if (c.decided) first = c;
        if (n >= charset::kPrescanBytes) Require(c.decided);  // the look is full

        const charset::Prescan p = charset::PrescanMeta(all.first(n), false);
        if (found) Require(p.look == charset::Look::Found && p.encoding == found->encoding);
        else if (p.look == charset::Look::Found) found = p;
        if (n >= charset::kPrescanBytes) Require(p.look != charset::Look::NeedMore);
        if (settledAt == steps && first && (found || !html)) settledAt = n;
    }
    if (first) Require(Same(*first, whole));

    // Cut once where the fuzzer says: the first part decides as the whole
    // does, or waits; the whole, not yet ended, decides as the ended one.
    const std::size_t cut = cutAsked % (body.size() + 1);
    const charset::Choice part = charset::Choose(all.first(cut), false, html, declared);
    if (part.decided) Require(Same(part, whole));
    const charset::Choice open = charset::Choose(all, false, html, declared);
    if (open.decided) Require(Same(open, whole));
    if (part.decided) Require(open.decided);
    return 0;
}
