// The test HTTP server as a plain client sees it: routed answers, 404 for the
// rest, truncated and reset bodies, redirects and a refused port.
#include "http_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using qf_test::HttpResponse;
using qf_test::HttpServer;

namespace {

// What one connection yielded. When connected is false the other fields keep their defaults, so an
// empty received alone does not tell a refused connection from one closed without an answer.
struct Exchange {
    bool connected = false;
    bool reset = false;   // the read ended with ECONNRESET
    std::string received; // everything before the end or the reset
};

// Makes one request and reads until the connection ends, so it relies on the server closing it;
// there is no time-out. Status line and headers stay in received, and redirects are not followed.
Exchange get(std::uint16_t port, const std::string &target) {
    Exchange result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result.connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (result.connected) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            result.received.append(buffer, std::size_t(got));
        // errno means something only after a failed recv, and it is read before close, which could
        // overwrite it.
        result.reset = got < 0 && errno == ECONNRESET;
    }
    ::close(fd);
    return result;
}

// Needs a reply that contains the blank line ending the headers; the 4 skips that separator
// itself.
std::string body_of(const std::string &reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

} // namespace

TEST(HttpServer, AnswersRoutedTargetsAndRecordsTheRequests) {
    HttpServer server;
    HttpResponse page;
    page.body = "<a href=\"x.bin\">x.bin</a>";
    page.headers = {{"Content-Type", "text/html"}};
    server.route("/img/?C=M;O=D", page);

    const Exchange found = get(server.port(), "/img/?C=M;O=D");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(found.received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << found.received;
    EXPECT_NE(found.received.find("Content-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(found.received.find("Content-Length: 25\r\n"), std::string::npos);
    EXPECT_EQ(body_of(found.received), page.body);

    // The same path without its query gets 404: the query is part of the routed target.
    const Exchange missing = get(server.port(), "/img/");
    EXPECT_EQ(missing.received.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << missing.received;

    // Stops the test before the indexing below if a request is absent; the unrouted one counts
    // too.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/img/?C=M;O=D");
    EXPECT_EQ(server.url("/a"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
}

TEST(HttpServer, TruncatesResetsPacesAndRedirectsAsScripted) {
    HttpServer server;
    HttpResponse truncated;
    truncated.body = "0123456789";
    // Promises 100 bytes for a body of 10, so the client gets 10 and then an orderly end, not a
    // reset.
    truncated.content_length = 100;
    server.route("/truncated", truncated);
    HttpResponse reset;
    reset.body = std::string(100000, 'x');
    reset.reset_after = 1000;
    server.route("/reset", reset);
    HttpResponse paced;
    paced.body = "abcdef";
    // Six bytes in pieces of two; the loop in get joins them again. Only the content is checked,
    // not the timing.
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
    // Only an upper bound, so the test does not depend on how much arrives before the reset.
    EXPECT_LE(body_of(broken.received).size(), 1000u);

    EXPECT_EQ(body_of(get(server.port(), "/paced").received), "abcdef");
    const Exchange moved = get(server.port(), "/moved");
    EXPECT_EQ(moved.received.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    EXPECT_NE(moved.received.find("Location: /paced\r\n"), std::string::npos);
}

TEST(HttpServer, UnusedPortRefusesAndStoppingEndsAHeldConnection) {
    EXPECT_FALSE(get(HttpServer::unused_port(), "/").connected);

    auto server = std::make_unique<HttpServer>();
    HttpResponse slow;
    slow.delay = std::chrono::hours(1);
    server->route("/slow", slow);
    // The port is captured by value because the main thread destroys the server while this thread
    // is still reading.
    std::thread client([port = server->port()] { EXPECT_EQ(get(port, "/slow").received, ""); });
    // Once the request is recorded the connection is really being held; stopping earlier could
    // refuse the client instead.
    while (server->requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.reset(); // must not wait for the hour
    // Joining has to follow the reset, since get returns only when its connection ends.
    client.join();
}
