#include "reader_analysis/count_reports.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dorer_core/report_keys.h"
#include "json/container_strings.h"
#include "reader_analysis/report_extents.h"
#include "reader_analysis/report_identity.h"
#include "reader_analysis/report_in_document.h"
#include "text/key_place.h"
#include "text/unicode.h"

namespace vkr::dorer {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

size_t name_count(std::string_view list) { return static_cast<size_t>(std::ranges::count(list, ' ')) + 1; }

// Hands `take` each name of a sensor list (blank-separated) and whether it is the last, until
// `take` answers false; answers whether every name was taken.
bool each_name(std::string_view list, auto&& take) {
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(' ', at), list.size());
        if (!take(list.substr(at, end - at), end == list.size())) return false;
        at = end + 1;
    }
    return true;
}

// One sensor list whose parts are looked up by name: what a list that is part of it holds.
class SensorList {
public:
    explicit SensorList(std::string_view list) {
        names_.reserve(name_count(list));
        each_name(list, [&](std::string_view name, bool) { return names_.insert(name), true; });
    }

    // Whether every name of `part` stands in this list. The last name of `part` may be the
    // start of one of this list's: a list cut at a screen's edge.
    bool holds(std::string_view part) const {
        return each_name(part, [&](std::string_view name, bool last) {
            return names_.contains(name) || (last && starts_a_name(name));
        });
    }

private:
    bool starts_a_name(std::string_view start) const {
        // Sorted only when a cut name is first asked for: most lists are whole.
        if (sorted_.empty()) {
            sorted_.assign(names_.begin(), names_.end());
            std::ranges::sort(sorted_);
        }
        const auto found = std::ranges::lower_bound(sorted_, start);
        return found != sorted_.end() && found->starts_with(start);
    }

    std::unordered_set<std::string_view> names_;
    mutable std::vector<std::string_view> sorted_;
};

// Whether list `part` is part of list `whole`, as SensorList(whole).holds(part) tells, with
// only the shorter list's names held: one list may be as long as the text.
bool sensors_part_of(std::string_view part, std::string_view whole) {
    // A list the other begins with is part of it, its last name cut or whole.
    if (whole.starts_with(part)) return true;
    if (whole.size() <= part.size()) return SensorList(whole).holds(part);
    std::unordered_set<std::string_view> wanted;
    std::string_view last;
    each_name(part, [&](std::string_view name, bool) { return wanted.insert(last = name), true; });
    bool last_started = false;  // a name of `whole` starts with `part`'s last, cut
    each_name(whole, [&](std::string_view name, bool) {
        wanted.erase(name);
        last_started = last_started || name.starts_with(last);
        return !wanted.empty();
    });
    return wanted.empty() || (wanted.size() == 1 && wanted.contains(last) && last_started);
}

// Whether the sensor lists a text shows can be one report's: each is part of one list, the
// fullest the text shows (the one of most names, its last name read whole). A report's list
// and the one-name lines a technician writes below it agree; a name no fuller list holds is
// another report's. Linear in the lists' length, however many there are.
bool sensor_lists_agree(const std::vector<std::string_view>& lists) {
    if (lists.empty()) return true;
    // Each list's size is counted once: the fullest may be as long as the text.
    std::string_view fullest;
    std::pair<size_t, size_t> fullest_size{0, 0};
    for (const std::string_view list : lists) {
        if (const std::pair size{name_count(list), list.size()}; size > fullest_size) {
            fullest = list;
            fullest_size = size;
        }
    }
    // Its names are gathered only when a list does not begin it (a list cut at a screen's edge
    // does).
    std::optional<SensorList> whole;
    return std::ranges::all_of(lists, [&](std::string_view list) {
        if (fullest.starts_with(list)) return true;
        if (!whole) whole.emplace(fullest);
        return whole->holds(list);
    });
}

// Whether `part` can be what a report writes as `whole`: equal, or for a message its start
// (the rest cut, or a poster's words after it), for a sensor list a part of it.
bool part_of(IdentityField field, std::string_view part, std::string_view whole) {
    switch (field) {
    case IdentityField::message: return whole.starts_with(part);
    case IdentityField::sensors: return sensors_part_of(part, whole);
    default: return part == whole;
    }
}

bool agree(IdentityField field, std::string_view a, std::string_view b) {
    return a == b || part_of(field, a, b) || part_of(field, b, a);
}

// Whether `a` becomes `b` by at most two glyphs read in place of others, added or lost: their
// edit distance, kept only in a band of two around the diagonal, so linear in their length.
bool within_two_misread_glyphs(std::string_view a, std::string_view b) {
    constexpr size_t kMisread = 2;
    constexpr size_t kNever = kMisread + 1;
    constexpr size_t kBand = 2 * kMisread + 1;
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > kMisread) return false;
    // band[d]: the distance between the first i glyphs of `a` and the first i + d - kMisread of
    // `b` (kNever where that length is outside `b`).
    std::array<size_t, kBand> band;
    for (size_t d = 0; d < kBand; ++d) band[d] = d >= kMisread && d - kMisread <= b.size() ? d - kMisread : kNever;
    for (size_t i = 1; i <= a.size(); ++i) {
        std::array<size_t, kBand> next;
        for (size_t d = 0; d < kBand; ++d) {
            if (i + d < kMisread || i + d - kMisread > b.size()) {
                next[d] = kNever;
                continue;
            }
            const size_t j = i + d - kMisread;
            if (j == 0) {
                next[d] = std::min(i, kNever);
                continue;
            }
            const size_t replaced = band[d] + (a[i - 1] != b[j - 1] ? 1 : 0);
            const size_t lost = d + 1 < kBand ? band[d + 1] + 1 : kNever;
            const size_t added = d > 0 ? next[d - 1] + 1 : kNever;
            next[d] = std::min({replaced, lost, added, kNever});
        }
        band = next;
    }
    return band[b.size() - a.size() + kMisread] <= kMisread;
}

// Whether two values can be one report's where up to two of their glyphs may be misread (a
// message's, within the length both show), beyond agreeing as they are written.
bool misread_apart(IdentityField field, std::string_view a, std::string_view b) {
    if (field == IdentityField::message) {
        const size_t shown = std::min(a.size(), b.size());
        a = a.substr(0, shown);
        b = b.substr(0, shown);
    }
    return within_two_misread_glyphs(a, b);
}

// The values of one field that the text has shown so far, all of one report (sensor lists
// apart: sensor_lists_agree). A message is kept by how much it shows: each agrees with every
// other, so a new one agrees with all exactly when it agrees with the nearest shorter and the
// nearest longer.
class FieldValues {
public:
    explicit FieldValues(IdentityField field) : field_(field) {}

    bool agrees(std::string_view value) const {
        if (field_ != IdentityField::message) return equal_.empty() || equal_.contains(value);
        const auto longer = by_size_.lower_bound(value.size());
        if (longer != by_size_.end() && !agree(field_, value, longer->second)) return false;
        if (longer != by_size_.begin() && !agree(field_, std::prev(longer)->second, value)) return false;
        return true;
    }
    void add(std::string_view value) {
        if (field_ != IdentityField::message) {
            equal_.insert(value);
        } else if (const auto same = by_size_.lower_bound(value.size()); same == by_size_.end() || same->second != value) {
            by_size_.emplace(value.size(), value);
        }
    }

private:
    IdentityField field_;
    std::unordered_set<std::string_view> equal_;
    std::multimap<size_t, std::string_view> by_size_;
};

// A stretch of readings that reads earlier ones again: each reads the last reading of its form
// before it, agreeing (a glyph or two misread), in the same order.
struct SeenAgain {
    size_t first = 0;  // the stretch [first, end)
    size_t end = 0;
    size_t seen_first = 0;  // the earlier readings [seen_first, seen_last]
    size_t seen_last = 0;
    // The earlier copy broke off where this one takes it up: its last reading is the one
    // right before this stretch.
    bool takes_up() const { return seen_last + 1 == first; }
};

// The judgement over a text's readings, in the order they stand.
class Judgement {
public:
    explicit Judgement(const std::vector<IdentityReading>& readings) : r_(readings), stretch_of_(r_.size(), kNone) {
        std::array<size_t, kIdentityForms> last_of_form;
        last_of_form.fill(kNone);
        size_t last_incident = kNone;
        std::vector<size_t>& seen = seen_;
        seen.assign(r_.size(), kNone);
        misread_.assign(r_.size(), false);
        previous_incident_.resize(r_.size());
        for (size_t j = 0; j < r_.size(); ++j) {
            size_t& last = last_of_form[static_cast<size_t>(r_[j].form)];
            if (last != kNone) {
                const IdentityField field = field_of(r_[j].form);
                if (agree(field, r_[last].value, r_[j].value)) {
                    seen[j] = last;
                } else if (misread_apart(field, r_[last].value, r_[j].value)) {
                    seen[j] = last;
                    misread_[j] = true;
                }
            }
            last = j;
            previous_incident_[j] = last_incident;
            if (field_of(r_[j].form) == IdentityField::incident) last_incident = j;
        }
        for (size_t j = 0; j < r_.size();) {
            if (seen[j] == kNone) {
                ++j;
                continue;
            }
            SeenAgain stretch{.first = j, .end = j + 1, .seen_first = seen[j], .seen_last = seen[j]};
            while (stretch.end < r_.size() && seen[stretch.end] != kNone && seen[stretch.end] > stretch.seen_last &&
                   seen[stretch.end] < j) {
                stretch.seen_last = seen[stretch.end++];
            }
            for (size_t i = stretch.first; i < stretch.end; ++i) stretch_of_[i] = stretches_.size();
            stretches_.push_back(stretch);
            j = stretch.end;
        }
    }

    const std::vector<SeenAgain>& stretches() const { return stretches_; }

    // Whether the readings show two reports: at the first reading that no value read before
    // can be one report's with, or sensor lists that are no parts of one.
    bool several() const {
        std::vector<FieldValues> values;
        for (size_t f = 0; f <= static_cast<size_t>(IdentityField::slide); ++f) {
            values.emplace_back(static_cast<IdentityField>(f));
        }
        std::vector<std::string_view> sensor_lists;
        std::unordered_set<std::string_view> misread_lists;
        for (size_t j = 0; j < r_.size(); ++j) {
            const IdentityField field = field_of(r_[j].form);
            if (field == IdentityField::sensors) {
                // A list misread in an overlap is the list it reads again, and so is a later
                // reading of it.
                if (misread_[j] && misread_in_overlap(j)) {
                    misread_lists.insert(r_[j].value);
                } else if (misread_lists.empty() || !misread_lists.contains(r_[j].value)) {
                    sensor_lists.push_back(r_[j].value);
                }
                continue;
            }
            FieldValues& known = values[static_cast<size_t>(field)];
            if (known.agrees(r_[j].value)) {
                known.add(r_[j].value);
            } else if (misread_in_overlap(j) || header_and_body_incident(j)) {
                // One value, a glyph or two misread: a later reading of it is that value too.
                if (field != IdentityField::message) known.add(r_[j].value);
            } else {
                return true;
            }
        }
        return !sensor_lists_agree(sensor_lists);
    }

private:
    // Whether reading `j` stands in an overlap: the readings a copy ended with read again
    // right after them, as the next copy's first, each copy showing more than those readings
    // (else the earlier is a copy cut, or a quote, and the two are one report only where
    // their values are the same).
    bool misread_in_overlap(size_t j) const {
        if (stretch_of_[j] == kNone) return false;
        const SeenAgain& stretch = stretches_[stretch_of_[j]];
        return stretch.takes_up() && stretch.seen_first > 0 && stretch.end < r_.size();
    }

    // A report's incident read from a picture in its header and then in its body.
    bool header_and_body_incident(size_t j) const {
        const size_t h = previous_incident_[j];
        return r_[j].form == IdentityForm::body_incident && h != kNone && r_[h].form == IdentityForm::header_incident &&
               misread_apart(IdentityField::incident, r_[h].value, r_[j].value);
    }

    const std::vector<IdentityReading>& r_;
    std::vector<size_t> seen_;     // the earlier reading each reads again, if any
    std::vector<bool> misread_;    // whether it reads it with a glyph or two misread
    std::vector<size_t> previous_incident_;
    std::vector<SeenAgain> stretches_;
    std::vector<size_t> stretch_of_;  // the stretch each reading stands in, if any
};

// Where each line of a text starts, to find a reading's line at once.
class Lines {
public:
    explicit Lines(std::string_view text) : size_(text.size()) {
        starts_.push_back(0);
        for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
            starts_.push_back(at + 1);
        }
    }
    size_t start_of(size_t at) const { return *std::prev(std::upper_bound(starts_.begin(), starts_.end(), at)); }
    size_t end_of(size_t at) const {
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
        return next == starts_.end() ? size_ : *next;
    }

private:
    size_t size_;
    std::vector<size_t> starts_;
};

// Where a later copy starts that takes up an earlier one on the line the earlier one broke
// off (a paste cut short, then the whole report pasted right after it): where what stands
// from the earlier copy's start to its first reading seen again stands again before the
// later copy's reading. None when it does not stand there.
std::optional<size_t> copy_joined_on_its_line(std::string_view text, size_t earlier_start, size_t earlier_reading,
                                              size_t later_reading) {
    const size_t lead = earlier_reading - earlier_start;
    if (later_reading < lead) return std::nullopt;
    const size_t start = later_reading - lead;
    if (start < earlier_reading || text.substr(start, lead) != text.substr(earlier_start, lead)) return std::nullopt;
    return start;
}

// The text of one report read once: each stretch of readings that reads earlier ones again
// is the report seen again, and one of the two places is blanked at its length. Where the
// later copy takes up the earlier one (a copy pasted again, a doubled header line,
// screenshots that overlap), the earlier one's lines from its first reading seen again to
// the later one's go, with what stands between them (a chat's bars, the poster's words):
// the later copy goes on from there; where it starts on the line the earlier one broke off,
// that line goes up to where it starts. Elsewhere the place whose lines hold nothing else goes
// (a quoted line), the later one first: a line that also holds other readings is part of a
// fuller copy. True when it blanked any.
bool blank_copies_seen_again(std::string& text, const std::vector<IdentityReading>& r, const Judgement& judgement) {
    const Lines lines(text);
    std::vector<std::pair<size_t, size_t>> gone;
    // The lines of readings [first, last], when no other reading stands on them.
    const auto alone = [&](size_t first, size_t last) {
        const size_t from = lines.start_of(r[first].begin);
        const size_t to = lines.end_of(r[last].begin);
        if ((first > 0 && r[first - 1].begin >= from) || (last + 1 < r.size() && r[last + 1].begin < to)) return false;
        gone.emplace_back(from, to);
        return true;
    };
    // The last copy that started on the line another broke off: its first reading and where
    // it starts. A copy joined to it starts where it does, not at their line's start.
    size_t joined_first = kNone;
    size_t joined_start = 0;
    for (const SeenAgain& stretch : judgement.stretches()) {
        if (stretch.takes_up()) {
            size_t from = lines.start_of(r[stretch.seen_first].begin);
            if (joined_first != kNone && stretch.seen_first >= joined_first) from = std::max(from, joined_start);
            size_t to = lines.start_of(r[stretch.first].begin);
            if (to <= r[stretch.seen_last].begin) {
                if (const std::optional<size_t> start =
                        copy_joined_on_its_line(text, from, r[stretch.seen_first].begin, r[stretch.first].begin)) {
                    to = *start;
                    joined_first = stretch.first;
                    joined_start = *start;
                }
            }
            gone.emplace_back(from, to);
        } else if (!alone(stretch.first, stretch.end - 1)) {
            alone(stretch.seen_first, stretch.seen_last);
        }
    }
    // Places may overlap (copies joined on one line all go from that line's start): each
    // glyph is blanked once.
    std::ranges::sort(gone);
    size_t blanked = 0;
    for (const auto& [from, to] : gone) {
        for (size_t at = std::max(from, blanked); at < to; ++at) {
            if (text[at] != '\n' && text[at] != '\r') text[at] = ' ';
        }
        blanked = std::max(blanked, to);
    }
    return !gone.empty();
}

// A character lost to a legacy code page between two words reads as the blank it mostly
// was: a thin space, of the same three bytes, which every reading takes for white space.
bool blank_lost_characters(std::string& text) {
    constexpr std::string_view kLost = "\uFFFD";
    constexpr std::string_view kThinSpace = "\u2009";
    bool any = false;
    for (size_t at = text.find(kLost); at != std::string::npos; at = text.find(kLost, at + kLost.size())) {
        const auto word_glyph = [&](size_t i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            return c > ' ' && c < 0x7F;
        };
        if (at > 0 && at + kLost.size() < text.size() && word_glyph(at - 1) && word_glyph(at + kLost.size())) {
            text.replace(at, kLost.size(), kThinSpace);
            any = true;
        }
    }
    return any;
}

// The readings that stand in a report's extent: what stands outside every report is the
// document's, and identifies nothing, even in a text report's label form ("Incident
// Identifier:", "Build:" typed below a report). A member of a report's JSON does: a body whose
// brace was cut off starts there. A text in which no report starts keeps them all. Answers where
// the members kept outside the extents stand.
std::vector<size_t> keep_readings_of_reports(std::string_view text, std::vector<IdentityReading>& readings,
                                             const std::vector<ReportExtent>& extents) {
    std::vector<size_t> members_outside;
    if (extents.empty()) return members_outside;
    auto extent = extents.begin();
    std::erase_if(readings, [&](const IdentityReading& reading) {
        while (extent != extents.end() && extent->end <= reading.begin) ++extent;
        if (extent != extents.end() && reading.begin >= extent->begin) return false;
        if (!stands_as_a_member(text, reading)) return true;
        members_outside.push_back(reading.begin);
        return false;
    });
    return members_outside;
}

// The document's lines a reader of the report would take for the report's: every line between
// two of its extents (a line typed between two copies, or between the report and a quoted line
// of it), but a member of its JSON whose brace was cut off; and above it, a line in a text
// report's label form ("Hardware Model:", "OS Version:" typed above the report's own header),
// which a text report's labels are read from wherever they stand. Below the report, its readers
// stop at its end. Each line as [begin, end), in order.
std::vector<std::pair<size_t, size_t>> document_lines_read_as_the_reports(std::string_view text,
                                                                          const std::vector<ReportExtent>& extents,
                                                                          const std::vector<size_t>& members_outside) {
    std::vector<std::pair<size_t, size_t>> lines;
    auto member = members_outside.begin();
    const auto take_lines = [&](size_t from, size_t to, bool labels_only) {
        for (size_t at = from; at < to;) {
            const size_t end = std::min(text.find('\n', at), to);
            while (member != members_outside.end() && *member < at) ++member;
            const bool holds_a_member = member != members_outside.end() && *member < end;
            const std::string_view line = text::trim_white_space(text.substr(at, end - at));
            if (!line.empty() && !holds_a_member && (!labels_only || in_a_header_label_form(line))) {
                lines.emplace_back(at, end);
            }
            at = end + 1;
        }
    };
    take_lines(0, extents.front().begin, true);
    for (size_t i = 1; i < extents.size(); ++i) take_lines(extents[i - 1].end, extents[i].begin, false);
    return lines;
}

// An .ips copied out of an HTML mail, a rich-text note or a web chat keeps its indentation as
// no-break spaces, which no JSON reader takes for blanks: each no-break space that indents a
// line reads as the two spaces of its length. Answers whether one did.
bool blank_no_break_indentation(std::string& text) {
    constexpr std::string_view kNoBreakSpace = "\u00A0";
    if (text.find(kNoBreakSpace) == std::string::npos) return false;
    bool any = false;
    for (size_t at = 0; at < text.size();) {
        for (;; ++at) {
            if (at + 1 < text.size() && text.compare(at, 2, kNoBreakSpace) == 0) {
                text[at] = text[at + 1] = ' ';
                any = true;
                ++at;
            } else if (at == text.size() || (text[at] != ' ' && text[at] != '\t')) {
                break;
            }
        }
        at = std::min(text.find('\n', at), text.size()) + 1;
    }
    return any;
}

// A JSON object of the text that opens at its line's first glyph: [begin, end), `end` the
// text's end where it breaks off.
struct JsonValue {
    size_t begin = 0;
    size_t end = 0;
    bool closed = true;
};

bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t after_blanks(std::string_view text, size_t at) {
    while (at < text.size() && is_line_blank(text[at])) ++at;
    return at;
}

// The objects that open a line of the text, in order, up to the first that breaks off (kept,
// unclosed).
std::vector<JsonValue> objects_on_lines(std::string_view text) {
    std::vector<JsonValue> values;
    for (size_t at = 0; at < text.size();) {
        const size_t content = after_blanks(text, at);
        if (content >= text.size()) break;
        const size_t first = after_blanks(text, content + 1);
        if (text[content] == '{' && first < text.size() && (text[first] == '}' || text::quote_at(text, first))) {
            const json::ContainerWalk walk = json::skim_container(text, content);
            if (walk.end == json::ContainerWalk::End::closed) {
                values.push_back({content, walk.at, true});
                at = walk.at;
                continue;
            }
            if (walk.end == json::ContainerWalk::End::broken) values.push_back({content, text.size(), false});
            break;
        }
        const size_t line_end = text.find('\n', content);
        if (line_end == std::string_view::npos) break;
        at = line_end + 1;
    }
    return values;
}

// Whether the object writes a bug type in a report's digits at its top: a report's header, whose
// body may be lost below it, and it is then a cut report's.
bool writes_a_reports_bug_type(std::string_view text, const JsonValue& object) {
    bool found = false;
    json::walk_container(text, object.begin, 0, [&](const json::ContainerString& string) {
        if (string.depth != 1 || !key_matches_any(string.key, kBugTypeAliases) || string.escaped) return true;
        const std::string_view digits = string.quoted.substr(1, string.quoted.size() - 2);
        found = !digits.empty() && digits.size() <= 4 && std::ranges::all_of(digits, [](char c) {
            return c >= '0' && c <= '9';
        });
        return !found;
    });
    return found;
}

bool opens_a_panic_text(IdentityForm form) {
    return form == IdentityForm::cpu || form == IdentityForm::message || form == IdentityForm::checkin_service ||
           form == IdentityForm::service_line || form == IdentityForm::sensors;
}

// The JSON objects of a text that are no report's: a report's object holds its panic text, or is
// the header of one that follows it (its body, or a body that broke off before it is seen);
// an object that does neither (a shop tool's line of the phone's values as it read them, its
// own job id) is the document's, wherever it stands beside a report. An object that writes a
// report's bug type stays a report's header, its body lost. None where no panic text stands in
// the text at all.
std::vector<JsonValue> objects_of_the_document(std::string_view text, const std::vector<IdentityReading>& readings) {
    std::vector<size_t> panic_at;  // where each reading that belongs to a panic text stands
    for (const IdentityReading& reading : readings) {
        if (opens_a_panic_text(reading.form)) panic_at.push_back(reading.begin);
    }
    if (panic_at.empty()) return {};
    const auto panic_between = [&](size_t from, size_t to) {
        const auto first = std::ranges::lower_bound(panic_at, from);
        return first != panic_at.end() && *first < to;
    };
    const std::vector<JsonValue> values = objects_on_lines(text);
    std::vector<JsonValue> document;
    for (size_t i = 0; i < values.size(); ++i) {
        const JsonValue& value = values[i];
        if (!value.closed || panic_between(value.begin, value.end) || writes_a_reports_bug_type(text, value)) continue;
        const size_t next = after_blanks(text, value.end);
        const size_t next_value = i + 1 < values.size() ? values[i + 1].begin : text.size();
        // A header: its body right below it, holding its panic text or broken off, or its
        // body's lines written without braces down to its panic text.
        const bool header = next < text.size() &&
                            (next == next_value ? !values[i + 1].closed ||
                                                      panic_between(values[i + 1].begin, values[i + 1].end)
                                                : panic_between(next, next_value));
        if (!header) document.push_back(value);
    }
    return document;
}

// The JSON objects the extents found as values of their own, from `at` on, that close before
// `until`: [begin, end) each, in order. Only the extents are asked; no value is read again.
std::vector<JsonValue> closed_objects_among(std::string_view text, const std::vector<ReportExtent>& extents, size_t at,
                                            size_t until) {
    std::vector<JsonValue> objects;
    for (const ReportExtent& extent : extents) {
        if (extent.begin < at || extent.end > until || extent.end <= extent.begin) continue;
        const size_t begin = after_blanks(text, extent.begin);
        // One that breaks off is a cut report's, its panic text lost with the rest.
        if (begin >= extent.end || text[begin] != '{' || text[extent.end - 1] != '}') continue;
        objects.push_back({begin, extent.end, true});
    }
    return objects;
}

// The same for the objects above a report's panic text: each object that closes before the panic
// text's first reading is no body; the last of them is the header of what follows it (a body, or
// a body's lines down to its panic text), and every one above it that writes no report's bug type
// is the document's (a shop tool's line of the phone's values above the file).
std::vector<JsonValue> objects_above_the_report(std::string_view text, const std::vector<IdentityReading>& readings,
                                                const std::vector<ReportExtent>& extents) {
    const auto panic = std::ranges::find_if(readings, [](const IdentityReading& r) { return opens_a_panic_text(r.form); });
    if (panic == readings.end()) return {};
    std::vector<JsonValue> above = closed_objects_among(text, extents, 0, panic->begin);
    if (!above.empty()) above.pop_back();
    std::erase_if(above, [&](const JsonValue& object) { return writes_a_reports_bug_type(text, object); });
    return above;
}

// The same below a report's last panic reading: each JSON value the extents found there that
// closes, holds no panic text (none stands below that reading) and writes no report's bug type is
// the document's (a shop tool's line under the file, its model under a key the count does not
// compare).
std::vector<JsonValue> objects_below_the_report(std::string_view text, const std::vector<IdentityReading>& readings,
                                                const std::vector<ReportExtent>& extents) {
    const auto panic = std::ranges::find_if(readings.rbegin(), readings.rend(),
                                            [](const IdentityReading& r) { return opens_a_panic_text(r.form); });
    if (panic == readings.rend()) return {};
    std::vector<JsonValue> below = closed_objects_among(text, extents, panic->begin + 1, text.size());
    std::erase_if(below, [&](const JsonValue& object) { return writes_a_reports_bug_type(text, object); });
    return below;
}

// The extents without the document's objects; a piece left of blanks alone is none.
std::vector<ReportExtent> without_objects(std::string_view text, const std::vector<ReportExtent>& extents,
                                          const std::vector<JsonValue>& objects) {
    std::vector<ReportExtent> pieces;
    auto object = objects.begin();
    for (const ReportExtent& extent : extents) {
        size_t from = extent.begin;
        while (object != objects.end() && object->end <= from) ++object;
        for (auto cut = object; cut != objects.end() && cut->begin < extent.end; ++cut) {
            if (cut->begin > from) pieces.push_back({from, cut->begin});
            from = std::max(from, cut->end);
        }
        if (from < extent.end) pieces.push_back({from, extent.end});
    }
    std::erase_if(pieces, [&](const ReportExtent& piece) {
        return after_blanks(text, piece.begin) >= piece.end;
    });
    return pieces;
}

bool only_blanks(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Where the one report of a text stands: from where the first of its extents starts to where
// the last ends. None when only blanks (and a byte-order mark) stand outside it.
std::optional<ReportExtent> extent_of_the_report(std::string_view text, const std::vector<ReportExtent>& extents) {
    if (extents.empty()) return std::nullopt;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const ReportExtent extent{.begin = extents.front().begin, .end = extents.back().end};
    std::string_view above = text.substr(0, extent.begin);
    if (above.starts_with(kByteOrderMark)) above.remove_prefix(kByteOrderMark.size());
    if (only_blanks(above) && only_blanks(text.substr(extent.end))) return std::nullopt;
    return extent;
}

}  // namespace

Result<ReportCount> count_reports(std::string_view text) {
    // The text is copied only where the copy differs from it: a text of 2 MiB is mostly read
    // as it stands.
    std::optional<std::string> copy = report_in_document(text);
    bool changed = copy.has_value();
    if ((copy ? std::string_view(*copy) : text).find("\uFFFD") != std::string_view::npos) {
        if (!copy) copy.emplace(text);
        changed = blank_lost_characters(*copy) || changed;
    }
    if ((copy ? std::string_view(*copy) : text).find("\u00A0") != std::string_view::npos) {
        if (!copy) copy.emplace(text);
        changed = blank_no_break_indentation(*copy) || changed;
    }
    const std::string_view read = copy ? std::string_view(*copy) : text;
    std::vector<IdentityReading> readings = VKR_TRY(read_identity(read));
    std::vector<ReportExtent> extents = report_extents(read, readings);
    const std::vector<size_t> members_outside = keep_readings_of_reports(read, readings, extents);
    std::optional<Judgement> judgement(std::in_place, readings);
    // What a JSON object beside a report says is the document's where the object is no report's.
    // Every object is asked only of a text that reads as several; of one report, only those above
    // it, which a reader would otherwise take for its header.
    const bool several = judgement->several();
    std::vector<JsonValue> objects =
        several ? objects_of_the_document(read, readings) : objects_above_the_report(read, readings, extents);
    if (!several) std::ranges::move(objects_below_the_report(read, readings, extents), std::back_inserter(objects));
    if (several && objects.empty()) return ReportCount{.several = true};
    if (!objects.empty()) {
        auto object = objects.begin();
        std::erase_if(readings, [&](const IdentityReading& reading) {
            while (object != objects.end() && object->end <= reading.begin) ++object;
            return object != objects.end() && reading.begin >= object->begin;
        });
        extents = without_objects(read, extents, objects);
        judgement.emplace(readings);
        if (judgement->several()) return ReportCount{.several = true};
    }
    std::optional<ReportExtent> extent = extent_of_the_report(read, extents);
    if (extents.empty() &&
        std::ranges::none_of(readings, [&](const IdentityReading& r) { return stands_as_a_member(read, r); })) {
        // Lines a person typed (a model, a build under a report's label) and no report: every
        // line is the document's, and names no phone.
        extent = ReportExtent{.begin = read.size(), .end = read.size()};
    } else if (!extents.empty()) {
        const auto lines = document_lines_read_as_the_reports(read, extents, members_outside);
        if (!lines.empty() && !copy) copy.emplace(text);
        for (const auto& [begin, end] : lines) {
            for (size_t at = begin; at < end; ++at) {
                if ((*copy)[at] != '\r') (*copy)[at] = ' ';
            }
            changed = true;
        }
    }
    if (!objects.empty()) {
        // Blanked where they stand, so that no reader takes one for the report's header.
        if (!copy) copy.emplace(text);
        for (const JsonValue& object : objects) {
            for (size_t at = object.begin; at < object.end; ++at) {
                if ((*copy)[at] != '\n') (*copy)[at] = ' ';
            }
        }
        changed = true;
    }
    if (!judgement->stretches().empty()) {
        if (!copy) copy.emplace(text);
        changed = blank_copies_seen_again(*copy, readings, *judgement) || changed;
    }
    ReportCount count;
    if (changed) count.one_copy = std::move(copy);
    count.extent = extent;
    return count;
}

ReportCount count_reports(std::string_view text, const ReaderServices& services) {
    Result<ReportCount> count = count_reports(text);
    if (count) return std::move(*count);
    services.keep_fault(std::move(count).error());
    return {};
}

Result<bool> text_holds_several_reports(std::string_view text) { return VKR_TRY(count_reports(text)).several; }

}  // namespace vkr::dorer
