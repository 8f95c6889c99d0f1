// The network group's fields as OK checks them: what is stored, and the
// message that names a refused entry.
#include "ruv/tray/network_fields.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

// One row of a table: the typed text and exactly one outcome. Either `stored` or `problem` is set
// and the other is nullptr.
struct ListCase {
    const char16_t* text;
    const char* stored;      // nullptr: refused
    const char16_t* problem;  // the message then
};

// Shared by both list tests. Failures carry the typed text, since every row is reported from the
// same lines.
void Expect(const CheckedField<std::string>& got, const ListCase& c) {
    const std::string where = platform::Utf16ToUtf8(c.text);
    if (c.stored != nullptr) {
        // ASSERT leaves this function alone, so the value is not read when missing, while the
        // caller's loop still goes on to the next row.
        ASSERT_TRUE(got.value.has_value()) << where << ": " << platform::Utf16ToUtf8(got.problem);
        EXPECT_EQ(*got.value, c.stored) << where;
        EXPECT_TRUE(got.problem.empty()) << where;
    } else {
        EXPECT_FALSE(got.value.has_value()) << where;
        // Reads `problem`, so a row with no stored text must give a message. Both sides become
        // UTF-8 to compare as plain narrow strings.
        EXPECT_EQ(platform::Utf16ToUtf8(got.problem), platform::Utf16ToUtf8(c.problem)) << where;
    }
}

TEST(NetworkFields, ListenAddressTakesAddressesOnly) {
    // Accepted entries keep their spelling, brackets included, and lose only the blanks around
    // them. Host names and blocks are refused, and a trailing comma counts as an empty last entry.
    // Where a blank or a semicolon was used as separator, the message also suggests the list with
    // commas. The first digit of the last row is a full-width one, which is not an ASCII digit.
    const ListCase cases[] = {
        {u"127.0.0.1", "127.0.0.1", nullptr},
        {u" 127.0.0.1 , 10.77.0.1,fd77::1 ", "127.0.0.1,10.77.0.1,fd77::1", nullptr},
        {u"[::1]", "[::1]", nullptr},
        {u"", nullptr, u"Listen Address: give at least one address."},
        {u"  ", nullptr, u"Listen Address: give at least one address."},
        {u"10.0.0.256", nullptr, u"Listen Address: \"10.0.0.256\" is not an IPv4 or IPv6 address."},
        {u"127.0.0.1,localhost", nullptr, u"Listen Address: \"localhost\" is not an IPv4 or IPv6 address."},
        {u"10.77.0.0/24", nullptr, u"Listen Address: \"10.77.0.0/24\" is not an IPv4 or IPv6 address."},
        {u"127.0.0.1,", nullptr, u"Listen Address: an entry between commas is empty."},
        {u"127.0.0.1,,::1", nullptr, u"Listen Address: an entry between commas is empty."},
        {u"10.0.0.1 10.0.0.2", nullptr,
         u"Listen Address: \"10.0.0.1 10.0.0.2\" is not an IPv4 or IPv6 address (separate addresses with commas: "
         u"\"10.0.0.1, 10.0.0.2\")."},
        {u"127.0.0.1;::1", nullptr,
         u"Listen Address: \"127.0.0.1;::1\" is not an IPv4 or IPv6 address (separate addresses with commas: "
         u"\"127.0.0.1, ::1\")."},
        {u"１.2.3.4", nullptr, u"Listen Address: \"１.2.3.4\" is not an IPv4 or IPv6 address."},
    };
    for (const ListCase& c : cases) Expect(CheckListenAddress(c.text), c);
}

TEST(NetworkFields, AllowedClientsTakeAddressesAndBlocks) {
    // Unlike the listen address, an empty or blank text is accepted and stored as an empty list.
    // The prefix lengths are tried at both ends: 0, 32 and 128 pass, 33 and 129 do not. "/0024" is
    // refused although its value would be in range, so the digits themselves matter and not just
    // the number.
    const ListCase cases[] = {
        {u"", "", nullptr},
        {u" ", "", nullptr},
        {u"10.77.0.2", "10.77.0.2", nullptr},
        {u"10.77.0.0/24, fd77::/64", "10.77.0.0/24,fd77::/64", nullptr},
        {u"0.0.0.0/0,::/0,10.0.0.0/32,fd77::2/128", "0.0.0.0/0,::/0,10.0.0.0/32,fd77::2/128", nullptr},
        {u"[fd77::]/64", "[fd77::]/64", nullptr},
        {u"10.0.0.0/33", nullptr, u"Allowed Clients: \"10.0.0.0/33\" is not an IPv4 or IPv6 address or address/bits block."},
        {u"fd77::/129", nullptr, u"Allowed Clients: \"fd77::/129\" is not an IPv4 or IPv6 address or address/bits block."},
        // A mapped address is the IPv4 address it maps, so its bits count as IPv4's.
        {u"::ffff:10.0.0.0/104", nullptr,
         u"Allowed Clients: \"::ffff:10.0.0.0/104\" is not an IPv4 or IPv6 address or address/bits block."},
        {u"10.0.0.0/", nullptr, u"Allowed Clients: \"10.0.0.0/\" is not an IPv4 or IPv6 address or address/bits block."},
        {u"10.0.0.0/-1", nullptr, u"Allowed Clients: \"10.0.0.0/-1\" is not an IPv4 or IPv6 address or address/bits block."},
        {u"10.0.0.0/0024", nullptr,
         u"Allowed Clients: \"10.0.0.0/0024\" is not an IPv4 or IPv6 address or address/bits block."},
        {u"10.0.0.0/24/8", nullptr,
         u"Allowed Clients: \"10.0.0.0/24/8\" is not an IPv4 or IPv6 address or address/bits block."},
        {u"10.77.0.2, pc.lan", nullptr, u"Allowed Clients: \"pc.lan\" is not an IPv4 or IPv6 address or address/bits block."},
        {u",10.77.0.2", nullptr, u"Allowed Clients: an entry between commas is empty."},
    };
    for (const ListCase& c : cases) Expect(CheckAllowedClients(c.text), c);
}

TEST(NetworkFields, AListTheStoreWouldCutIsRefused) {
    // 26 entries of 9 characters and 25 commas: 259, what the store keeps.
    std::u16string list = u"10.77.0.1";
    // The first entry has 9 characters and each of the 25 more adds 10 with its comma: 9 + 250 =
    // 259.
    for (int i = 0; i < 25; ++i) list.append(u",10.77.0.1");
    ASSERT_EQ(list.size(), 259u);
    // With three blanks the typed text is 262 characters, over the limit, yet it must pass because
    // the length is taken after trimming.
    std::u16string blanks = u" ";
    blanks.append(list).append(u"  ");
    EXPECT_TRUE(CheckAllowedClients(blanks).value.has_value()) << "the blanks around it are not stored";
    EXPECT_TRUE(CheckListenAddress(list).value.has_value());

    // Now 260 characters, one too many. The last entry is still a valid address, so only the
    // length can be the reason for the refusal.
    list.append(u"0");  // its last entry 10.77.0.10
    for (const CheckedField<std::string>& c : {CheckAllowedClients(list), CheckListenAddress(list)}) {
        EXPECT_FALSE(c.value.has_value());
        // The search starts at the colon, after the label, so one text fits both fields.
        EXPECT_NE(platform::Utf16ToUtf8(c.problem).find(": the list is longer than 259 characters."), std::string::npos);
    }
}

TEST(NetworkFields, SendPauseIsANumberFrom0To1000) {
    // 1000 and 1001 stand on either side of the limit. 99999999999 does not fit 32 bits and
    // already fails in the number parser, while 1001 parses and fails the range check; both must
    // give the same message.
    const std::pair<const char16_t*, std::optional<int>> cases[] = {
        {u"0", 0}, {u"50", 50}, {u" 1000 ", 1000}, {u"1001", std::nullopt}, {u"", std::nullopt},
        {u"-1", std::nullopt}, {u"5 0", std::nullopt}, {u"fast", std::nullopt}, {u"99999999999", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        CheckedField<int> c = CheckSendPause(text);
        EXPECT_EQ(c.value, value) << platform::Utf16ToUtf8(text);
        if (!value) {
            // The text is quoted as typed, so the empty field shows as a pair of quotes with
            // nothing between them.
            EXPECT_EQ(platform::Utf16ToUtf8(c.problem), "Send Pause: \"" + platform::Utf16ToUtf8(text) +
                                                            "\" is not a number of milliseconds from 0 to 1000.");
        }
    }
}

}  // namespace
