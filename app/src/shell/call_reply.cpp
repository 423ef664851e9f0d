#include "shell/call_reply.h"

#include <atomic>

#include "json/writer.h"
#include "text/utf8.h"

namespace vkr::shell {

struct CallReply::Shared {
    Sink sink;
    std::atomic<bool> settled{false};
    std::atomic<std::size_t> delivered_bytes{0};

    void deliver(Settled how, std::string json_text) {
        if (settled.exchange(true)) return;
        delivered_bytes.store(json_text.size());
        sink(how, std::move(json_text));
    }
};

CallReply::CallReply(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

CallReply CallReply::from_channel(platform::ReplyChannel channel) {
    return CallReply([channel = std::move(channel)](Settled how, std::string json_text) {
        switch (how) {
            case Settled::Value: channel.resolve(std::move(json_text)); break;
            case Settled::Error: channel.reject(std::move(json_text)); break;
            case Settled::Busy: channel.refuse_as_busy(); break;
        }
    });
}

void CallReply::resolve(const json::Value& value) const {
    // Written straight into the text that goes to the page: the writer's room after it takes
    // the reply's envelope in place, where a text copied out at its exact size would be
    // copied again (a reply of several MB held three times over).
    std::string text;
    json::write_json_compact(value, text);
    shared_->deliver(Settled::Value, std::move(text));
}

void CallReply::resolve(json::Value&& value) const {
    std::string text;
    json::write_json_compact_draining(std::move(value), text);
    shared_->deliver(Settled::Value, std::move(text));
}

void CallReply::reject(std::string_view error_text) const {
    shared_->deliver(Settled::Error, error_string_to_invoke_error(error_text));
}

void CallReply::refuse_as_busy() const { shared_->deliver(Settled::Busy, {}); }

void CallReply::settle(const Result<json::Value>& answer) const {
    if (answer) {
        resolve(*answer);
    } else {
        reject(answer.error().code);
    }
}

void CallReply::settle(const Outcome& outcome) const {
    if (const Result<json::Value>* answer = outcome.answer()) settle(*answer);
}

void CallReply::settle(Result<json::Value>&& answer) const {
    if (answer) {
        resolve(std::move(*answer));
    } else {
        reject(answer.error().code);
    }
}

void CallReply::settle(Outcome&& outcome) const {
    if (Result<json::Value>* answer = outcome.answer()) settle(std::move(*answer));
}

std::size_t CallReply::reply_bytes() const { return shared_->delivered_bytes.load(); }

std::string error_string_to_invoke_error(std::string_view error_text) {
    std::string out;
    // Texts that quote outside input (a command name from the request line) may carry
    // bytes that are not UTF-8; the page must still receive well-formed JSON.
    if (text::is_valid_utf8(error_text)) {
        json::json_write_string(out, error_text);
    } else {
        json::json_write_string(out, text::decode_utf8_lossy(error_text));
    }
    return out;
}

}  // namespace vkr::shell
