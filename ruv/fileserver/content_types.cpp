#include "ruv/fileserver/content_types.h"

namespace fileserver {

namespace {
// A ".txt" file is always converted: bConvertPlainText governs proxied
// pages only.
constexpr ContentType kContentTypes[] = {
    {u".txt", "Content-Type: text/plain\r\n", CONTENT_PLAIN},
    {u".htm", "Content-Type: text/html\r\n", CONTENT_HTML},
    {u".html", "Content-Type: text/html\r\n", CONTENT_HTML},
    {u".jpg", "Content-Type: image/jpeg\r\n", CONTENT_RAW},
    {u".jpeg", "Content-Type: image/jpeg\r\n", CONTENT_RAW},
    {u".gif", "Content-Type: image/gif\r\n", CONTENT_RAW},
};
constexpr ContentType kOtherContent{u"", "Content-Type: application/octet-stream\r\n", CONTENT_RAW};

constexpr char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}
}  // namespace

const ContentType& ContentTypeFor(std::u16string_view path) {
    std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos) return kOtherContent;
    std::u16string_view extension = path.substr(dot);
    for (const ContentType& type : kContentTypes)
        if (SameIgnoringCase(extension, type.extension)) return type;
    return kOtherContent;
}

}  // namespace fileserver
