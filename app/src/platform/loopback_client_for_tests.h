#pragma once
// Raw loopback connections for the bridge tests: a client that sends exactly the bytes a
// test writes (broken, slow or never finished requests that no HTTP library would send),
// and the checks on what the server does with them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vkr::test_support {

// One connection to 127.0.0.1:port, closed when the object goes. `ok()` is false when the
// connection could not be made.
class LoopbackConnection {
public:
    explicit LoopbackConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // What came back up to the end of the first answer's head (or the end of the
    // connection, or `limit`).
    std::string read_head(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.find("\r\n\r\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Whether the server has ended the connection (an end or a reset is readable), waiting
    // up to `limit`. Data the server sent before is read and dropped.
    bool closed_by_server(std::chrono::milliseconds limit = std::chrono::milliseconds(0)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
            char buf[4096];
            if (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) <= 0) return true;
        }
    }

private:
    int fd_ = -1;
};

// Sends `request` on a fresh connection and returns the head of the answer.
inline std::string exchange_raw(int port, const std::string& request,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    LoopbackConnection connection(port);
    if (!connection.ok() || !connection.send(request)) return "no connection";
    return connection.read_head(limit);
}

// Lets this process open as many descriptors as its hard limit allows; returns that number.
inline rlim_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace vkr::test_support
