#pragma once
// What the loopback bridge's request bodies hold together, and one body's share of it. A
// body counts from its first byte (each byte by its weight: once for itself, and again for
// what whoever serves it reads it into), and whoever reads it may count more as the reading
// grows past that, until it is done with what it read: so the cap bounds the bodies and
// everything read from them, whatever the number of calls.
#include <cstddef>
#include <memory>
#include <mutex>

namespace vkr::platform {

// Bodies handed on may outlive the server that admitted them, so their counts hold this,
// not the server.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t cap) : cap_(cap) {}

    // Counts `bytes` more; false, counting nothing, when that would pass the cap, unless
    // they are `always_admitted`.
    bool take(std::size_t bytes, bool always_admitted);
    void give(std::size_t bytes);
    std::size_t held();

private:
    const std::size_t cap_;
    std::mutex mutex_;
    std::size_t held_ = 0;
};

// Whether a count may pass the bodies' cap: only what is bounded otherwise (a small body,
// and the first step of a reading) is admitted there.
enum class PastTheCap { Refused, Admitted };

// One whole body's share of its budget, handed on with the body to whoever reads it; all
// it counts goes back when the last holder lets it go. One reader at a time counts more.
class BodyCount {
public:
    // `counted`: what the body's bytes hold of `budget` already; `reading_room`: the part
    // of it that stands for what they are read into. A small body (`always_admitted`) is
    // let in past the cap, and so is what it is read into: it is bounded by its size.
    BodyCount(std::shared_ptr<BodyBudget> budget, std::size_t counted, std::size_t reading_room,
              bool always_admitted)
        : budget_(std::move(budget)), counted_(counted), reading_room_(reading_room), always_admitted_(always_admitted) {}
    ~BodyCount();
    BodyCount(const BodyCount&) = delete;
    BodyCount& operator=(const BodyCount&) = delete;

    std::size_t reading_room() const { return reading_room_; }

    // Counts `bytes` more for what is read from the body; false, counting nothing, when the
    // bodies have no room for them (unless they are admitted past the cap).
    bool take_more(std::size_t bytes, PastTheCap past = PastTheCap::Refused);

private:
    std::shared_ptr<BodyBudget> budget_;
    std::size_t counted_;
    const std::size_t reading_room_;
    const bool always_admitted_;
};

}  // namespace vkr::platform
