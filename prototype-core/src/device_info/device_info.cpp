#include "device_info/device_info.h"

#include <algorithm>
#include <array>
#include <span>

#include "device_info/device_catalog.h"
#include "dorer_core/cut_report.h"
#include "dorer_core/legacy_text.h"
#include "dorer_core/parser.h"
#include "dorer_core/report_keys.h"
#include "json/value_ops.h"
#include "record_lists/dorer_lists.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

using text::FixedRegex;

struct DevicePatterns {
    FixedRegex identifier{R"(^iPhone[0-9]+,[0-9]+$)"};
    // Two or three numbers of one or two digits, after an optional OS name, with an
    // optional build in parentheses.
    FixedRegex version{
        R"(^(?:(?:iPhone OS|iOS|OS)\s+)?([0-9]{1,2}(?:\.[0-9]{1,2}){1,2})(?:\s*\(([0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?)\))?$)"};
    FixedRegex build{R"(^[0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?$)"};
};

const DevicePatterns& patterns() {
    static const DevicePatterns instance;
    return instance;
}

bool whole_match(const FixedRegex& regex, std::string_view value) {
    auto compiled = regex.get();
    if (!compiled) return false;
    auto found = (*compiled)->is_match(value);
    return found && *found;
}

constexpr std::array<std::string_view, 3> kModelLabels{"Hardware Model:", "Model Identifier:", "Product:"};
constexpr std::array<std::string_view, 3> kVersionLabels{"OS Version:", "iOS Version:", "iOS:"};
constexpr std::array<std::string_view, 3> kBuildLabels{"Build:", "OS Build:", "Build Number:"};

// A line that names the system before its version ("iOS 17.2", "iPhone OS 17.2 (21C62)").
constexpr std::array<std::string_view, 2> kVersionLineStarts{"iOS ", "iPhone OS "};

// The label under which a panic text states the build (a version text has its own labels).
constexpr std::string_view kBuildVersionLabel = "OS version:";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Candidate texts of one fact, as views into texts that outlive the resolution (the report,
// the parsed record, the JSON values read from the report). They are sorted and made
// unique once, at the end: a set of owned strings would cost several times the report for
// a text of a hundred thousand distinct lines.
struct CandidateSet {
    std::vector<std::string_view> values;

    void finish() {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    std::optional<std::string> only_member() const {
        if (values.size() != 1) return std::nullopt;
        return std::string(values.front());
    }
};

struct Candidates {
    CandidateSet models;
    CandidateSet versions;
    CandidateSet builds;

    void add_model_if_valid(std::string_view value) {
        if (whole_match(patterns().identifier, value)) models.values.push_back(value);
    }
    void add_build_if_valid(std::string_view value) {
        if (whole_match(patterns().build, value)) builds.values.push_back(value);
    }
    // A version text gives a version and perhaps a build, or nothing when it does not read
    // as one. The sets do not depend on the order of arrival, so each text is read as soon
    // as it is found.
    void add_version_text(std::string_view value) {
        auto version = patterns().version.get();
        if (!version) return;
        auto match = (*version)->find(text::trim_white_space(value));
        if (!match || !*match) return;
        versions.values.push_back((*match)->group(1));
        if ((*match)->has_group(2)) builds.values.push_back((*match)->group(2));
    }
};

const json::String* string_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member != nullptr ? member->if_string() : nullptr;
}

void read_json_candidates(const json::Value& value, Candidates& found) {
    if (!value.is_object()) return;
    for (std::string_view key : kDeviceModelKeys) {
        if (const auto* text = string_member(value, key)) found.add_model_if_valid(*text);
    }
    for (std::string_view key : kDeviceVersionKeys) {
        if (const auto* text = string_member(value, key)) found.add_version_text(*text);
    }
    const json::Value* os_version = value.get(kOsVersionObjectKey);
    if (os_version != nullptr) {
        if (const auto* train = string_member(*os_version, kOsVersionTrainKey)) found.add_version_text(*train);
    }
    for (std::string_view key : kDeviceBuildKeys) {
        if (const auto* text = string_member(value, key)) found.add_build_if_valid(*text);
    }
    if (os_version != nullptr) {
        if (const auto* build = string_member(*os_version, kOsVersionBuildKey)) found.add_build_if_valid(*build);
    }
}

// A report body states its version in its `build` member as the header writes it ("iPhone OS
// 16.6 (20G75)"); a body cut before the header came with it names the version only there.
void read_build_version_texts(const json::Value& value, Candidates& found) {
    if (!value.is_object()) return;
    for (std::string_view key : kDeviceBuildKeys) {
        if (const auto* text = string_member(value, key)) found.add_version_text(*text);
    }
}

// The trimmed rest of a trimmed line after `label`, when the line begins with it.
std::optional<std::string_view> after_label(std::string_view line, std::string_view label) {
    if (!line.starts_with(label)) return std::nullopt;
    return text::trim_white_space(line.substr(label.size()));
}

void read_label_lines(std::string_view raw_text, Candidates& found) {
    records::DorerTextLines lines(raw_text);
    bool in_dorer_text = false;
    while (auto line = lines.next()) {
        const std::string_view trimmed = text::trim_white_space(*line);
        for (std::string_view label : kModelLabels) {
            if (auto rest = after_label(trimmed, label)) found.add_model_if_valid(*rest);
        }
        for (std::string_view label : kVersionLabels) {
            if (auto rest = after_label(trimmed, label)) found.add_version_text(*rest);
        }
        // A model identifier or an iOS version alone on a line above the panic text names
        // the device, as technicians write it above a pasted report.
        in_dorer_text = in_dorer_text || opens_dorer_text(trimmed);
        if (in_dorer_text) continue;
        found.add_model_if_valid(trimmed);
        for (std::string_view name : kVersionLineStarts) {
            if (trimmed.starts_with(name)) found.add_version_text(trimmed);
        }
    }
}

// A model a technician typed above a report that names none (a panic text alone), under a model
// label or alone on its line: offered for the technician to confirm. A version or a build typed
// there is never the phone's: the report writes its own.
void read_typed_models(std::string_view document_above, Candidates& found) {
    records::DorerTextLines lines(document_above);
    while (auto line = lines.next()) {
        const std::string_view trimmed = text::trim_white_space(*line);
        for (std::string_view label : kModelLabels) {
            if (auto rest = after_label(trimmed, label)) found.add_model_if_valid(*rest);
        }
        found.add_model_if_valid(trimmed);
    }
}

void read_build_lines(std::string_view raw_text, Candidates& found) {
    records::DorerTextLines lines(raw_text);
    while (auto line = lines.next()) {
        const std::string_view trimmed = text::trim_white_space(*line);
        for (std::string_view label : kBuildLabels) {
            if (auto rest = after_label(trimmed, label)) found.add_build_if_valid(*rest);
        }
        // The panic text gives the build alone after "OS version:".
        if (text::starts_with_ascii_ci(trimmed, kBuildVersionLabel)) {
            found.add_build_if_valid(text::trim_white_space(trimmed.substr(kBuildVersionLabel.size())));
        }
    }
}

// Every source of the report, read; the candidates view `values` and the texts given.
struct Resolution {
    std::vector<json::Value> values;
    std::array<json::Value, 2> cut_values;
    Candidates found;
};

size_t skip_json_blanks(std::string_view text, size_t offset) {
    while (offset < text.size() && (text[offset] == ' ' || text[offset] == '\t' || text[offset] == '\n' ||
                                    text[offset] == '\r')) {
        ++offset;
    }
    return offset;
}

// `report_begin`: where the report starts in `raw_text` (the caller cut the text at its end).
void resolve_candidates(std::string_view raw_text, const ParsedDorerLog& parsed,
                        const std::optional<PreReadValues>& pre_read, size_t report_begin, Resolution& out) {
    Candidates& found = out.found;
    if (parsed.device_identifier) found.models.values.push_back(*parsed.device_identifier);
    const size_t report_lines_from = std::min(report_begin, raw_text.size());

    std::string_view json_text = raw_text;
    while (json_text.starts_with(kByteOrderMark)) json_text.remove_prefix(kByteOrderMark.size());
    // The same reader from the same place reads the same values: take the parser's when
    // it started where this reading starts, instead of parsing the report twice.
    const size_t start = skip_json_blanks(raw_text, raw_text.size() - json_text.size());
    std::span<const json::Value> values;
    if (pre_read && pre_read->start <= raw_text.size() && skip_json_blanks(raw_text, pre_read->start) == start) {
        values = pre_read->values.first(std::min(pre_read->values.size(), records::kDeviceInfoValueLimit));
    } else {
        out.values = records::collect_device_info_values(json_text, &report_value_sieve());
        values = out.values;
    }
    for (const json::Value& value : values) read_json_candidates(value, found);
    // A report the strict parser gave up on still names its device in the members that
    // closed before the cut, read from where the report starts.
    if (parsed.format == DorerLogFormat::Unsupported) {
        const auto read_cut_value = [&](const json::Value& value) {
            read_json_candidates(value, found);
            read_build_version_texts(value, found);
        };
        if (pre_read && pre_read->cut != nullptr) {
            if (const std::optional<CutJsonReport>& cut = *pre_read->cut) {
                for (const json::Value* value : {&cut->header, &cut->body}) read_cut_value(*value);
            }
        } else if (std::optional<CutJsonReport> cut = read_cut_json_report(raw_text.substr(report_lines_from))) {
            out.cut_values = {std::move(cut->header), std::move(cut->body)};
            for (const json::Value& value : out.cut_values) read_cut_value(value);
        }
    }
    if (parsed.os_version) found.add_version_text(*parsed.os_version);
    // Above the report every line is the document's (a note, a heading, a fence, a line a
    // technician typed), never the phone's: the report names its phone itself.
    const std::string_view report_lines = raw_text.substr(report_lines_from);
    read_label_lines(report_lines, found);
    read_build_lines(report_lines, found);
    // Where no report stands (the caller's report begins at the text's end), nothing is offered.
    if (found.models.values.empty() && report_lines_from < raw_text.size()) {
        read_typed_models(raw_text.substr(0, report_lines_from), found);
    }
    found.models.finish();
    found.versions.finish();
    found.builds.finish();
}

std::optional<std::string> commercial_name_of(const std::optional<std::string>& model) {
    if (!model) return std::nullopt;
    auto name = device_name_for_identifier(*model);
    return name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
}

// The members of a device-info object: the facts already JSON values, the lists as the
// texts they list.
template <typename Texts>
struct DeviceInfoParts {
    json::Value commercial_model_name;
    json::Value conflicts;
    json::Value ios_build;
    json::Value ios_version;
    json::Value model_identifier;
    const Texts* observed_builds;
    const Texts* observed_versions;
    const Texts* observed_models;
};

template <typename Texts>
json::Value device_info_object(DeviceInfoParts<Texts> parts, std::string_view source, std::string_view version) {
    json::Object observed;
    insert_listed_device_values(observed, "ios_builds", *parts.observed_builds);
    insert_listed_device_values(observed, "ios_versions", *parts.observed_versions);
    insert_listed_device_values(observed, "model_identifiers", *parts.observed_models);
    json::Object info;
    info.insert("board_revision", json::Value());
    info.insert("catalog_source", json::Value(source));
    info.insert("catalog_version", json::Value(version));
    info.insert("commercial_model_name", std::move(parts.commercial_model_name));
    info.insert("conflicts", std::move(parts.conflicts));
    info.insert("ios_build", std::move(parts.ios_build));
    info.insert("ios_version", std::move(parts.ios_version));
    info.insert("model_identifier", std::move(parts.model_identifier));
    info.insert("observed_values", json::Value(std::move(observed)));
    return json::Value(std::move(info));
}

template <typename Texts>
json::Value conflict_object(std::string_view field, const Texts& values) {
    json::Object conflict;
    conflict.insert("field", json::Value(field));
    insert_listed_device_values(conflict, "values", values);
    return json::Value(std::move(conflict));
}

struct Fact {
    std::string_view field;
    const CandidateSet* set;
};

}  // namespace

DeviceInfo resolve_device_info(std::string_view raw_text, const ParsedDorerLog& parsed) {
    Resolution resolution;
    resolve_candidates(raw_text, parsed, std::nullopt, 0, resolution);
    const Candidates& found = resolution.found;
    const DeviceNameCatalog& catalog = device_name_catalog();
    DeviceInfo info;
    info.model_identifier = found.models.only_member();
    info.ios_version = found.versions.only_member();
    info.ios_build = found.builds.only_member();
    info.commercial_model_name = commercial_name_of(info.model_identifier);
    const Fact facts[] = {{"model_identifier", &found.models}, {"ios_version", &found.versions},
                          {"ios_build", &found.builds}};
    for (const Fact& fact : facts) {
        if (fact.set->values.size() >= 2) {
            info.conflicts.push_back(
                {std::string(fact.field), std::vector<std::string>(fact.set->values.begin(), fact.set->values.end())});
        }
    }
    info.observed_model_identifiers.assign(found.models.values.begin(), found.models.values.end());
    info.observed_ios_versions.assign(found.versions.values.begin(), found.versions.values.end());
    info.observed_ios_builds.assign(found.builds.values.begin(), found.builds.values.end());
    info.catalog_version = catalog.version;
    info.catalog_source = catalog.source;
    return info;
}

json::Value resolve_device_info_value(std::string_view raw_text, const ParsedDorerLog& parsed,
                                      std::optional<PreReadValues> pre_read, size_t report_begin) {
    Resolution resolution;
    resolve_candidates(raw_text, parsed, pre_read, report_begin, resolution);
    const Candidates& found = resolution.found;
    const DeviceNameCatalog& catalog = device_name_catalog();
    const std::optional<std::string> model = found.models.only_member();
    json::Array conflicts;
    const Fact facts[] = {{"model_identifier", &found.models}, {"ios_version", &found.versions},
                          {"ios_build", &found.builds}};
    for (const Fact& fact : facts) {
        if (fact.set->values.size() >= 2) {
            conflicts.push_back(conflict_object(fact.field, fact.set->values));
        }
    }
    using json::json_value_from_opt_str;
    return device_info_object<std::vector<std::string_view>>(
        {
            .commercial_model_name = json_value_from_opt_str(commercial_name_of(model)),
            .conflicts = json::Value(std::move(conflicts)),
            .ios_build = json_value_from_opt_str(found.builds.only_member()),
            .ios_version = json_value_from_opt_str(found.versions.only_member()),
            .model_identifier = json_value_from_opt_str(model),
            .observed_builds = &found.builds.values,
            .observed_versions = &found.versions.values,
            .observed_models = &found.models.values,
        },
        catalog.source, catalog.version);
}

json::Value device_info_to_json_value(const DeviceInfo& info) {
    json::Array conflicts;
    for (const DeviceConflict& conflict : info.conflicts) {
        conflicts.push_back(conflict_object(conflict.field, conflict.values));
    }
    using json::json_value_from_opt_str;
    return device_info_object<std::vector<std::string>>(
        {
            .commercial_model_name = json_value_from_opt_str(info.commercial_model_name),
            .conflicts = json::Value(std::move(conflicts)),
            .ios_build = json_value_from_opt_str(info.ios_build),
            .ios_version = json_value_from_opt_str(info.ios_version),
            .model_identifier = json_value_from_opt_str(info.model_identifier),
            .observed_builds = &info.observed_ios_builds,
            .observed_versions = &info.observed_ios_versions,
            .observed_models = &info.observed_model_identifiers,
        },
        info.catalog_source, info.catalog_version);
}

}  // namespace vkr::dorer
