#include "platform/command_bridge.h"

#include "platform/pending_call.h"

namespace vkr::platform {
namespace {

// First answer wins; later ones, and answers after the call was given up, are dropped.
void settle(const std::shared_ptr<CallSlot>& slot, bool ok, std::string json) {
    CallBoard& board = *slot->board;
    {
        std::lock_guard lock(board.mutex);
        if (slot->settled || slot->abandoned) return;
        slot->settled = true;
        ++board.answered_unwritten;
        slot->ok = ok;
        slot->json = std::move(json);
    }
    board.changed.notify_all();
}

}  // namespace

ReplyChannel::State::~State() {
    CallBoard& board = *slot->board;
    {
        std::lock_guard lock(board.mutex);
        if (slot->settled) return;
        slot->abandoned = true;
    }
    board.changed.notify_all();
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

}  // namespace vkr::platform
