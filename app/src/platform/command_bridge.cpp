#include "platform/command_bridge.h"

#include <vector>

#include "platform/pending_call.h"

namespace vkr::platform {
namespace {

// Takes the slot off the waiting list; false when it had ended already. Under the lock.
bool end_slot(CallSlot& slot) {
    if (slot.ended) return false;
    slot.ended = true;
    slot.board->waiting.erase(slot.in_waiting);
    return true;
}

// First answer wins; later ones, and answers after the call ended otherwise, are dropped.
void settle(const std::shared_ptr<CallSlot>& slot, bool ok, std::string json) {
    CallBoard& board = *slot->board;
    {
        std::lock_guard lock(board.mutex);
        if (!end_slot(*slot)) return;
        ++board.answered_unwritten;
    }
    // The envelope goes around the text where it lies: the writer leaves room after a long
    // text, so a large answer is moved within its own storage instead of copied beside it.
    json.insert(0, ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)");
    json += '}';
    slot->deliver(CallEnd{200, std::move(json), true});
    board.changed.notify_all();
}

}  // namespace

CallEnd closing_end() { return CallEnd{503, R"({"ok":false,"error":"BRIDGE_CLOSING"})", false}; }

std::shared_ptr<CallSlot> open_call(const std::shared_ptr<CallBoard>& board, std::function<void(CallEnd)> deliver) {
    auto slot = std::make_shared<CallSlot>();
    slot->board = board;
    slot->deliver = std::move(deliver);
    std::lock_guard lock(board->mutex);
    if (board->closing) return nullptr;
    slot->in_waiting = board->waiting.insert(board->waiting.end(), slot);
    return slot;
}

void close_calls(CallBoard& board) {
    std::vector<std::shared_ptr<CallSlot>> ended;
    {
        std::lock_guard lock(board.mutex);
        board.closing = true;
        while (!board.waiting.empty()) {
            ended.push_back(board.waiting.front());
            end_slot(*ended.back());
        }
    }
    for (const auto& slot : ended) slot->deliver(closing_end());
    board.changed.notify_all();
}

ReplyChannel::State::~State() {
    CallBoard& board = *slot->board;
    {
        std::lock_guard lock(board.mutex);
        // While a restart is coming, a call nobody answers stays open: the restart ends it
        // with this process, and the page sees the connection go rather than an error.
        if (slot->ended || board.holding_unanswered) return;
        end_slot(*slot);
    }
    slot->deliver(CallEnd{500, R"({"ok":false,"error":"BRIDGE_NO_REPLY"})", false});
}

ReplyChannel make_reply_channel(const std::shared_ptr<CallSlot>& slot) {
    return ReplyChannel(std::make_shared<ReplyChannel::State>(slot));
}

void ReplyChannel::resolve(std::string value_json) const {
    if (state_) settle(state_->slot, true, std::move(value_json));
}

void ReplyChannel::reject(std::string error_json) const {
    if (state_) settle(state_->slot, false, std::move(error_json));
}

void ReplyChannel::refuse_as_busy() const {
    if (!state_) return;
    CallSlot& slot = *state_->slot;
    {
        std::lock_guard lock(slot.board->mutex);
        if (!end_slot(slot)) return;
    }
    slot.deliver(CallEnd{.status = 503, .busy = true});
}

}  // namespace vkr::platform
