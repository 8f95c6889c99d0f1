/*
 * Turns a directory entry into the pieces of one listing line. The name takes two forms: a link
 * target made from the full name, and a shown text that is cut first and turned into entities
 * afterwards, so that a cut never splits an entity. Padding is counted on the shown text before
 * that step.
 */
#include "ruv/fileserver/dir_entry.h"

#include "platform/local_time.h"
#include "platform/text.h"
#include "ruv/fileserver/local_text.h"
#include "ruv/fileserver/replies.h"

namespace fileserver {

namespace {
constexpr std::size_t kNameColumn = 16;
constexpr std::size_t kNameShownWhole = 14;
constexpr std::u16string_view kNameCut = u"..";
constexpr std::size_t kSizeColumn = 8;
// Already markup, so it must not pass through EntityForm. It is longer on the page's source than
// on the screen, and gets no padding.
constexpr std::u16string_view kDirMark = u" &ltDIR&gt";

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

std::u16string TwoDigits(int value) {
    std::u16string digits = WideDecimal(static_cast<unsigned long long>(value));
    return digits.size() < 2 ? u"0" + digits : digits;
}

std::u16string FourDigits(int value) {
    std::u16string digits = WideDecimal(static_cast<unsigned long long>(value));
    while (digits.size() < 4) digits.insert(digits.begin(), u'0');
    return digits;
}

// " YYYYMMDD HH:MM" in local time.
std::u16string TimePiece(std::int64_t lastWriteTime) {
    platform::LocalTime t;
    platform::ToLocalTime(lastWriteTime, &t);
    std::u16string piece(u" ");
    piece.append(FourDigits(t.year)).append(TwoDigits(t.month)).append(TwoDigits(t.day));
    piece.append(u" ").append(TwoDigits(t.hour)).append(u":").append(TwoDigits(t.minute));
    return piece;
}
}  // namespace

std::optional<DirEntryLine> FormatDirEntry(const platform::DirEntry& entry) {
    std::u16string_view name = entry.name;

    std::u16string target = LinkForm(name);
    if (entry.isDirectory) target += u'/';
    // Checked with the directory's "/" already added, so the slash counts towards the room.
    if (!FitsWide(target, kLinkTargetRoom)) return std::nullopt;

    std::u16string shown(name);
    if (name.size() > kNameShownWhole) {
        // Never half a surrogate pair: the cut then keeps one unit less.
        std::size_t keep = IsHighSurrogate(name[kNameShownWhole - 1]) ? kNameShownWhole - 1 : kNameShownWhole;
        shown = std::u16string(name.substr(0, keep)) + std::u16string(kNameCut);
    }

    DirEntryLine line;
    auto anchor = Multibyte(u"<A HREF=\"" + target + u"\">" + EntityForm(shown) + u"</A>", kEntryTextRoom,
                            kEntryTextRoom);
    if (!anchor) return std::nullopt;
    line.anchor = std::move(*anchor);
    // "a.txt" gets 11 spaces. A cut name is 14 + 2 = 16 long and gets none, or one if a surrogate
    // pair shortened it to 15.
    line.namePadding = shown.size() < kNameColumn ? static_cast<int>(kNameColumn - shown.size()) : 0;

    line.time = platform::Utf16ToUtf8(TimePiece(entry.lastWriteTime));

    std::u16string size = entry.isDirectory ? std::u16string(kDirMark) : std::u16string(u" ").append(WideDecimal(entry.size));
    // The leading space counts towards the eight: 1234 becomes " 1234", five long, and gets 3
    // more. From seven digits on there is no padding and the column simply grows.
    if (!entry.isDirectory && size.size() < kSizeColumn) line.sizePadding = static_cast<int>(kSizeColumn - size.size());
    line.size = platform::Utf16ToUtf8(size);
    return line;
}

}  // namespace fileserver
