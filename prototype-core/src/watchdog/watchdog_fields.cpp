#include "watchdog/watchdog_fields.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "dorer_core/dorer_log.h"
#include "dorer_core/match_text.h"
#include "json/value_ops.h"
#include "json/writer.h"
#include "record_lists/capped_list.h"
#include "record_lists/dorer_lists.h"
#include "text/regex.h"
#include "text/utf8.h"
#include "watchdog/normalized_text.h"
#include "watchdog/sensor_tokens.h"

namespace vkr::dorer {
namespace {

using text::FixedRegex;
using text::Match;
using text::Subject;

constexpr text::RegexOptions kReportWording{.report_wording = true};

struct WatchdogPatterns {
    // Counted and searched in the whole input text.
    FixedRegex dorer_header{R"((?i)dorer\s*\(\s*cpu\b)", kReportWording};
    FixedRegex dorer_string_key{R"((?i)["']dorerString["']\s*:)", kReportWording};
    FixedRegex mac_family{R"((?i)\b(?:MacBook\w*|Macmini|MacPro|iMac|BridgeOS|bridgeOS|iBridge)\b)"};
    // Searched in the normalized text.
    FixedRegex watchdog{R"((?i)\buserspace\s+watchdog\s+(?:["']?dorerString["']?\s+)?timeout\b)", kReportWording};
    FixedRegex checkin{
        R"((?i)no\s+successful\s+checkins\s+from\s+([A-Za-z][A-Za-z0-9_.-]*)(?:\s*\(\s*([0-9]+)\s+induced\s+crashes?\s*\))?(?:\s+in\s+([0-9]+)\s+seconds\b)?)"};
    // OCR reads "checkins" as "checking" often enough to accept both.
    FixedRegex checkin_ocr{
        R"((?i)no\s+successful\s+(?:checkins|checking)\s+from\s+([A-Za-z][A-Za-z0-9_.-]*)(?:\s*\(\s*([0-9]+)\s+induced\s+crashes?\s*\))?(?:\s+in\s+([0-9]+)\s+seconds\b)?)"};
    FixedRegex service{R"((?i)\bservice\s*:\s*([A-Za-z][A-Za-z0-9_.-]*)\s*\(\s*([0-9]+)\s+induced\s+crashes?\s*\))"};
    // The blank runs are possessive: nothing after them can be white space, so the matches
    // are the same, but a long run after "sensor" no longer makes a failed attempt try every
    // way of splitting it between the two runs (quadratic in the run).
    FixedRegex marker{R"((?i)\bMissing\s+sensor\s*+(?:\(\s*+s\s*+\)|s)?\s*+:)"};
    // OCR also ends the marker with a full stop and misreads its capital M as V, N, K
    // (with a stray apostrophe), IV or lV; those first letters must keep their case.
    FixedRegex marker_ocr{
        R"((?i)\bMissing\s+sensor\s*+(?:\(\s*+s\s*+\)|s)?\s*+:|\bMissing[ \t]+sensor\(s\)[ \t]*\.|(?:\b(?-i:[VNK])['’]?|\b(?-i:I)V|\b(?-i:l)V)issing\s+sensor\s*\(\s*s\s*\)\s*:)"};
    // Tried anchored at one offset, so it needs no start anchor of its own.
    FixedRegex sensor_token{R"([A-Za-z][A-Za-z0-9_]{0,31}\b)"};
};

const WatchdogPatterns& patterns() {
    static const WatchdogPatterns instance;
    return instance;
}

constexpr std::array<std::string_view, 4> kReadingRegionMarkers{
    "debugger message:", "kernel extensions in backtrace:", "loaded kexts:", "backtrace:"};

constexpr std::string_view kRelativeToInputText = "ORIGINAL_INPUT_TEXT";

constexpr std::string_view kWarnMultiplePanics = "MULTIPLE_PANICS_NO_FIELD_MERGE";
constexpr std::string_view kWarnNonIphone = "NON_IPHONE_CONTEXT";
constexpr std::string_view kWarnMultipleServices = "MULTIPLE_FAILING_SERVICES_NO_SELECTION";
constexpr std::string_view kWarnUnresolvedSensors = "SENSOR_LIST_HAS_UNRESOLVED_OCR_TOKENS";
constexpr std::string_view kItemWarnReconciled = "OCR_RECONCILED_CLOSED_VOCABULARY";

// Real reports name one or two services and a handful of sensors. A pasted text can repeat
// a statement tens of thousands of times, and every value read becomes an evidence object
// that is copied into the summaries and the reply; past these counts values are still
// weighed for agreement but no longer kept, and the result says so.
constexpr size_t kMaxItemsPerField = 64;
constexpr size_t kMaxStatements = 64;
constexpr std::string_view kWarnEvidenceLimit = "EVIDENCE_LIMIT_REACHED_NOT_ALL_VALUES_KEPT";

constexpr std::string_view kKeyService = "watchdog_service";
constexpr std::string_view kKeyCrashes = "watchdog_induced_crashes";
constexpr std::string_view kKeyTimeout = "watchdog_timeout_seconds";

// The panic text up to the first trailing section, whatever its capitalisation.
std::string_view reading_region(std::string_view panic_text) {
    size_t cut = panic_text.size();
    for (std::string_view marker : kReadingRegionMarkers) {
        const size_t at = text::find_ascii_ci(panic_text, marker);
        if (at < cut) cut = at;
    }
    return panic_text.substr(0, cut);
}

// Counts matches up to `enough`; a text that hits the match limits counts what was found.
size_t count_matches(const FixedRegex& regex, const Subject& subject, size_t enough) {
    auto compiled = regex.get();
    if (!compiled) return 0;
    return (*compiled)->count_matches_up_to(subject, enough);
}

// Calls `visit` for each match in order while it answers true. A text that runs into the
// match limits ends the walk with what was found; nothing is collected, so a text with a
// hundred thousand matches costs no memory here.
template <typename Visit>
void for_each_match(const FixedRegex& regex, const Subject& subject, Visit visit) {
    auto compiled = regex.get();
    if (!compiled) return;
    auto iterator = (*compiled)->matches(subject);
    for (;;) {
        auto next = iterator.next();
        if (!next || !*next) return;
        if (!visit(**next)) return;
    }
}

std::optional<std::uint64_t> read_u64(std::string_view digits) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

bool has_ascii_digit(std::string_view token) {
    for (char c : token) {
        if (c >= '0' && c <= '9') return true;
    }
    return false;
}


// The values read for one field: the evidence kept, and the compact text of every value
// read, kept or not, so that agreement is judged on all of them.
struct FieldValues {
    std::vector<json::Value> items;
    std::unordered_set<std::string> distinct;
    bool dropped = false;  // a value came that found the field full
    bool full() const { return items.size() >= kMaxItemsPerField; }
};

// A list that stopped at its cap says so beside itself ("<list>_limit_reached": true);
// lists that did not carry no such key, so ordinary results stay as they were.
void mark_if_capped(json::Object& object, std::string_view list_key, bool capped) {
    if (capped) object.insert(records::limit_reached_key(list_key), json::Value(true));
}

// Everything one call reads; the result object is assembled from it at the end.
class Extraction {
public:
    Extraction(std::string_view panic_text, std::string_view source_label,
               std::optional<std::string_view> model_identifier, std::string_view input_text, bool fragment_reading)
        : panic_text_(panic_text),
          source_label_(source_label),
          model_identifier_(model_identifier),
          input_text_(input_text),
          ocr_(source_label == kSourceOcr),
          fragment_reading_(fragment_reading || source_label == kSourceTextFragment),
          normalized_(reading_region(panic_text)) {}

    json::Value run(const WatchdogTextContext& context);

private:
    json::Value make_evidence_item(size_t a, size_t b, json::Value normalized_value) const;
    json::Value summarize_field(const std::vector<json::Value>& items, size_t distinct) const;
    json::Value summarize_field(const FieldValues& values) const {
        json::Value summary = summarize_field(values.items, values.distinct.size());
        mark_if_capped(summary.as_object(), "evidence", values.dropped);
        return summary;
    }
    // Keeps a sensor item while the field has room; its value counts either way. The first
    // item that does not fit ends the reading of sensor lists.
    void add_sensor_value(json::Value item);
    // Counts a value; true when the field still has room for its item.
    bool note_value(FieldValues& field, const json::Value& normalized_value);
    json::Value final_warnings() const { return json::json_array_from_strs(warnings_); }

    bool accept_context(const WatchdogTextContext& context);
    void read_checkin_statements(const Subject& subject);
    void read_service_statements(const Subject& subject);
    void read_sensor_lists(const Subject& subject);
    void read_sensor_list(const Subject& subject, size_t from);
    std::optional<size_t> read_ocr_sensor_token(const Subject& subject, size_t q, size_t e,
                                                std::string_view token, bool& unresolved);
    bool try_join_split_token(const Subject& subject, size_t q, size_t e, std::string_view token, size_t& next);

    std::string_view normalized() const { return normalized_.text(); }
    bool range_holds_line_break(SourceRange range, bool count_carriage_return_escape) const;
    bool colon_follows(size_t offset) const;
    std::optional<size_t> token_end_at(const Subject& subject, size_t offset) const;
    void add_sensor_chunks(const std::vector<SensorChunk>& chunks, size_t q, size_t e,
                           const std::optional<std::pair<std::string, std::string_view>>& joined);
    // The sensors a token names in the closed vocabulary (a glyph misread, names glued, a
    // line-break escape read as letters), each with the record of what was changed; false
    // when it names none.
    bool add_vocabulary_sensors(std::string_view token, size_t q, size_t e);

    std::string_view panic_text_;
    std::string_view source_label_;
    std::optional<std::string_view> model_identifier_;
    std::string_view input_text_;
    bool ocr_;
    bool fragment_reading_;
    NormalizedText normalized_;

    std::vector<std::string_view> warnings_;
    FieldValues services_, crashes_, timeouts_, sensors_;
    std::vector<json::Value> unresolved_tokens_;
    std::vector<json::Value> checkin_statements_, service_statements_;
    bool values_dropped_ = false;
    bool sensor_values_dropped_ = false;
    bool statements_dropped_ = false;
    bool unresolved_tokens_dropped_ = false;
    std::optional<size_t> watchdog_match_begin_, watchdog_match_end_;
};

json::Value Extraction::make_evidence_item(size_t a, size_t b, json::Value normalized_value) const {
    const SourceRange range = normalized_.source_of(a, b);
    json::Array item_warnings;
    if (ocr_) item_warnings.emplace_back(kItemWarnOcrLiteral);
    return json::Object{
        {"raw_value", json::Value(panic_text_.substr(range.start, range.end - range.start))},
        {"normalized_value", std::move(normalized_value)},
        {"source", json::Value(source_label_)},
        {"start_byte", json::Value(static_cast<std::uint64_t>(range.start))},
        {"end_byte", json::Value(static_cast<std::uint64_t>(range.end))},
        {"relative_to", json::Value(kRelativeToDorerString)},
        {"status", json::Value(ocr_ ? kStatusUncertain : kStatusDerived)},
        {"warnings", json::Value(std::move(item_warnings))},
    };
}

size_t distinct_count(const std::vector<json::Value>& items) {
    const std::vector<std::string> texts = records::collect_normalized_values(items);
    return std::unordered_set<std::string>(texts.begin(), texts.end()).size();
}

bool Extraction::note_value(FieldValues& field, const json::Value& normalized_value) {
    field.distinct.insert(json::compact_json_text(normalized_value));
    if (!field.full()) return true;
    values_dropped_ = true;
    field.dropped = true;
    return false;
}

void Extraction::add_sensor_value(json::Value item) {
    if (note_value(sensors_, *item.get("normalized_value"))) {
        sensors_.items.push_back(std::move(item));
    } else {
        sensor_values_dropped_ = true;
    }
}

json::Value Extraction::summarize_field(const std::vector<json::Value>& items, size_t distinct) const {
    std::string_view status = kStatusDerived;
    if (items.empty()) {
        status = "UNKNOWN";
    } else if (distinct >= 2 || ocr_) {
        status = kStatusUncertain;
    }
    const json::Value* first_value = items.empty() ? nullptr : items.front().get("normalized_value");
    return json::Object{
        {"normalized_value", distinct == 1 && first_value != nullptr ? *first_value : json::Value()},
        {"source", json::Value(source_label_)},
        {"status", json::Value(status)},
        {"evidence", json::Value(json::Array(items.begin(), items.end()))},
        {"warnings", final_warnings()},
    };
}

bool Extraction::accept_context(const WatchdogTextContext& context) {
    if (context.several_dorers) {
        warnings_.push_back(kWarnMultiplePanics);
        return false;
    }
    if (context.names_mac || (model_identifier_ && !model_identifier_->starts_with("iPhone"))) {
        warnings_.push_back(kWarnNonIphone);
        return false;
    }
    return true;
}

void Extraction::read_checkin_statements(const Subject& subject) {
    const FixedRegex& regex = ocr_ ? patterns().checkin_ocr : patterns().checkin;
    for_each_match(regex, subject, [&](const Match& match) {
        const bool keep_statement = checkin_statements_.size() < kMaxStatements;
        if (!keep_statement) values_dropped_ = statements_dropped_ = true;
        json::Object statement;
        // Each value read is counted; its evidence is built only where it is kept.
        auto read_group = [&](size_t group, FieldValues& field, std::string_view key, json::Value value) {
            const auto span = match.group_span(group);
            const bool field_room = note_value(field, value);
            if (!field_room && !keep_statement) return;
            json::Value item = make_evidence_item(span->begin, span->end, std::move(value));
            if (keep_statement) statement.insert(std::string(key), item);
            if (field_room) field.items.push_back(std::move(item));
        };
        read_group(1, services_, kKeyService, json::Value(match.group(1)));
        const std::tuple<size_t, FieldValues*, std::string_view> number_groups[] = {
            {2, &crashes_, kKeyCrashes}, {3, &timeouts_, kKeyTimeout}};
        for (const auto& [group, field, key] : number_groups) {
            if (!match.has_group(group)) continue;
            auto number = read_u64(match.group(group));
            if (!number) continue;  // more digits than 64 bits hold: not read
            read_group(group, *field, key, json::Value(*number));
        }
        if (keep_statement) checkin_statements_.emplace_back(std::move(statement));
        return true;
    });
}

void Extraction::read_service_statements(const Subject& subject) {
    // Every service read counts as known, including those whose evidence was not kept; the
    // field holds the compact texts of the names.
    if (services_.distinct.empty()) return;
    for_each_match(patterns().service, subject, [&](const Match& match) {
        const std::string_view service = match.group(1);
        if (!services_.distinct.contains(json::compact_json_text(json::Value(service)))) return true;
        auto crashes = read_u64(match.group(2));
        if (!crashes) return true;
        const bool keep_statement = service_statements_.size() < kMaxStatements;
        if (!keep_statement) values_dropped_ = statements_dropped_ = true;
        const bool field_room = note_value(crashes_, json::Value(*crashes));
        if (!field_room && !keep_statement) return true;
        const auto crashes_span = *match.group_span(2);
        json::Value crashes_item = make_evidence_item(crashes_span.begin, crashes_span.end, json::Value(*crashes));
        if (keep_statement) {
            const auto service_span = *match.group_span(1);
            service_statements_.emplace_back(json::Object{
                {kKeyService, make_evidence_item(service_span.begin, service_span.end, json::Value(service))},
                {kKeyCrashes, crashes_item},
            });
        }
        if (field_room) crashes_.items.push_back(std::move(crashes_item));
        return true;
    });
}

bool Extraction::range_holds_line_break(SourceRange range, bool count_carriage_return_escape) const {
    const std::string_view source = panic_text_.substr(range.start, range.end - range.start);
    if (source.find_first_of("\n\r") != std::string_view::npos) return true;
    if (source.find("\\n") != std::string_view::npos) return true;
    return count_carriage_return_escape && source.find("\\r") != std::string_view::npos;
}

bool Extraction::colon_follows(size_t offset) const {
    return str_trim_start(normalized().substr(offset)).starts_with(':');
}

std::optional<size_t> Extraction::token_end_at(const Subject& subject, size_t offset) const {
    auto match = patterns().sensor_token.match_at(subject, offset);
    if (!match || !*match) return std::nullopt;
    return (*match)->end();
}

void Extraction::read_sensor_lists(const Subject& subject) {
    const FixedRegex& regex = ocr_ ? patterns().marker_ocr : patterns().marker;
    // Each marker opens a list of its own; the next marker is searched after the marker,
    // not after the list it opened.
    for_each_match(regex, subject, [&](const Match& match) {
        // A full field is not yet a loss: only a value that did not fit is, and the result
        // says so then.
        if (sensor_values_dropped_) return false;
        read_sensor_list(subject, match.end());
        return true;
    });
}

void Extraction::read_sensor_list(const Subject& subject, size_t from) {
    bool unresolved = false;
    size_t position = from;
    while (!sensor_values_dropped_) {
        const std::string_view rest = normalized().substr(position);
        const size_t q = position + (rest.size() - trim_start_separators(rest).size());
        if (q > position && range_holds_line_break(normalized_.source_of(position, q), true)) return;

        const auto token_end = token_end_at(subject, q);
        if (!token_end) return;
        size_t e = *token_end;
        std::string_view token = normalized().substr(q, e - q);

        // OCR glues a label onto the last sensor ("TG0BInservice:"); the sensor is kept
        // when what is left of the token is a known sensor.
        if (ocr_ && token.size() >= 7 && token.ends_with("service") && colon_follows(e)) {
            std::string_view head = token.substr(0, token.size() - 7);
            if (head.size() >= 2 && (head.ends_with("In") || head.ends_with("ln"))) head.remove_suffix(2);
            if (!head.empty() && reconcile_sensor_token(head)) {
                token = head;
                e = q + head.size();
            }
        }
        if (colon_follows(e)) return;  // the next label, not a sensor

        if (!ocr_) {
            // A name with a digit is read as written. One without is no sensor name, unless it
            // is a known sensor with a letter for its digit ("PrsO", "TGOB"): a pasted text may
            // be a screenshot's text read by OCR, and its names then read as the photo's do.
            if (has_ascii_digit(token)) {
                add_sensor_value(make_evidence_item(q, e, json::Value(token)));
            } else if (!add_vocabulary_sensors(token, q, e)) {
                return;
            }
            position = e;
            continue;
        }
        const auto next = read_ocr_sensor_token(subject, q, e, token, unresolved);
        if (!next) return;
        position = *next;
    }
}

// One token of an OCR list; where the next token starts, or none when the list ends.
std::optional<size_t> Extraction::read_ocr_sensor_token(const Subject& subject, size_t q, size_t e,
                                                        std::string_view token, bool& unresolved) {
    if (token == "In" || token == "ln") return std::nullopt;  // a line-break escape read as letters
    if (add_vocabulary_sensors(token, q, e)) {
        unresolved = false;
        return e;
    }
    if (token.size() <= 2) {
        size_t next = 0;
        if (try_join_split_token(subject, q, e, token, next)) {
            unresolved = false;
            return next;
        }
    }
    if (has_ascii_digit(token)) {
        add_sensor_value(make_evidence_item(q, e, json::Value(token)));
        unresolved = false;
        return e;
    }
    if (token.size() >= 6 || unresolved) return std::nullopt;
    if (unresolved_tokens_.size() >= kMaxItemsPerField) {
        values_dropped_ = unresolved_tokens_dropped_ = true;
        return std::nullopt;
    }
    json::Value item = make_evidence_item(q, e, json::Value());
    item.as_object().insert("status", json::Value("UNRESOLVED_OCR_TOKEN"));
    item.as_object().insert("reason", json::Value("NOT_IN_CLOSED_SENSOR_VOCABULARY_NO_DIGIT"));
    unresolved_tokens_.push_back(std::move(item));
    unresolved = true;
    return e;
}

// OCR splits short names at a glyph ("Pr s0"): a piece of at most two bytes is joined with
// the next one when one or two spaces on the same line part them and the joined text is a
// known sensor.
bool Extraction::try_join_split_token(const Subject& subject, size_t q, size_t e, std::string_view token,
                                      size_t& next) {
    const std::string_view text = normalized();
    size_t spaces = 0;
    while (spaces < 3 && e + spaces < text.size() && text[e + spaces] == ' ') ++spaces;
    if (spaces < 1 || spaces > 2 || e + spaces >= text.size()) return false;
    // A carriage-return escape between the pieces does not keep them apart; a real line
    // break or a line-feed escape does.
    if (range_holds_line_break(normalized_.source_of(e, e + spaces), false)) return false;
    const size_t second_start = e + spaces;
    const auto second_end = token_end_at(subject, second_start);
    if (!second_end || colon_follows(*second_end)) return false;
    const std::string_view second = text.substr(second_start, *second_end - second_start);
    std::string joined = std::string(token) + std::string(second);
    auto chunks = reconcile_sensor_token(joined);
    if (!chunks) return false;
    add_sensor_chunks(*chunks, q, *second_end, std::make_pair(std::move(joined), second));
    next = *second_end;
    return true;
}

bool Extraction::add_vocabulary_sensors(std::string_view token, size_t q, size_t e) {
    const auto chunks = reconcile_sensor_token(token);
    if (!chunks) return false;
    add_sensor_chunks(*chunks, q, e, std::nullopt);
    return true;
}

void Extraction::add_sensor_chunks(const std::vector<SensorChunk>& chunks, size_t q, size_t e,
                                   const std::optional<std::pair<std::string, std::string_view>>& joined) {
    for (const SensorChunk& chunk : chunks) {
        json::Value item = make_evidence_item(q, e, json::Value(chunk.key));
        std::optional<json::Value> record;
        if (chunk.reconciliation) record = sensor_reconciliation_to_json_value(*chunk.reconciliation);
        if (joined) {
            if (!record) {
                record = json::Object{
                    {"raw_token", json::Value(joined->first)},
                    {"normalized_token", json::Value(chunk.key)},
                    {"reason", json::Value(kGlyphReconciliationReason)},
                    {"vocabulary", json::Value(kSensorVocabularyVersion)},
                    {"substitutions", json::Value::empty_array()},
                };
            }
            const std::string_view first_piece = std::string_view(joined->first).substr(
                0, joined->first.size() - joined->second.size());
            record->as_object().insert("joined_split_token", json::Value(true));
            const std::string_view pieces[] = {first_piece, joined->second};
            record->as_object().insert("raw_pieces", json::json_array_from_strs(pieces));
        }
        if (record) {
            item.as_object().insert("ocr_reconciliation", std::move(*record));
            item.as_object()["warnings"].as_array().emplace_back(kItemWarnReconciled);
        }
        add_sensor_value(std::move(item));
    }
}

json::Value Extraction::run(const WatchdogTextContext& context) {
    const bool accepted = accept_context(context);
    if (ocr_) warnings_.push_back(kWarnOcrUnreviewed);

    std::optional<Subject> subject;
    if (auto checked = Subject::from(normalized())) subject = *checked;
    bool gate_open = false;
    if (accepted && subject) {
        if (auto regex = patterns().watchdog.get()) {
            if (auto found = (*regex)->find(*subject); found && *found) {
                gate_open = true;
                watchdog_match_begin_ = (*found)->begin();
                watchdog_match_end_ = (*found)->end();
            }
        }
    }
    // A watchdog's message that a customer quoted without its opening statement reaches us
    // only as a text fragment (pasted, or read from a screenshot as it would be pasted):
    // there its check-in message, or else its missing-sensor list, stands for the statement,
    // so that the service and the sensors it names are read.
    if (accepted && subject && !gate_open && fragment_reading_) {
        for (const FixedRegex* stand_in : {&patterns().checkin, &patterns().marker}) {
            auto regex = stand_in->get();
            if (!regex) continue;
            if (auto found = (*regex)->find(*subject); found && *found) {
                gate_open = true;
                watchdog_match_begin_ = (*found)->begin();
                watchdog_match_end_ = (*found)->end();
                break;
            }
        }
    }
    if (gate_open) {
        read_checkin_statements(*subject);
        read_service_statements(*subject);
        read_sensor_lists(*subject);
    }

    if (values_dropped_) warnings_.push_back(kWarnEvidenceLimit);
    const bool multiple_services = services_.distinct.size() >= 2;
    if (multiple_services) warnings_.push_back(kWarnMultipleServices);

    json::Object fields;
    std::vector<json::Value> family_items;
    if (gate_open) {
        family_items.push_back(make_evidence_item(*watchdog_match_begin_, *watchdog_match_end_,
                                                  json::Value(kUserspaceWatchdogFamily)));
    }
    fields.insert("dorer_family", summarize_field(family_items, distinct_count(family_items)));

    std::vector<json::Value> model_items;
    if (accepted && model_identifier_) {
        const size_t at = input_text_.find(*model_identifier_);
        if (at != std::string_view::npos) {
            model_items.emplace_back(json::Object{
                {"raw_value", json::Value(*model_identifier_)},
                {"normalized_value", json::Value(*model_identifier_)},
                {"source", json::Value(source_label_)},
                {"start_byte", json::Value(static_cast<std::uint64_t>(at))},
                {"end_byte", json::Value(static_cast<std::uint64_t>(at + model_identifier_->size()))},
                {"relative_to", json::Value(kRelativeToInputText)},
                {"status", json::Value(ocr_ ? kStatusUncertain : kStatusDerived)},
                {"warnings", final_warnings()},
            });
        }
    }
    json::Value device_model = summarize_field(model_items, distinct_count(model_items));
    json::Value device_model_value = *device_model.get("normalized_value");
    fields.insert("device_model", std::move(device_model));

    json::Object result;
    const std::pair<std::string_view, const FieldValues*> watchdog_values[] = {
        {kKeyService, &services_}, {kKeyTimeout, &timeouts_}, {kKeyCrashes, &crashes_}};
    for (const auto& [key, items] : watchdog_values) {
        json::Value summary = summarize_field(*items);
        if (multiple_services) {
            summary.as_object().insert("normalized_value", json::Value());
            summary.as_object().insert("status", json::Value(kStatusUncertain));
        }
        result.insert(std::string(key), *summary.get("normalized_value"));
        fields.insert(std::string(key), std::move(summary));
    }

    // Distinct sensors in order of first appearance. The values are texts, for which equal
    // compact texts and equal values are the same thing, so a hash set of texts keeps this
    // linear however long the list.
    json::Array distinct_sensors;
    {
        const std::vector<std::string> texts = records::collect_normalized_values(sensors_.items);
        std::unordered_set<std::string> seen;
        for (size_t i = 0; i < sensors_.items.size(); ++i) {
            if (seen.insert(texts[i]).second) distinct_sensors.push_back(*sensors_.items[i].get("normalized_value"));
        }
    }
    std::string_view sensor_status = kStatusDerived;
    if (distinct_sensors.empty()) {
        sensor_status = "UNKNOWN";
    } else if (multiple_services || ocr_) {
        sensor_status = kStatusUncertain;
    }
    json::Value sensor_warnings = final_warnings();
    if (!unresolved_tokens_.empty()) sensor_warnings.as_array().emplace_back(kWarnUnresolvedSensors);
    // The distinct sensors come from the kept values only: when a sensor value was turned
    // away, the list of sensors may be short too.
    const bool sensors_capped = sensors_.dropped;
    json::Object missing_sensors{
        {"normalized_value", json::Value(distinct_sensors)},
        {"source", json::Value(source_label_)},
        {"status", json::Value(sensor_status)},
        {"warnings", std::move(sensor_warnings)},
        {"evidence", json::Value(json::Array(sensors_.items.begin(), sensors_.items.end()))},
        {"unresolved_tokens", json::Value(json::Array(unresolved_tokens_.begin(), unresolved_tokens_.end()))},
    };
    mark_if_capped(missing_sensors, "normalized_value", sensors_capped);
    mark_if_capped(missing_sensors, "evidence", sensors_capped);
    mark_if_capped(missing_sensors, "unresolved_tokens", unresolved_tokens_dropped_);
    fields.insert("missing_sensors", json::Value(std::move(missing_sensors)));

    json::Array statements;
    statements.reserve(checkin_statements_.size() + service_statements_.size());
    for (json::Value& statement : checkin_statements_) statements.push_back(std::move(statement));
    for (json::Value& statement : service_statements_) statements.push_back(std::move(statement));

    result.insert("device_model", std::move(device_model_value));
    result.insert("evidence", json::Value(std::move(statements)));
    result.insert("extractor_version", json::Value(kWatchdogExtractorVersion));
    result.insert("fields", json::Value(std::move(fields)));
    result.insert("hardware_mapping", json::Value(false));
    result.insert("l3_authorized", json::Value(false));
    result.insert("l4_authorized", json::Value(false));
    result.insert("missing_sensors", json::Value(std::move(distinct_sensors)));
    result.insert("dorer_family", gate_open ? json::Value(kUserspaceWatchdogFamily) : json::Value());
    result.insert("physical_cause_confirmed", json::Value(false));
    result.insert("schema_version", json::Value(1));
    result.insert("sensor_vocabulary", json::Value(kSensorVocabularyVersion));
    result.insert("source", json::Value(source_label_));
    result.insert("unresolved_sensor_tokens", json::Value(json::Array(std::move(unresolved_tokens_))));
    mark_if_capped(result, "evidence", statements_dropped_);
    mark_if_capped(result, "missing_sensors", sensors_capped);
    mark_if_capped(result, "unresolved_sensor_tokens", unresolved_tokens_dropped_);
    result.insert("warnings", final_warnings());
    return json::Value(std::move(result));
}

}  // namespace

const text::FixedRegex& dorer_header_pattern() { return patterns().dorer_header; }

WatchdogTextContext read_watchdog_text_context(std::string_view input_text) {
    WatchdogTextContext context;
    const auto input = Subject::from(input_text);
    if (!input) return context;
    // Each count stops as soon as its answer is known, and a text with several panics is
    // not searched for a Mac.
    const WatchdogPatterns& p = patterns();
    context.dorer_headers = count_matches(p.dorer_header, *input, 2);
    context.several_dorers = context.dorer_headers >= 2 || count_matches(p.dorer_string_key, *input, 2) >= 2;
    if (!context.several_dorers) context.names_mac = count_matches(p.mac_family, *input, 1) >= 1;
    return context;
}

json::Value extract_watchdog_fields(std::string_view panic_text, std::string_view source_label,
                                    std::optional<std::string_view> model_identifier,
                                    std::string_view input_text) {
    return extract_watchdog_fields(panic_text, source_label, model_identifier, input_text,
                                   read_watchdog_text_context(input_text));
}

json::Value extract_watchdog_fields(std::string_view panic_text, std::string_view source_label,
                                    std::optional<std::string_view> model_identifier, std::string_view input_text,
                                    const WatchdogTextContext& context, bool fragment_reading) {
    return Extraction(panic_text, source_label, model_identifier, input_text, fragment_reading).run(context);
}

}  // namespace vkr::dorer
