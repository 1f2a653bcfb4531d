// A small HTTP/1.1 server on 127.0.0.1 for tests: scripted answers per request
// target, served from its own threads, so that it answers while the test's
// main thread is blocked in a synchronous fetch. Every answer closes its
// connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qf_test {

struct HttpRequest {
    std::string method;
    std::string target; // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpResponse {
    int status = 200;
    // Extra header lines; Content-Length and Connection are added unless given.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Serve the body from this file instead (for large bodies).
    std::string body_file;
    // Announce this length instead of the body's: more than is sent gives a
    // truncated body.
    std::optional<std::uint64_t> content_length;
    // Send no Content-Length at all: the body ends when the connection does.
    bool no_length = false;
    // Wait before the status line; a wait longer than the client's time-out
    // is a server that never answers.
    std::chrono::milliseconds delay{0};
    // Send the body in pieces of this size with a pause after each (0: at once).
    std::size_t piece_size = 0;
    std::chrono::milliseconds piece_pause{0};
    // Stop after this many body bytes and reset the connection (RST).
    std::optional<std::uint64_t> reset_after;
    // Honour "Range: bytes=FIRST-" and "bytes=FIRST-LAST" on a 200's body as
    // real servers do: 206 with its Content-Range, 416 from past the end, the
    // whole body when If-Range names neither this response's ETag nor its
    // Last-Modified header. Off: every request gets the whole body.
    bool ranges = false;
    // A broken server: its 206 starts here, whatever was asked, and says so.
    std::optional<std::uint64_t> range_start;
    // A broken server: its Content-Range names this total length.
    std::optional<std::uint64_t> range_total;
};

// What the server sent for one request: its status and how many body bytes
// went out before the connection ended.
struct HttpServed {
    std::string target;
    int status = 0;
    std::uint64_t body_bytes = 0;
    std::string content_range; // as sent, empty when none
};

// Status 302 to `location`.
HttpResponse redirect_to(const std::string &location);

class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    // Listens on an ephemeral port of 127.0.0.1. Unknown targets get 404.
    HttpServer();
    // Closes every connection, waits for the server's threads.
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `target`.
    std::string url(const std::string &target = "") const;

    // The answer for requests whose target is exactly `target`.
    void route(const std::string &target, HttpResponse response);
    void route(const std::string &target, Handler handler);

    // Every request so far, oldest first.
    std::vector<HttpRequest> requests() const;
    // What was sent for each answered request, in the order they ended.
    std::vector<HttpServed> served() const;

    // A port on 127.0.0.1 where nothing listens.
    static std::uint16_t unused_port();

  private:
    void accept_loop();
    void serve(int fd);
    HttpResponse answer_for(const HttpRequest &request);
    bool pause(std::chrono::milliseconds time) const; // false when stopping

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    std::vector<HttpRequest> requests_;
    std::vector<HttpServed> served_;
    std::vector<int> open_fds_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace qf_test
