// The options dialog's plain parts: the template, dialog units, the sorted
// combo lists and their search, and how a number is read from a field.
#include "ruv/tray/options_template.h"

#include <gtest/gtest.h>

#include <set>

#include "ruv/tray/combo_list.h"
#include "ruv/tray/network_fields.h"
#include "ruv/tray/options_dialog.h"

namespace {

// Each text goes in at the index SortedInsertIndex gives for the list built so far, so the list is
// in order before every insertion; starting from an empty one guarantees that.
std::vector<std::u16string> Sorted(std::initializer_list<const char16_t*> added) {
    std::vector<std::u16string> items;
    for (const char16_t* t : added) items.insert(items.begin() + SortedInsertIndex(items, t), t);
    return items;
}

TEST(ComboList, SortsWithoutRegardToCaseInAnyOrderOfAdding) {
    const std::vector<std::u16string> packs = {u"ruvbig5.dll", u"ruvgb.dll", u"ruvjpn.dll"};
    EXPECT_EQ(Sorted({u"ruvjpn.dll", u"ruvbig5.dll", u"ruvgb.dll"}), packs);
    EXPECT_EQ(Sorted({u"ruvgb.dll", u"ruvjpn.dll", u"ruvbig5.dll"}), packs);
    // "Home" has to come after "apple" although a plain code unit comparison would put the capital
    // first, and "work" comes before "Work 2" because it is the shorter of two texts that begin
    // alike.
    EXPECT_EQ(Sorted({u"work", u"Home", u"Work 2", u"apple"}),
              (std::vector<std::u16string>{u"apple", u"Home", u"work", u"Work 2"}));
}

TEST(ComboList, PrefixSearchStartsAtTheSecondEntryAndWraps) {
    const std::vector<std::u16string> work = {u"Work", u"Work 2"};
    // With start 0 the search looks at entry 1 first and at entry 0 last, so an exact match in
    // entry 0 loses to a later entry that merely begins with the text.
    EXPECT_EQ(FindStringPrefix(work, 0, u"Work"), 1) << "Work 2 is found first";
    EXPECT_EQ(FindStringPrefix(work, 0, u"work 2"), 1);
    EXPECT_EQ(FindStringPrefix({u"Work", u"Zed"}, 0, u"WORK"), 0) << "wraps to the first entry";
    EXPECT_EQ(FindStringPrefix({u"Work"}, 0, u"Work"), 0);
    EXPECT_EQ(FindStringPrefix({u"ruvbig5.dll", u"ruvgb.dll", u"ruvjpn.dll"}, 0, u"ruvjpn.dll"), 2);
    EXPECT_EQ(FindStringPrefix({u"ruvbig5.dll", u"ruvgb.dll", u"ruvjpn.dll"}, 0, u"/opt/x.dll"), -1);
    EXPECT_EQ(FindStringPrefix({u"Work", u"Zed"}, 0, u"Works"), -1) << "a longer text is no prefix";
    EXPECT_EQ(FindStringPrefix({u"a", u"b"}, 0, u""), -1) << "an empty name selects nothing";
    EXPECT_EQ(FindStringPrefix({}, 0, u"a"), -1);
}

// Anything that is not a whole unsigned decimal gives no value, and 4294967296, one past the
// largest, is refused instead of wrapping to 0. No font size limit applies here: 9 is read as 9,
// and the dialog's OK lowers it to 7 and turns a refused text into 0.
TEST(DialogNumber, ReadsUnsignedDecimalsOnly) {
    const std::pair<const char16_t*, std::optional<std::uint32_t>> cases[] = {
        {u"0", 0u}, {u"7", 7u}, {u"9", 9u}, {u" 12 ", 12u}, {u"4294967295", 4294967295u},
        {u"4294967296", std::nullopt}, {u"", std::nullopt}, {u"abc", std::nullopt}, {u"3x", std::nullopt},
        {u"-1", std::nullopt}, {u"+1", std::nullopt}, {u"1 2", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseDialogNumber(text), value) << std::u16string(text).size();
}

TEST(DialogUnits, FollowTheFontsBaseUnits) {
    BaseUnits base = BaseUnitsOf(52 * 6, 13);  // an average width of 6
    EXPECT_EQ(base.x, 6);
    EXPECT_EQ(base.y, 13);
    // 384 / 52 is about 7.38, below the half, so the average stays 7.
    EXPECT_EQ(BaseUnitsOf(52 * 7 + 20, 16).x, 7);
    PixelRect r = ToPixels({7, 5, 72, 8}, base);
    EXPECT_EQ(r.x, 11);  // 7 * 6 / 4 = 10.5, rounded away from zero
    EXPECT_EQ(r.y, 8);   // 5 * 13 / 8 = 8.125
    EXPECT_EQ(r.width, 108);
    EXPECT_EQ(r.height, 13);
    PixelRect frame = ToPixels(kOptionsTemplate.rect, base);
    EXPECT_EQ(frame.width, 221);  // 147 * 6 / 4 = 220.5
    // 99 * 13 / 8 = 160.875. This is the template's own frame, without the network and profiles
    // groups.
    EXPECT_EQ(frame.height, 161);
}

TEST(OptionsTemplate, ControlsInOrderWithTheirAccessKeys) {
    std::vector<int> ids;
    for (const DialogControl& c : kOptionsControls)
        if (c.id != IDC_STATIC) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<int>{IDC_CONVERT_PLAIN_TEXT, IDC_USE_PROXY, IDC_PROXY_SERVER, IDC_PROXY_PORT,
                                     IDC_FONT_NAME, IDC_FONT_SIZE, IDC_CONNECTION, IDC_LANG_PACK}));
    // A label's access key goes to the next tab stop in template order.
    auto targetOf = [](std::u16string_view label) {
        // The result of MnemonicTarget is used as an index unchecked, so pass only labels that
        // have a tab stop after them.
        for (std::size_t i = 0; i < kOptionsControls.size(); ++i)
            if (kOptionsControls[i].text == label) return kOptionsControls[static_cast<std::size_t>(MnemonicTarget(i))].id;
        return 0;
    };
    EXPECT_EQ(targetOf(u"&Proxy Server"), IDC_PROXY_SERVER);
    EXPECT_EQ(targetOf(u"Font &Name"), IDC_FONT_NAME);
    EXPECT_EQ(targetOf(u"&Size"), IDC_FONT_SIZE);
    EXPECT_EQ(targetOf(u"&Connection"), IDC_CONNECTION);
    EXPECT_EQ(targetOf(u"&Language Pack"), IDC_LANG_PACK);
    // The last control is itself a tab stop, yet the answer is -1: the search begins after the
    // given index and does not wrap.
    EXPECT_EQ(MnemonicTarget(kOptionsControls.size() - 1), -1);
    // Every control lies inside the frame.
    for (const DialogControl& c : kOptionsControls) {
        EXPECT_LE(c.rect.x + c.rect.width, kOptionsTemplate.rect.width);
        // A combo box's height includes its dropped list, which may reach below the frame: the
        // connection list ends at 71 + 45 = 116, the frame at 99.
        if (c.kind != ControlKind::ComboBox) {
            EXPECT_LE(c.rect.y + c.rect.height, kOptionsTemplate.rect.height);
        }
    }
}

}  // namespace
