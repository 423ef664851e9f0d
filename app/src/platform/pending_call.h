#pragma once
// The meeting point of one page call: the bridge registers the call here before the command
// runs, and the command answers here through its ReplyChannel, from whatever thread. The
// connection that carries the call waits for its answer without holding a thread.
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/command_bridge.h"

namespace vkr::platform {

// How a call ends, as the bridge writes it to the page.
struct CallEnd {
    int status = 200;  // 200 for an answer; 500 or 503 when none will come
    std::string body;  // the whole reply body (none when busy: the server's own answer goes)
    bool counted = false;  // an answer: a restart waits until it is written
    bool busy = false;     // refused as the server refuses a body that finds no room (503)
};

struct CallSlot;

// Shared by every call of one bridge: one lock for all of them, so that closing the
// bridge ends every waiting call at once.
struct CallBoard {
    std::mutex mutex;
    std::condition_variable changed;
    bool closing = false;             // the bridge is stopping: no call waits any more
    bool holding_unanswered = false;  // a restart is coming: calls without an answer stay so
    // Calls answered whose reply is not yet on the wire; a restart waits for them. Counted
    // from the moment of the answer, so a restart asked for right after answering cannot
    // overtake the reply.
    int answered_unwritten = 0;
    std::list<std::shared_ptr<CallSlot>> waiting;  // calls not yet ended
};

struct CallSlot {
    std::shared_ptr<CallBoard> board;
    std::function<void(CallEnd)> deliver;  // hands the end to the call's connection
    // Guarded by board->mutex.
    bool ended = false;
    std::list<std::shared_ptr<CallSlot>>::iterator in_waiting;
};

// The channel's shared state: it lives as long as any copy of the channel, and its end
// tells the call that nobody is left to answer.
struct ReplyChannel::State {
    explicit State(std::shared_ptr<CallSlot> s) : slot(std::move(s)) {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::shared_ptr<CallSlot> slot;
};

// Registers a call whose end goes to `deliver` (never called under the board's lock);
// null once the board is closing.
std::shared_ptr<CallSlot> open_call(const std::shared_ptr<CallBoard>& board, std::function<void(CallEnd)> deliver);

ReplyChannel make_reply_channel(const std::shared_ptr<CallSlot>& slot);

// Ends every call still waiting with "BRIDGE_CLOSING"; answers that come later are dropped.
void close_calls(CallBoard& board);

// The end of a call that nobody will answer any more.
CallEnd closing_end();

}  // namespace vkr::platform
