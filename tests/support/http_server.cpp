/*
 * Answers HTTP requests on a loopback socket from scripted responses, and records what was asked
 * and what was sent. The constructor binds the socket and starts the acceptor thread, which gives
 * each connection a thread of its own. That thread reads one request head, gets a response from
 * the route table, cuts it to the requested range, sends it with the scripted delays or faults,
 * then closes the connection. The routes, both records and the list of open descriptors are shared
 * between threads under one mutex. The destructor relies on a fixed order of stopping, waking and
 * joining.
 */
#include "http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf_test {
namespace {

// Reads errno, so it must run before any other call that could change it.
std::runtime_error system_error(const std::string &what) {
    return std::runtime_error("http_server: " + what + ": " + std::strerror(errno));
}

const char *reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that has gone
// away into a false result; otherwise SIGPIPE would end the whole test process.
bool send_all(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

bool has_header(const HttpResponse &response, const std::string &name) {
    return std::any_of(response.headers.begin(), response.headers.end(), [&](const auto &h) {
        return strcasecmp(h.first.c_str(), name.c_str()) == 0;
    });
}

// Reads up to the blank line that ends the request head; false on a closed
// or broken connection.
bool read_head(int fd, std::string &head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        head.append(buffer, std::size_t(got));
        // Caps the head at 1 MiB, so a client that never sends the blank line cannot grow it
        // without end.
        if (head.size() > 1 << 20)
            return false;
    }
    return true;
}

// Cuts the request line at its first two spaces: in "GET /a?b=1 HTTP/1.1" they are at 3 and 10, so
// the target is the 6 characters from 4 on, query included.
HttpRequest parse_head(const std::string &head) {
    HttpRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t space = first.find(' ');
    const std::size_t second = first.find(' ', space + 1);
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, second - space - 1);
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        // On the last line this finds nothing: substr then takes the rest of the head, and the
        // loop ends after this pass.
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end - start);
        const std::size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos)
            continue;
        std::size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ')
            ++value;
        request.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    return request;
}

// Names match without regard to case and the first match wins. An absent header gives nullopt,
// which differs from one with an empty value.
std::optional<std::string>
header_of(const std::vector<std::pair<std::string, std::string>> &headers,
          const std::string &name) {
    for (const auto &[key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return std::nullopt;
}

// The part of a body of `size` bytes that a 200 answers a request with: all
// of it, or the range asked for.
struct Slice {
    int status = 200;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::string content_range;
};

Slice slice_for(const HttpRequest &request, const HttpResponse &response, std::uint64_t size) {
    Slice whole{200, 0, size, ""};
    const std::optional<std::string> range = header_of(request.headers, "Range");
    if (!response.ranges || response.status != 200 || !range || range->rfind("bytes=", 0) != 0)
        return whole;
    if (const std::optional<std::string> condition = header_of(request.headers, "If-Range")) {
        // An absent ETag or Last-Modified compares unequal to any condition, so it cannot make the
        // range apply.
        if (*condition != header_of(response.headers, "ETag") &&
            *condition != header_of(response.headers, "Last-Modified"))
            return whole;
    }
    const std::string spec = range->substr(6);
    const std::size_t dash = spec.find('-');
    // Suffix ranges such as "-500" and lists such as "0-1,5-6" are not handled as ranges; they get
    // the whole body.
    if (dash == 0 || dash == std::string::npos || spec.find(',') != std::string::npos)
        return whole;
    const std::uint64_t first = std::stoull(spec.substr(0, dash));
    // With an empty body size - 1 wraps around, but the value goes unused: every first position is
    // then past the end and gets the 416 below.
    std::uint64_t last = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : size - 1;
    if (first >= size)
        return {416, 0, 0, "bytes */" + std::to_string(size)};
    // For a body of 1000 bytes, "bytes=900-2000" has its last position cut to 999, which gives 100
    // bytes from 900 and "bytes 900-999/1000".
    last = std::min(last, size - 1);
    const std::uint64_t start = response.range_start.value_or(first);
    return {206, start, last + 1 - start,
            "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" +
                std::to_string(response.range_total.value_or(size))};
}

void reset_connection(int fd) {
    // Lingering for zero seconds makes the later close send RST instead of an orderly end; nothing
    // is sent here yet.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

} // namespace

HttpResponse redirect_to(const std::string &location) {
    HttpResponse response;
    response.status = 302;
    response.headers = {{"Location", location}};
    return response;
}

// The port is left at 0 so that the kernel picks a free one, which getsockname reads back.
// Listening starts before the constructor returns, so clients can connect at once.
HttpServer::HttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        throw system_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // Built before close, which could overwrite errno.
        const std::runtime_error error = system_error("listen");
        ::close(listen_fd_);
        throw error;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Once the acceptor has ended, no thread is added to connections_, so the loop below can walk
    // it without the lock.
    acceptor_.join();
    ::close(listen_fd_);
    {
        // Shutting the sockets down wakes threads blocked in recv or send. The lock must be
        // released before the joins, because each serving thread takes it to finish.
        const std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : open_fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &connection : connections_)
        connection.join();
}

std::string HttpServer::url(const std::string &target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void HttpServer::route(const std::string &target, HttpResponse response) {
    route(target, [response](const HttpRequest &) { return response; });
}

// Replaces an earlier handler for the same target, and may be called while the server is running.
void HttpServer::route(const std::string &target, Handler handler) {
    const std::lock_guard<std::mutex> lock(mutex_);
    routes_[target] = std::move(handler);
}

std::vector<HttpRequest> HttpServer::requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<HttpServed> HttpServer::served() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return served_;
}

std::uint16_t HttpServer::unused_port() {
    // Bound but never listening: connections to it are refused.
    static const int holder = [] {
        // The descriptor stays open for the life of the process, which keeps the port reserved;
        // later calls return the same port.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw system_error("bind");
        return fd;
    }();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

void HttpServer::accept_loop() {
    while (!stopping_) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        // Stopping may have begun between accept4 and taking the lock.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

// Sleeps at most 10 ms at a time, so that a long scripted delay does not hold up the destructor.
bool HttpServer::pause(std::chrono::milliseconds time) const {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min(time, std::chrono::milliseconds(10)));
    return !stopping_;
}

// Records the request before the lookup, so unknown targets are listed too. The handler is copied
// under the lock but runs outside it: it may call route() or requests() without deadlock, and a
// slow one does not block other connections.
HttpResponse HttpServer::answer_for(const HttpRequest &request) {
    Handler handler;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        const auto found = routes_.find(request.target);
        if (found != routes_.end())
            handler = found->second;
    }
    if (!handler) {
        HttpResponse missing;
        missing.status = 404;
        missing.body = "<html><body>Not found: " + request.target + "</body></html>\n";
        return missing;
    }
    return handler(request);
}

void HttpServer::serve(int fd) {
    std::string head;
    if (read_head(fd, head)) {
        const HttpRequest request = parse_head(head);
        const HttpResponse response = answer_for(request);
        int body_fd = -1;
        std::uint64_t body_size = response.body.size();
        if (!response.body_file.empty()) {
            body_fd = ::open(response.body_file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            // A file that cannot be opened counts as an empty body.
            body_size =
                body_fd >= 0 && ::fstat(body_fd, &info) == 0 ? std::uint64_t(info.st_size) : 0;
        }
        const Slice slice = slice_for(request, response, body_size);
        // A slice status of 200 means no range was applied, so the scripted status, such as 404,
        // stands; only 206 and 416 replace it.
        const int status = slice.status == 200 ? response.status : slice.status;
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (response.ranges)
            out += "Accept-Ranges: bytes\r\n";
        if (!slice.content_range.empty())
            out += "Content-Range: " + slice.content_range + "\r\n";
        if (!has_header(response, "Content-Length") && !response.no_length)
            out += "Content-Length: " +
                   std::to_string(response.content_length.value_or(slice.length)) + "\r\n";
        if (!has_header(response, "Connection"))
            out += "Connection: close\r\n";
        out += "\r\n";

        // The announced length is not reduced by reset_after: with a slice of 1000 and reset_after
        // 300, the client is promised 1000 bytes and gets 300.
        const std::uint64_t to_send =
            std::min(slice.length, response.reset_after.value_or(slice.length));
        bool ok = pause(response.delay) && send_all(fd, out.data(), out.size());
        // Without a piece size the body still goes out in chunks of 1 MiB, but with no pauses.
        const std::size_t piece = response.piece_size ? response.piece_size : std::size_t(1) << 20;
        std::vector<char> buffer(piece);
        std::uint64_t sent = 0;
        while (ok && sent < to_send) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(piece, to_send - sent));
            const std::uint64_t at = slice.first + sent;
            if (body_fd >= 0)
                ok = ::pread(body_fd, buffer.data(), n, off_t(at)) == ssize_t(n) &&
                     send_all(fd, buffer.data(), n);
            else
                ok = send_all(fd, response.body.data() + at, n);
            // Counts whole pieces only; one that fails part-way is left out of the total.
            if (ok)
                sent += n;
            if (ok && response.piece_size)
                ok = pause(response.piece_pause);
        }
        if (body_fd >= 0)
            ::close(body_fd);
        {
            // Logged before the client can see the end.
            const std::lock_guard<std::mutex> lock(mutex_);
            served_.push_back({request.target, status, sent, slice.content_range});
        }
        if (response.reset_after)
            reset_connection(fd);
        else
            ::shutdown(fd, SHUT_WR);
    }
    // Removing and closing under one lock keeps the destructor from shutting down a descriptor
    // number that has since been reused.
    const std::lock_guard<std::mutex> lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

} // namespace qf_test
