/*
 * Dispatches the registry's three actions and turns their failures into the codes callers know. A
 * search loads all four tables, scores the candidates in memory, joins each match with its newest
 * review and cuts the lists to a fixed size. A review validates its fields, then appends an event
 * in a transaction without touching the candidate row. An import fetches the pack and hands it to
 * import_known_research.
 */
#include "research_registry/research_action.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "research_registry/registry_import.h"
#include "research_registry/registry_store.h"
#include "store/transaction.h"
#include "text/time.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::research {
namespace {

constexpr std::string_view kRequiredField = "RESEARCH_REQUIRED_FIELD";
constexpr std::string_view kInputLimit = "INPUT_LIMIT";
// Compared exactly, so "hold" is refused. None of the decisions marks a candidate as verified.
constexpr std::array<std::string_view, 3> kDecisions = {"HOLD", "QUARANTINE", "REJECT"};

// The fields a search reads, strongest first: a term found in a candidate's model counts
// for more than one found only in its reported outcome.
struct SearchField {
    std::string_view key;
    unsigned weight;
};
constexpr std::array<SearchField, 10> kSearchFields = {{
    {"model", 8},
    {"model_reported", 8},
    {"dorer_signature", 6},
    {"fault_domain", 5},
    {"part", 4},
    {"net", 4},
    {"measurement", 3},
    {"outcome", 2},
    {"summary", 1},
    {"id", 1},
}};
// Terms after the sixteenth are ignored, so they neither add to a score nor exclude a candidate.
constexpr std::size_t kMaxTerms = 16;

// The registry's own refusals; any other failure is one of SQLite or of a stored row.
constexpr std::array<std::string_view, 6> kOwnCodes = {kRequiredField, kInputLimit, "RESEARCH_INVALID_STATUS",
                                                       "NOT_FOUND",    "RESEARCH_DUPLICATE_KEY", kDatabaseError};

// Own codes pass through unchanged; any other becomes kDatabaseError, with the original code
// handed on as the second argument. kDatabaseError is itself in the list, so it is not wrapped
// twice.
template <typename T>
Result<T> storage(Result<T> result) {
    if (result || std::ranges::find(kOwnCodes, result.error().code) != kOwnCodes.end()) return result;
    return fail(std::string(kDatabaseError), std::move(result).error().code);
}

// The query must select the JSON text as its first column, and its ORDER BY sets the order of the
// result. One row that does not parse fails the whole read.
Result<std::vector<json::Value>> rows_of(store::Connection& registry, std::string_view sql) {
    store::Statement rows = VKR_TRY(registry.prepare(sql));
    std::vector<json::Value> values;
    VKR_TRY(rows.for_each_row([&](const store::Statement& row) -> Status {
        values.push_back(VKR_TRY(json::json_value_from_str(VKR_TRY(row.column_text_view(0)))));
        return ok();
    }));
    return values;
}

// Lower-cased whole, so that "iphone14,2" finds "iPhone14,2" and Vietnamese letters find
// their capitals.
std::string folded(std::string_view text) { return text::to_lower_full(text); }

// Splits at Unicode white space: "  iPhone14,2  NAND " gives "iphone14,2" and "nand". A blank
// query gives no terms.
std::vector<std::string> query_terms(std::string_view query) {
    std::vector<std::string> terms;
    std::string_view rest = text::trim_white_space(query);
    while (!rest.empty() && terms.size() < kMaxTerms) {
        std::size_t end = 0;
        while (end < rest.size()) {
            const auto scalar = text::next_scalar(rest, end);
            // An undecodable byte ends a term just as white space does. It then stands at the
            // start of the next round, where it is taken alone.
            if (!scalar || text::is_white_space(scalar->value)) break;
            end += scalar->length;
        }
        if (end == 0) end = 1;  // never stall on a byte that does not decode
        terms.push_back(folded(rest.substr(0, end)));
        rest = text::trim_start_white_space(rest.substr(end));
    }
    return terms;
}

// The candidate's score for the query: for each term the weight of the strongest field
// holding it; none when some term is found in no field.
std::optional<unsigned> score_of(const json::Value& candidate, const std::vector<std::string>& terms) {
    std::array<std::string, kSearchFields.size()> texts;
    for (std::size_t i = 0; i < kSearchFields.size(); ++i) {
        const json::Value* value = candidate.get(kSearchFields[i].key);
        // A missing or non-text field leaves its entry empty, so no term is found in it.
        if (value && value->is_string()) texts[i] = folded(value->as_string());
    }
    // With no terms the score stays 0, which is still a match: an empty query lists the candidates
    // in stored order.
    unsigned score = 0;
    for (const std::string& term : terms) {
        unsigned best = 0;
        for (std::size_t i = 0; i < kSearchFields.size(); ++i) {
            // Matches anywhere inside the field, so "phone14" finds "iPhone14,2". Fields do not
            // add up for one term: found in both `model` and `summary`, it counts 8, not 9.
            if (texts[i].find(term) != std::string::npos) best = std::max(best, kSearchFields[i].weight);
        }
        if (best == 0) return std::nullopt;
        // Terms do add up: one found in `model` (8) and another only in `summary` (1) give 9.
        score += best;
    }
    return score;
}

// The newest review event of each candidate, by candidate id.
std::vector<std::pair<std::string, json::Value>> latest_reviews(const std::vector<json::Value>& events_oldest_first) {
    std::vector<std::pair<std::string, json::Value>> latest;
    for (const json::Value& event : events_oldest_first) {
        const json::Value* id = event.get("candidate_id");
        if (!id || !id->is_string()) continue;
        const auto found = std::ranges::find(latest, id->as_string(), &std::pair<std::string, json::Value>::first);
        if (found == latest.end()) {
            latest.emplace_back(id->as_string(), event);
        } else {
            // Overwriting leaves the newest event only because the events arrive oldest first.
            found->second = event;
        }
    }
    return latest;
}

// Keeps the front of the list, so the caller's order decides what survives the cut. 250 candidates
// become the first 200, with "candidates_limit_reached" set to true.
void put_bounded(json::Object& reply, std::string_view key, std::vector<json::Value> values) {
    if (values.size() > kMaxListed) {
        values.resize(kMaxListed);
        reply.insert(std::string(key) + "_limit_reached", true);
    }
    reply.insert(std::string(key), json::Array(std::make_move_iterator(values.begin()),
                                               std::make_move_iterator(values.end())));
}

// A missing or null query means an empty one, while another type is refused. The limit counts
// Unicode scalars, not bytes, so accented letters are not penalised.
Result<std::string> query_of(const json::Value& data) {
    const json::Value* query = data.get("query");
    if (!query || query->is_null()) return std::string();
    if (!query->is_string()) return fail(std::string(kRequiredField));
    if (text::scalar_count(query->as_string()) > kMaxQueryChars) return fail(std::string(kInputLimit));
    return query->as_string();
}

Result<json::Value> search(store::Connection& registry, const json::Value& data) {
    // The query is checked before the tables are read, so a refused one costs no database work.
    const std::vector<std::string> terms = query_terms(VKR_TRY(query_of(data)));
    std::vector<json::Value> sources = VKR_TRY(rows_of(registry, "SELECT data FROM research_sources ORDER BY seq"));
    std::vector<json::Value> candidates =
        VKR_TRY(rows_of(registry, "SELECT data FROM research_candidates ORDER BY seq"));
    std::vector<json::Value> relations = VKR_TRY(rows_of(registry, "SELECT data FROM research_relations ORDER BY seq"));
    std::vector<json::Value> events =
        VKR_TRY(rows_of(registry, "SELECT data FROM research_review_events ORDER BY seq"));
    // Must be built while the events are still oldest first; they are reversed further down for
    // the reply.
    const auto reviews = latest_reviews(events);

    const std::size_t candidate_count = candidates.size();
    std::size_t verified = 0, eligible = 0;
    struct Ranked {
        unsigned score;
        std::size_t order;
        json::Value candidate;
    };
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        json::Value& candidate = candidates[i];
        // These counts cover each stored candidate, whether or not it matches the query or
        // survives the cut, so they come before the score check.
        if (candidate.get("verification_status") && *candidate.get("verification_status") == json::Value("VERIFIED")) {
            ++verified;
        }
        if (candidate.get("guided_eligible") && *candidate.get("guided_eligible") == json::Value(true)) ++eligible;
        const std::optional<unsigned> score = score_of(candidate, terms);
        if (!score) continue;
        if (json::Object* object = candidate.if_object()) {
            const json::Value* id = object->find("id");
            const auto review = id && id->is_string()
                                    ? std::ranges::find(reviews, id->as_string(), &std::pair<std::string, json::Value>::first)
                                    : reviews.end();
            // Added to the reply's copy only; the stored row is unchanged. Null tells the reader
            // that no review event exists for this candidate.
            object->insert("latest_review", review == reviews.end() ? json::Value() : review->second);
        }
        // The candidate is moved out here, so `candidates` must not be read after this loop.
        ranked.push_back({*score, i, std::move(candidate)});
    }
    // Higher scores come first, and equal ones keep their stored order: scores 9, 8, 9 at
    // positions 0, 1, 2 are listed as 0, 2, 1.
    std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
        return a.score != b.score ? a.score > b.score : a.order < b.order;
    });
    std::vector<json::Value> matched;
    matched.reserve(ranked.size());
    for (Ranked& entry : ranked) matched.push_back(std::move(entry.candidate));
    // Newest first, as a reviewer reads them.
    std::ranges::reverse(events);

    json::Object reply;
    // The stats come before the lists because `sources` is moved away just below, and its size
    // would no longer be the true count.
    reply.insert("stats", json::Object{
                              {"case_candidates", candidate_count},
                              {"guided_eligible", eligible},
                              {"source_count", sources.size()},
                              {"verified_repairs", verified},
                          });
    put_bounded(reply, "sources", std::move(sources));
    put_bounded(reply, "candidates", std::move(matched));
    put_bounded(reply, "relations", std::move(relations));
    // Already reversed, so the cut drops the oldest events. Sources and relations are in stored
    // order and lose their newest entries instead.
    put_bounded(reply, "events", std::move(events));
    return json::Value(std::move(reply));
}

// A text field as typed: present and not blank, at most `limit` characters.
Result<std::string> typed_text(const json::Value& data, std::string_view key, std::size_t limit) {
    // Trimming serves only the blank check; the text is returned as typed. A candidate id with a
    // leading space is therefore looked up with that space.
    const json::Value* value = data.get(key);
    if (!value || !value->is_string() || text::trim_white_space(value->as_string()).empty()) {
        return fail(std::string(kRequiredField));
    }
    if (text::scalar_count(value->as_string()) > limit) return fail(std::string(kInputLimit));
    return value->as_string();
}

Result<json::Value> review(store::Connection& registry, const json::Value& data) {
    // All input checks come before the transaction, so a refused review never takes the write
    // lock.
    if (!data.is_object()) return fail(std::string(kRequiredField));
    std::string candidate_id = VKR_TRY(typed_text(data, "candidate_id", kMaxQueryChars));
    std::string reviewer = VKR_TRY(typed_text(data, "reviewer", kMaxReviewerChars));
    std::string reason = VKR_TRY(typed_text(data, "reason", kMaxReasonChars));
    const json::Value* decision = data.get("decision");
    if (!decision || !decision->is_string() ||
        std::ranges::find(kDecisions, decision->as_string()) == kDecisions.end()) {
        return fail("RESEARCH_INVALID_STATUS");
    }
    // The existence check and the insert share one write transaction, so the event is stored
    // against the same state that was checked.
    store::Transaction transaction = VKR_TRY(store::Transaction::begin(registry, store::TransactionKind::Immediate));
    store::Statement known = VKR_TRY(registry.prepare("SELECT count(*) FROM research_candidates WHERE id=?1"));
    VKR_TRY(known.bind_text(1, candidate_id));
    // count(*) yields one row even for an unknown id, so the number decides, not whether a row
    // came back.
    VKR_TRY(known.step());
    if (VKR_TRY(known.column_int64(0)) == 0) return fail("NOT_FOUND");
    // A review decides how research may be held; it never changes what was verified.
    json::Value event = json::Object{
        {"at", text::now_rfc3339()},
        {"candidate_id", candidate_id},
        {"decision", *decision},
        {"reason", std::move(reason)},
        {"reviewer", std::move(reviewer)},
        {"verification_status", "UNVERIFIED"},
    };
    store::Statement insert =
        VKR_TRY(registry.prepare("INSERT INTO research_review_events(candidate_id,data) VALUES(?1,?2)"));
    // The text is made before `seq` exists, so the stored event lacks it, and so do the events a
    // search returns. The id is also bound to its own column.
    VKR_TRY(insert.bind_all(candidate_id, json::compact_json_text(event)));
    VKR_TRY(insert.run());
    // `seq` is the table's integer primary key and so equals SQLite's rowid. It must be read
    // before another insert on this connection replaces it.
    event.as_object().insert("seq", registry.last_insert_rowid());
    VKR_TRY(transaction.commit());
    return json::Value(json::Object{{"event", std::move(event)}, {"saved", true}, {"verification_status", "UNVERIFIED"}});
}

}  // namespace

Result<json::Value> research_action(store::Connection& registry, std::string_view action, const json::Value& data,
                                    const KnownPack& known_pack) {
    if (action == "research_search") return storage(search(registry, data));
    if (action == "research_review") return storage(review(registry, data));
    if (action == "research_import_known") {
        // A loading failure returns here, outside storage(), and so keeps its own code instead of
        // becoming a database error.
        const auto pack = VKR_TRY(known_pack());
        // Loading can succeed and still yield no pack; that is reported apart from a loading
        // error, and the registry stays untouched.
        if (!pack) return fail("SOURCE_UNAVAILABLE");
        return storage(import_known_research(registry, *pack));
    }
    return fail("UNKNOWN_RESEARCH_ACTION");
}

}  // namespace vkr::research
