/*
 * Chooses the Content-Type line and body mode for a local file by searching a small fixed table
 * for the path's extension. The result refers to static data, so callers may keep the reference.
 */
#include "ruv/fileserver/content_types.h"

#include "platform/text.h"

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

}  // namespace

const ContentType& ContentTypeFor(std::u16string_view path) {
    // "a.tar.gz" gives ".gz" and "name." gives "."; neither is in the table, so both end at
    // kOtherContent.
    std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos) return kOtherContent;
    std::u16string_view extension = path.substr(dot);
    for (const ContentType& type : kContentTypes)
        if (platform::EqualsNoCase(extension, type.extension)) return type;
    return kOtherContent;
}

}  // namespace fileserver
