// The test HTTP server as a plain client sees it: routed answers, 404 for the
// rest, truncated and reset bodies, redirects, ranges and a refused port.
#include "http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <sys/socket.h>
#include <unistd.h>

using qf_test::HttpResponse;
using qf_test::HttpServer;

namespace {

// What one request brought back. Without a connection the other fields keep their defaults.
struct Exchange {
    bool connected = false;
    bool reset = false;   // the read ended with ECONNRESET
    std::string received; // everything before the end or the reset
};

// Sends one GET and reads until the connection ends, without looking at Content-Length, so it
// depends on the server closing after its answer. headers holds complete lines, each with its own
// "\r\n", such as "Range: bytes=4-\r\n".
Exchange get(std::uint16_t port, const std::string &target, const std::string &headers = "") {
    Exchange result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result.connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (result.connected) {
        // The last "\r\n" makes the blank line that ends the request. MSG_NOSIGNAL turns a write
        // to a closed connection into an error instead of a SIGPIPE.
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            result.received.append(buffer, std::size_t(got));
        // errno is examined before close, which could overwrite it. An orderly end gives got == 0
        // and leaves reset false.
        result.reset = got < 0 && errno == ECONNRESET;
    }
    ::close(fd);
    return result;
}

// Skips the four characters of the blank line after the headers; the reply must contain one.
std::string body_of(const std::string &reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

} // namespace

TEST(HttpServer, AnswersRoutedTargetsAndRecordsTheRequests) {
    HttpServer server;
    HttpResponse page;
    page.body = "<a href=\"x.bin\">x.bin</a>";
    page.headers = {{"Content-Type", "text/html"}};
    // The query belongs to the routed target: the same path without it is expected to give 404
    // below.
    server.route("/img/?C=M;O=D", page);

    const Exchange found = get(server.port(), "/img/?C=M;O=D");
    // rfind with position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(found.received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << found.received;
    EXPECT_NE(found.received.find("Content-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(found.received.find("Content-Length: 25\r\n"), std::string::npos);
    EXPECT_EQ(body_of(found.received), page.body);

    const Exchange missing = get(server.port(), "/img/");
    EXPECT_EQ(missing.received.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << missing.received;

    // An ASSERT, because the lines below index into the list. The request answered with 404 counts
    // as well.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/img/?C=M;O=D");
    EXPECT_EQ(server.url("/a"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
}

TEST(HttpServer, TruncatesResetsPacesAndRedirectsAsScripted) {
    HttpServer server;
    HttpResponse truncated;
    truncated.body = "0123456789";
    // Announces 100 bytes but has only 10 to send. The client should see an ordinary end after
    // those 10, not a reset.
    truncated.content_length = 100;
    server.route("/truncated", truncated);
    HttpResponse reset;
    reset.body = std::string(100000, 'x');
    // The body is far longer than the reset point, so the connection breaks in the middle of it.
    reset.reset_after = 1000;
    server.route("/reset", reset);
    HttpResponse paced;
    paced.body = "abcdef";
    // Six bytes in pieces of two. Only the reassembled body is checked below, not the timing.
    paced.piece_size = 2;
    paced.piece_pause = std::chrono::milliseconds(5);
    server.route("/paced", paced);
    server.route("/moved", qf_test::redirect_to("/paced"));

    const Exchange short_body = get(server.port(), "/truncated");
    EXPECT_NE(short_body.received.find("Content-Length: 100\r\n"), std::string::npos);
    EXPECT_EQ(body_of(short_body.received), "0123456789");
    EXPECT_FALSE(short_body.reset);

    const Exchange broken = get(server.port(), "/reset");
    EXPECT_TRUE(broken.reset);
    // An upper bound and not an exact size, since a reset can discard bytes that arrived but were
    // not yet read.
    EXPECT_LE(body_of(broken.received).size(), 1000u);

    EXPECT_EQ(body_of(get(server.port(), "/paced").received), "abcdef");
    // get does not follow redirects, so the 302 itself can be examined.
    const Exchange moved = get(server.port(), "/moved");
    EXPECT_EQ(moved.received.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    EXPECT_NE(moved.received.find("Location: /paced\r\n"), std::string::npos);
}

// One row of the table below: how the file is served, what is asked, and the reply expected. name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct RangeCase {
    const char *name;
    bool ranges;
    std::optional<std::uint64_t> range_start; // a broken server's own start
    std::string request_headers;
    std::string status_line;
    std::string content_range; // the header line expected, empty for none
    std::string body;
};

// GoogleTest finds this by its argument type and prints the row's name in place of the raw bytes
// of the struct.
void PrintTo(const RangeCase &c, std::ostream *out) {
    *out << c.name;
}

class HttpServerRanges : public ::testing::TestWithParam<RangeCase> {};

// A file of ten bytes, its ETag "v1", with the ranges asked for and refused.
TEST_P(HttpServerRanges, AnswersTheRangeAskedForOrTheWholeBody) {
    const RangeCase &c = GetParam();
    HttpServer server;
    HttpResponse file;
    file.body = "0123456789";
    file.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Mon, 04 Jan 2027 06:00:00 GMT"}};
    file.ranges = c.ranges;
    file.range_start = c.range_start;
    server.route("/f", file);

    const Exchange answer = get(server.port(), "/f", c.request_headers);
    EXPECT_EQ(answer.received.rfind(c.status_line + "\r\n", 0), 0u) << answer.received;
    const std::size_t range = answer.received.find("Content-Range: ");
    // A whole-body answer must carry no Content-Range at all, so its absence is checked too.
    if (c.content_range.empty())
        EXPECT_EQ(range, std::string::npos) << answer.received;
    else
        EXPECT_NE(answer.received.find("Content-Range: " + c.content_range + "\r\n"),
                  std::string::npos)
            << answer.received;
    // The length is that of the part sent, not of the file: 6 for "bytes 4-9/10", and 0 for the
    // 416 row with its empty body.
    EXPECT_NE(answer.received.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
              std::string::npos)
        << answer.received;
    EXPECT_EQ(body_of(answer.received), c.body);
    // The server's own record must agree with what the client received; there content_range is the
    // bare value without the header name.
    ASSERT_EQ(server.served().size(), 1u);
    EXPECT_EQ(server.served()[0].body_bytes, c.body.size());
    EXPECT_EQ(server.served()[0].content_range, c.content_range);
}

const RangeCase rangeCases[] = {
    {"NoRangeAsked", true, {}, "", "HTTP/1.1 200 OK", "", "0123456789"},
    {"FromAByte",
     true,
     {},
     "Range: bytes=4-\r\n",
     "HTTP/1.1 206 Partial Content",
     "bytes 4-9/10",
     "456789"},
    {"FirstToLast",
     true,
     {},
     "Range: bytes=2-5\r\n",
     "HTTP/1.1 206 Partial Content",
     "bytes 2-5/10",
     "2345"},
    {"IfRangeOfTheSameEtag",
     true,
     {},
     "Range: bytes=7-\r\nIf-Range: \"v1\"\r\n",
     "HTTP/1.1 206 Partial Content",
     "bytes 7-9/10",
     "789"},
    {"IfRangeOfTheSameDate",
     true,
     {},
     "Range: bytes=7-\r\nIf-Range: Mon, 04 Jan 2027 06:00:00 GMT\r\n",
     "HTTP/1.1 206 Partial Content",
     "bytes 7-9/10",
     "789"},
    {"IfRangeOfAnotherEtag",
     true,
     {},
     "Range: bytes=7-\r\nIf-Range: \"v0\"\r\n",
     "HTTP/1.1 200 OK",
     "",
     "0123456789"},
    {"PastTheEnd",
     true,
     {},
     "Range: bytes=10-\r\n",
     "HTTP/1.1 416 Range Not Satisfiable",
     "bytes */10",
     ""},
    {"RangesRefused", false, {}, "Range: bytes=4-\r\n", "HTTP/1.1 200 OK", "", "0123456789"},
    {"BrokenServerStartsElsewhere", true, 6, "Range: bytes=4-\r\n", "HTTP/1.1 206 Partial Content",
     "bytes 6-9/10", "6789"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpServerRanges, ::testing::ValuesIn(rangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HttpServer, UnusedPortRefusesAndStoppingEndsAHeldConnection) {
    EXPECT_FALSE(get(HttpServer::unused_port(), "/").connected);

    auto server = std::make_unique<HttpServer>();
    HttpResponse slow;
    // Far longer than a test run, so only stopping the server can end the exchange in time.
    slow.delay = std::chrono::hours(1);
    server->route("/slow", slow);
    // The port is copied into the thread, because the server object is destroyed while the client
    // is still waiting.
    std::thread client([port = server->port()] { EXPECT_EQ(get(port, "/slow").received, ""); });
    // Waits until the request is recorded; stopping earlier might meet a client that has not
    // connected yet, and the held connection would go untested.
    while (server->requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.reset(); // must not wait for the hour
    client.join();
}
