#include "ruv/engine/request_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using State = RequestHeaderReader::State;
using namespace std::string_literals;

struct HeaderCase {
    std::string header;
    State state;
};

TEST(RequestHeaderReader, TakesHonestHeadersFindsEveryLie) {
    const HeaderCase cases[] = {
        {"\r\n", State::Complete},
        {"Host: h\r\nUser-Agent: old/1.0\r\n\r\n", State::Complete},
        {"Host: h\nAccept: */*\n\n", State::Complete},
        {"X-Tab: a\tb\r\n\r\n", State::Complete},
        {"Content-Length: 5\r\ncontent-length: 5\r\n\r\n", State::Complete},
        {"Content-Length: 5, 5\r\n\r\n", State::Complete},
        {"Transfer-Encoding: gzip, chunked\r\n\r\n", State::Complete},
        {"Host: h\r\n", State::NeedMore},
        // Control bytes, folding, a line that is no field.
        {"Host: h\rX: y\r\n\r\n", State::Bad},
        {"Host: h\0\r\n\r\n"s, State::Bad},
        {"X: \x1b[31m\r\n\r\n", State::Bad},
        {"X: a\r\n continued\r\n\r\n", State::Bad},
        {"no colon\r\n\r\n", State::Bad},
        {": empty name\r\n\r\n", State::Bad},
        {"Content-Length : 5\r\n\r\n", State::Bad},
        // Framing that two readers could read two ways (RFC 9112 6.3).
        {"Content-Length: 5\r\nContent-Length: 6\r\n\r\n", State::Bad},
        {"Content-Length: 5, 6\r\n\r\n", State::Bad},
        {"Content-Length: +5\r\n\r\n", State::Bad},
        {"Content-Length: 5x\r\n\r\n", State::Bad},
        {"Content-Length: 99999999999999999999999\r\n\r\n", State::Bad},
        {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", State::Bad},
        {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", State::Bad},
        {"Transfer-Encoding: gzip\r\n\r\n", State::Bad},
    };
    for (const HeaderCase& c : cases) {
        RequestHeaderReader reader;
        const RequestHeaderReader::Progress p = reader.Take(c.header);
        EXPECT_EQ(p.state, c.state) << c.header;
        if (c.state == State::Bad) {
            EXPECT_FALSE(reader.why().empty()) << c.header;
        }
    }
}

TEST(RequestHeaderReader, StopsAtTheEmptyLineAndBoundsItsSize) {
    const std::string header = "Host: h\r\nContent-Length: 3\r\n\r\n";
    const std::string bytes = header + "abcGET http://other/ HTTP/1.0\r\n\r\n";
    for (std::size_t split = 0; split <= header.size(); ++split) {
        RequestHeaderReader reader;
        RequestHeaderReader::Progress first = reader.Take({bytes.data(), split});
        std::size_t used = first.used;
        if (first.state == State::NeedMore) used += reader.Take({bytes.data() + split, bytes.size() - split}).used;
        ASSERT_EQ(used, header.size()) << split;
        ASSERT_EQ(reader.lines().size(), 3u) << split;
        EXPECT_EQ(reader.lines()[1], "Content-Length: 3\r\n");
        EXPECT_EQ(reader.contentLength(), 3u);
    }

    RequestHeaderReader tooLarge;
    const std::string line = "X: " + std::string(1000, 'x') + "\r\n";
    State state = State::NeedMore;
    for (int i = 0; i < 100 && state == State::NeedMore; ++i) state = tooLarge.Take(line).state;
    EXPECT_EQ(state, State::TooLarge);
}

TEST(RequestHeaderReader, KnowsTheLinesOfThisConnectionAlone) {
    RequestHeaderReader reader;
    ASSERT_EQ(reader.Take("Host: h\r\nConnection: keep-alive, X-Trace\r\nProxy-Connection: Keep-Alive\r\n"
                          "Keep-Alive: 300\r\nX-Trace: 1\r\nx-trace-id: 2\r\nCookie: a=1\r\nPROXY-CONNECTION: close\r\n\r\n")
                  .state,
              State::Complete);
    std::string forwarded;
    for (const std::string& line : reader.lines())
        if (!reader.IsHopByHop(line)) forwarded += line;
    EXPECT_EQ(forwarded, "Host: h\r\nx-trace-id: 2\r\nCookie: a=1\r\n\r\n");
}

// What follows a header is its body up to its framing's end; past that, a
// second request must go nowhere.
TEST(RequestBody, EndsWhereTheFramingSaysWhateverComesAfter) {
    struct Case {
        std::string header;
        std::string after;
        std::size_t body;
    };
    const Case cases[] = {
        {"Host: h\r\n\r\n", "GET http://other/ HTTP/1.0\r\n\r\n", 0},
        {"Content-Length: 4\r\n\r\n", "abcdGET http://other/ HTTP/1.0\r\n\r\n", 4},
        {"Content-Length: 40\r\n\r\n", "abcd", 4},
        {"Transfer-Encoding: chunked\r\n\r\n", "3\r\nabc\r\n0\r\n\r\nGET http://other/ HTTP/1.0\r\n\r\n", 13},
        {"Transfer-Encoding: chunked\r\n\r\n", "3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\nGET /", 27},
    };
    for (const Case& c : cases) {
        RequestHeaderReader reader;
        ASSERT_EQ(reader.Take(c.header).state, State::Complete) << c.header;
        // Byte by byte and whole alike.
        RequestBody whole(reader), bytewise(reader);
        EXPECT_EQ(whole.Take(c.after), c.body) << c.header << c.after;
        std::size_t taken = 0;
        for (char ch : c.after) taken += bytewise.Take({&ch, 1});
        EXPECT_EQ(taken, c.body) << c.header << c.after;
    }
    const std::string anything = "anything";
    RequestBody none = RequestBody::None();
    EXPECT_EQ(none.Take(anything), 0u);
    RequestBody unbounded;
    EXPECT_EQ(unbounded.Take(anything), 8u);
}

}  // namespace
