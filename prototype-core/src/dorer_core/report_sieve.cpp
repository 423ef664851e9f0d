// The sieve under which the parser reads a report's JSON values (report_value_sieve in
// parser.h). A report body is mostly the numbers and names of its processes, threads, frames
// and images, and none of it is ever read; held as values it cost several times the report.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "dorer_core/parser.h"
#include "dorer_core/report_keys.h"
#include "text/report_wording.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

// The field aliases with ASCII letters folded, in both wordings, sorted: every member of a
// report is looked up, so the comparison is done once here rather than alias by alias.
class FoldedAliases {
public:
    FoldedAliases() {
        using Keys = std::span<const std::string_view>;
        for (Keys aliases : {Keys(kIncidentIdAliases), Keys(kBugTypeAliases), Keys(kTimestampAliases),
                             Keys(kDeviceIdentifierAliases), Keys(kOsVersionAliases), Keys(kDorerStringAliases)}) {
            for (std::string_view alias : aliases) {
                folded_.push_back(text::ascii_lower(alias));
                folded_.push_back(text::ascii_lower(text::panic_wording(alias)));
                longest_ = std::max(longest_, alias.size());
            }
        }
        std::sort(folded_.begin(), folded_.end());
    }

    bool contains(std::string_view key) const {
        if (key.size() > longest_) return false;
        std::array<char, 64> buffer{};
        for (std::size_t i = 0; i < key.size(); ++i) buffer[i] = text::ascii_lower(key[i]);
        return std::binary_search(folded_.begin(), folded_.end(), std::string_view(buffer.data(), key.size()));
    }

private:
    std::vector<std::string> folded_;
    std::size_t longest_ = 0;
};

bool is_exact_device_key(std::string_view key) {
    using Keys = std::span<const std::string_view>;
    for (Keys keys : {Keys(kDeviceModelKeys), Keys(kDeviceVersionKeys), Keys(kDeviceBuildKeys)}) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
    }
    return key == kOsVersionTrainKey || key == kOsVersionBuildKey;
}

// Whether a key names something a reader of the report's values looks at: a field alias, a
// key that mentions the panic, the crash reporter key, a forced reset's panic text or a
// device fact.
bool is_read_key(std::string_view key) {
    static const FoldedAliases aliases;
    static const std::string report_key_word = text::panic_wording(kDorerKeyWord);
    if (aliases.contains(key) || key == kCrashReporterKey || key == kResetDorerStringKey || is_exact_device_key(key)) {
        return true;
    }
    return text::find_ascii_ci(key, kDorerKeyWord) != std::string_view::npos ||
           text::find_ascii_ci(key, report_key_word) != std::string_view::npos;
}

bool is_filled_container(const json::Value& value) {
    if (const json::Array* array = value.if_array()) return !array->empty();
    if (const json::Object* object = value.if_object()) return !object->empty();
    return false;
}

bool is_kext_item_name_key(std::string_view key) {
    return std::find(kKextItemNameKeys.begin(), kKextItemNameKeys.end(), key) != kKextItemNameKeys.end();
}

// Everywhere but in kext lists: a member stays when its key is read or it holds something
// that stays; an element stays when it holds something that stays. A scalar in an array is
// never read (the searches read members), and neither is an empty container.
class ReportSieve : public json::ValueSieve {
public:
    const ValueSieve& member_sieve(std::string_view key) const override;
    const ValueSieve& element_sieve() const override;
    bool keep_member(std::string_view key, const json::Value& value) const override {
        return is_read_key(key) || is_filled_container(value);
    }
    Sift sift_element(const json::Value& element, std::size_t) const override {
        return is_filled_container(element) ? Sift::Keep : Sift::Drop;
    }
};

// An item of a kext list: an object keeps its name keys whatever they hold, since the first
// one present decides the item's name, even when it holds no text.
class KextItemSieve final : public ReportSieve {
public:
    bool keep_member(std::string_view key, const json::Value& value) const override {
        return is_kext_item_name_key(key) || ReportSieve::keep_member(key, value);
    }
};

// The value under a kext-list key. As a list it keeps the items that give a name, up to one
// past the cap so that the parser can tell the cap was passed, and beyond them every item
// that holds something another search reads; an object under the key is read as everywhere.
class KextListSieve final : public ReportSieve {
public:
    const ValueSieve& element_sieve() const override;
    Sift sift_element(const json::Value& item, std::size_t named) const override {
        if (named <= kMaxLoadedKexts && kext_name_from_json(item)) return Sift::KeepCounted;
        return holds_more_than_a_name(item) ? Sift::Keep : Sift::Drop;
    }

private:
    static bool holds_more_than_a_name(const json::Value& item) {
        const json::Object* object = item.if_object();
        if (object == nullptr) return is_filled_container(item);
        return std::any_of(object->begin(), object->end(), [](const json::Member& member) {
            return is_read_key(member.key) || is_filled_container(member.value);
        });
    }
};

const ReportSieve kReportSieve;
const KextListSieve kKextListSieve;
const KextItemSieve kKextItemSieve;

const json::ValueSieve& ReportSieve::member_sieve(std::string_view key) const {
    if (key_matches_any(key, kKextListKeys)) return kKextListSieve;
    return kReportSieve;
}
const json::ValueSieve& ReportSieve::element_sieve() const { return kReportSieve; }
const json::ValueSieve& KextListSieve::element_sieve() const { return kKextItemSieve; }

}  // namespace

const json::ValueSieve& report_value_sieve() { return kReportSieve; }

}  // namespace vkr::dorer
