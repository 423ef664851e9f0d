#pragma once
// The meeting point of one page call: the bridge thread that holds the HTTP request waits
// here, and the command answers here through its ReplyChannel, from whatever thread.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/command_bridge.h"

namespace vkr::platform {

// Shared by every call of one bridge: one lock and one wake-up for all of them, so that
// closing the bridge can release every waiter at once.
struct CallBoard {
    std::mutex mutex;
    std::condition_variable changed;
    bool closing = false;             // the bridge is stopping: waiters give up
    bool holding_unanswered = false;  // a restart is coming: calls without an answer stay so
    // Calls answered whose reply is not yet on the wire; a restart waits for them. Counted
    // from the moment of the answer, so a restart asked for right after answering cannot
    // overtake the reply.
    int answered_unwritten = 0;
};

struct CallSlot {
    explicit CallSlot(std::shared_ptr<CallBoard> b) : board(std::move(b)) {}
    std::shared_ptr<CallBoard> board;
    // Guarded by board->mutex.
    bool settled = false;
    bool abandoned = false;  // nobody answers any more, or nobody waits any more
    bool ok = false;
    std::string json;
};

// The channel's shared state: it lives as long as any copy of the channel, and its end
// tells the waiter that nobody is left to answer.
struct ReplyChannel::State {
    explicit State(std::shared_ptr<CallSlot> s) : slot(std::move(s)) {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::shared_ptr<CallSlot> slot;
};

ReplyChannel make_reply_channel(const std::shared_ptr<CallSlot>& slot);

}  // namespace vkr::platform
