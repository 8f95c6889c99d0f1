// Choosing a profile: its conditions against a browser, the first that
// holds in name order, and the record its values make over the main ones.
#include "ruv/engine/profiles.h"

#include <gtest/gtest.h>

#include "ruv/engine/request.h"

namespace {

// Calls the matching, choosing and merging functions directly, with no server running. Peer and
// Named turn short literals into the browser and the profile, which go to ProfileHolds for one
// profile, to ChooseProfile for a sorted list and to WithProfile for the resulting record. The
// last test covers the step before these: UserAgentOf takes from a parsed request header the
// optional value the other calls are given as the browser's User-Agent.
ClientPeer Peer(const char* address) { return {platform::ParseIpAddress(address)}; }

// `clients` goes through the allow-list's own parser, so the cases use szClients as written.
// nullopt leaves the condition unset and every client matches; "" sets it to a list that matches
// nobody.
Profile Named(std::string name, std::optional<std::string> clients, std::optional<std::string> userAgent) {
    Profile p;
    p.name = std::move(name);
    if (clients) {
        p.clientsText = *clients;
        p.clients = ParseAllowedClients(*clients);
    }
    p.userAgent = std::move(userAgent);
    return p;
}

TEST(ProfileConditions, HoldOnlyWhenEveryOneDoes) {
    const std::optional<std::string_view> msie5 = "Mozilla/4.0 (compatible; MSIE 5.01; Windows 98)";
    struct Case {
        std::optional<std::string> clients;
        std::optional<std::string> userAgent;
        const char* peer;
        std::optional<std::string_view> sent;
        bool holds;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "10.0.0.7", std::nullopt, true},  // no condition: every browser
        {"10.0.0.7", std::nullopt, "10.0.0.7", msie5, true},
        {"10.0.0.7", std::nullopt, "10.0.0.8", msie5, false},
        {"192.168.1.32/28", std::nullopt, "192.168.1.47", msie5, true},
        {"192.168.1.32/28", std::nullopt, "192.168.1.48", msie5, false},
        {"fd00::/8", std::nullopt, "fd77::2", msie5, true},
        // Loopback is a client like any other: only when named.
        {"10.0.0.0/8", std::nullopt, "127.0.0.1", msie5, false},
        {"", std::nullopt, "10.0.0.7", msie5, false},  // names nobody
        {std::nullopt, "msie 5", "10.0.0.7", msie5, true},  // any case
        {std::nullopt, "MSIE 5", "10.0.0.7", "Mozilla/4.0 (compatible; MSIE 6.0)", false},
        {std::nullopt, "MSIE", "10.0.0.7", std::nullopt, false},  // no User-Agent sent
        {std::nullopt, "", "10.0.0.7", std::nullopt, false},
        {std::nullopt, "", "10.0.0.7", "x", true},
        {"10.0.0.7", "MSIE 5", "10.0.0.7", msie5, true},
        {"10.0.0.7", "MSIE 5", "10.0.0.8", msie5, false},
        {"10.0.0.7", "Opera", "10.0.0.7", msie5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " + c.clients.value_or("(any)") + " " + c.userAgent.value_or("(any)"));
        EXPECT_EQ(ProfileHolds(Named("p", c.clients, c.userAgent), Peer(c.peer), c.sent), c.holds);
    }
    // A default ClientPeer carries no parsed address, so a profile with szClients must not hold
    // for it, even when the User-Agent is present.
    EXPECT_FALSE(ProfileHolds(Named("p", "10.0.0.0/8", std::nullopt), ClientPeer{}, msie5)) << "an unknown peer";
}

TEST(ProfileChoice, TheFirstThatHoldsInNameOrderServes) {
    std::vector<Profile> profiles = {Named("b", std::nullopt, "MSIE"), Named("A", "10.0.0.7", std::nullopt),
                                     Named("10", "10.0.0.9", std::nullopt)};
    // ChooseProfile walks the vector as it stands, so the sort has to come first. It turns b, A,
    // 10 into 10, A, b, digits coming before letters.
    std::sort(profiles.begin(), profiles.end(),
              [](const Profile& x, const Profile& y) { return ProfileNameBefore(x.name, y.name); });
    EXPECT_EQ(profiles[0].name, "10");
    EXPECT_EQ(profiles[1].name, "A") << "letters folded: A before b";
    const Profile* chosen = ChooseProfile(profiles, Peer("10.0.0.7"), "MSIE 5");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name, "A");
    chosen = ChooseProfile(profiles, Peer("10.0.0.8"), "MSIE 5");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name, "b");
    EXPECT_EQ(ChooseProfile(profiles, Peer("10.0.0.8"), "Lynx"), nullptr);
}

TEST(ProfileChoice, ValuesGoOverTheMainOnesAndTheRestStay) {
    BrowserSettings main;
    main.fontName = "CEFONT";
    main.fontSize = 2;
    main.sendPauseMs = 50;
    main.langPack = u"ruvjpn.dll";
    Profile p = Named("win98", std::nullopt, std::nullopt);
    p.fontName = "MS Gothic";
    // Zero is a value the profile sets, unlike an empty optional, so it must replace the main 50.
    p.sendPauseMs = 0;
    p.output = "shift_jis";
    p.images = true;
    p.imageMaxWidth = 640;
    p.langPack = u"ruvbig5.dll";
    const BrowserSettings b = WithProfile(main, p, nullptr);
    EXPECT_EQ(b.profile, "win98");
    EXPECT_EQ(b.fontName, "MS Gothic");
    EXPECT_EQ(b.fontSize, 2);
    EXPECT_EQ(b.sendPauseMs, 0);
    EXPECT_EQ(b.output, "shift_jis");
    EXPECT_TRUE(b.images);
    EXPECT_EQ(b.imageMaxWidth, 640);
    // Neither `main` nor the profile sets this, so the expectation rests on the BrowserSettings
    // default being true.
    EXPECT_TRUE(b.convertPlainText);
    EXPECT_EQ(b.langPack, u"ruvjpn.dll") << "a pack that is not loaded is not the profile's";
    EXPECT_EQ(MainBrowserSettings().output, "font");
    EXPECT_EQ(MainBrowserSettings().profile, "");
}

TEST(ProfileChoice, TheUserAgentIsTheFirstSuchField) {
    struct Case {
        std::string header;
        std::optional<std::string> userAgent;
    };
    // The rows cover blanks trimmed at both ends, the first of two fields winning whatever its
    // case, a longer name that merely ends in User-Agent, and an empty header section.
    const Case cases[] = {
        {"Host: a\r\nUser-Agent:  Mozilla/4.0 (MSIE 5) \r\n\r\n", "Mozilla/4.0 (MSIE 5)"},
        {"user-agent: lynx\r\nUser-Agent: other\r\n\r\n", "lynx"},
        {"Host: a\r\nX-User-Agent: x\r\n\r\n", std::nullopt},
        {"\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // A new reader for each case keeps one header's fields out of the next.
        RequestHeaderReader reader;
        ASSERT_EQ(reader.Take(c.header).state, RequestHeaderReader::State::Complete) << c.header;
        const std::optional<std::string_view> got = UserAgentOf(reader);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.userAgent) << c.header;
    }
}

}  // namespace
