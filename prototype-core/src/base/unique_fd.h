#pragma once
// An owned POSIX file descriptor: closed exactly once, when its owner goes away.
#include <unistd.h>

#include <utility>

namespace vkr {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Hands the descriptor to the caller, who then closes it.
    int release() { return std::exchange(fd_, -1); }

    // Closes the held descriptor (if any) and holds `fd` instead. A close error is
    // ignored here: callers that must know whether written bytes reached the file
    // call close_checked() instead.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Closes the descriptor and reports whether the close succeeded (0, or -1 with errno).
    int close_checked() {
        if (fd_ < 0) return 0;
        return ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

}  // namespace vkr
