/*
 * Builds the fixed JSON records that name parts or circuits worth looking into for three iPhone
 * models. The texts are Vietnamese/English literals, and what comes from the report is limited to
 * the audio matches, the current check, the source and the evidence passed in. The functions keep
 * no state and don't check the model, so the caller must decide beforehand that a record applies.
 * The two audio records form a chain: the subsystem target is built first and the board target is
 * a changed copy of it. The beta functions return arrays, even for a single lead, so both fit the
 * same record member.
 */
#include "repair_triage/investigation_targets.h"

#include <optional>
#include <utility>

#include "glyph_repair/glyph_repair.h"
#include "repair_triage/triage_lists.h"
#include "repair_triage/triage_values.h"

namespace vkr::repair_triage {
namespace {

using json::Object;
using json::Value;

// Both parameters have the same type, so swapped arguments compile and put each text under the
// wrong language key. The order is Vietnamese first, then English, as in the tables and calls
// below. The views are copied into strings, so the result doesn't depend on the caller's buffers.
Value bilingual(std::string_view vi, std::string_view en) {
    Object text;
    text.insert("en", std::string(en));
    text.insert("vi", std::string(vi));
    return Value(std::move(text));
}

// The access date is a literal and the link is the shared unavailable address, so entries differ
// just in the four arguments. These are all string views, so their order (id, type, document,
// rights) isn't checked by the compiler.
Value reference_source(std::string_view id, std::string_view type, std::string_view document, std::string_view rights) {
    Object source;
    source.insert("accessed", "2026-11-08");
    source.insert("document", std::string(document));
    source.insert("id", std::string(id));
    source.insert("rights", std::string(rights));
    source.insert("type", std::string(type));
    source.insert("url", std::string(kUnavailableSourceUrl));
    return Value(std::move(source));
}

// The table below fills these fields by position, so moving a field here means moving the strings
// in each row as well. The views must point at text that outlives the table, which string literals
// do.
struct BetaTarget {
    std::string_view id;
    std::string_view name_vi, name_en;
    std::string_view basis_vi, basis_en;
    std::string_view next_vi, next_en;
};

// The members every iPhone15,3 lead shares.
Value iphone15_3_target(const BetaTarget& target, unsigned priority) {
    // The id, the three text pairs and the priority vary by lead; the other members are constants.
    // Anything put here as a constant therefore appears in all three leads at once.
    Object record;
    record.insert("basis", bilingual(target.basis_vi, target.basis_en));
    record.insert("component_name", bilingual(target.name_vi, target.name_en));
    record.insert("dorer_family", "AOP");
    record.insert("evidence_origin", "RAW_IPS_PREAMBLE");
    record.insert("evidence_token", "SCMController i2cscm0");
    record.insert("id", std::string(target.id));
    // This flag and the two below are fixed to false rather than taken from the target, so a new
    // table row can't claim a proven mapping, a confirmed cause or a permitted replacement.
    record.insert("mapping_verified", false);
    record.insert("model_identifier", "iPhone15,3");
    record.insert("next_check", bilingual(target.next_vi, target.next_en));
    record.insert("physical_cause_confirmed", false);
    record.insert("priority", priority);
    record.insert("replacement_authorized", false);
    record.insert("review_status", "PENDING_TECHNICIAN_FEEDBACK");
    record.insert("status", "BETA_HYPOTHESIS_LOW_CONFIDENCE");
    return Value(std::move(record));
}

// Row order is meaningful: the priority is counted from it, so the front sensor flex gets 1, the
// power flex 2 and the board path 3. Neighbouring literals join into one string, and a comma ends
// a field. A lost comma would merge two fields, shift the later ones and leave the last one empty,
// and would still compile.
constexpr BetaTarget kIphone15_3Targets[] = {
    {"BETA_IPHONE14PROMAX_AOP_I2CSCM0_FRONT_SENSOR_FLEX",
     "Cáp cảm biến trước / đầu nối (front sensor flex)", "Front sensor flex cable / connector",
     "Giả thuyết khoanh vùng từ AOP Eiger, SCMController i2cscm0 và OUTBOX3 trên iPhone15,3. CHƯA có sơ đồ xác nhận "
     "bus này nối vào cáp; CHƯA có ca sửa được xác minh cho model này.",
     "Exploratory hypothesis for iPhone15,3 AOP Eiger, SCMController i2cscm0 and OUTBOX3. No verified board-to-flex "
     "mapping or successful repair for this model.",
     "Kiểm tra tiền sử rơi, nước hoặc thay màn/cảm biến; quan sát đầu nối, tình trạng cáp theo quy trình sửa chữa an "
     "toàn. Không thay thử chỉ vì token i2cscm0.",
     "Review impact, moisture and prior screen/sensor service; inspect connector and flex safely. Do not replace "
     "based on i2cscm0 alone."},
    {"BETA_IPHONE14PROMAX_AOP_I2CSCM0_POWER_FLEX", "Cáp nút nguồn / đầu nối (power button flex)",
     "Power button flex / connector",
     "Ứng viên phụ để kiểm tra sau khi đối chiếu lịch sử máy. Chưa có bằng chứng i2cscm0 gắn với cáp nguồn trên đúng "
     "revision iPhone 14 Pro Max.",
     "Secondary exploratory target only. The i2cscm0-to-power-flex correspondence for this board revision is "
     "unverified.",
     "Xem lịch sử thay nút nguồn hoặc tháo ráp, kiểm tra đầu nối và dấu hư hại trước; không chỉ định thay cáp.",
     "Review prior button service and inspect connector for damage; no replacement instruction."},
    {"BETA_IPHONE14PROMAX_AOP_I2CSCM0_BOARD_BUS", "Đường tín hiệu AOP/I²C trên bo mạch — chưa xác định IC",
     "AOP/I2C board signal path — IC not identified",
     "IPS ghi SCMController i2cscm0 nhưng không đủ dữ liệu để xác định đường mạch hay IC hỏng; cần board revision và "
     "sơ đồ phù hợp.",
     "IPS contains SCMController i2cscm0 but does not identify the failed net or IC. Requires exact board revision "
     "and suitable schematic.",
     "Chỉ đối chiếu sơ đồ đúng revision bởi thợ có chuyên môn sau khi loại trừ phần cáp/đầu nối; chưa có chỉ định đo "
     "nguồn, reset hay thay IC.",
     "Only board-qualified technicians should cross-reference the correct revision after checking flex/connectors; "
     "no power, reset or IC replacement instruction."},
};

}  // namespace

// The record is built even when matches is null or not a list; recognition_evidence is then an
// empty array. The model written below is a constant, so this must be called for that model alone.
Value audio_subsystem_target(const Value* matches, const Value& first_safe_check, std::string_view source) {
    json::Array evidence;
    if (const json::Array* list = as_list(matches)) {
        std::size_t position = 0;
        // The loop body never touches position, so the search itself has to move it past each hit,
        // or the loop would not end. The loop stops at the first empty result, and each hit
        // becomes one evidence entry in the order found.
        while (std::optional<Value> copy = dorer::find_owner_audio_timeout_signature(*list, position)) {
            evidence.push_back(std::move(*copy));
        }
    }
    Object target;
    // The check arrives by const reference and is copied, so the target keeps its own version when
    // the caller later replaces the check in its record.
    target.insert("first_safe_check", first_safe_check);
    target.insert("id", "AUDIO_SUBSYSTEM_INVESTIGATION");
    // The source is the one value here that tells which kind of input led to the target; the board
    // target inherits it.
    target.insert("input_source", std::string(source));
    target.insert("limitations",
                  bilingual("Chưa có mapping IC hoặc kết quả sửa chữa được xác minh. Timeout có thể liên quan phần mềm "
                            "hoặc phần cứng; không chỉ định thay linh kiện.",
                            "No verified IC mapping or repair outcome. Timeout may involve software or hardware; no "
                            "replacement recommendation."));
    target.insert("model", "iPhone10,6");
    target.insert("reason",
                  bilingual("Dorer ghi timeout chuyển trạng thái nguồn của driver Audio; chưa chứng minh lỗi phần cứng.",
                            "Dorer records an audio driver power-state timeout; hardware failure is not established."));
    target.insert("recognition_evidence", Value(std::move(evidence)));
    target.insert("repair_outcome", "UNKNOWN");
    target.insert("review_status", "NOT_REVIEWED");
    target.insert("scope", "SUBSYSTEM_NOT_IC_MAPPING");
    target.insert("status", "COMPONENT_CANDIDATE_UNVERIFIED");
    target.insert("title", bilingual("Cụm/phân hệ Audio cần điều tra", "Audio subsystem to investigate"));
    return Value(std::move(target));
}

// Starts from a full copy of the audio target and overwrites what differs. The members
// input_source, model, recognition_evidence, repair_outcome and review_status are carried over as
// they are, so a change to them in audio_subsystem_target shows up here too. The argument must
// hold an object, since its members are edited in place.
Value board_reference_target(const Value& audio_target) {
    Value target = audio_target;
    // A reference into the local copy: the inserts below change the value that is returned and
    // leave audio_target untouched, so the caller can still use it afterwards.
    Object& record = target.as_object();
    // An explicit null keeps the member present while stating that the board revision is not
    // known.
    record.insert("device_board_revision", Value());
    Object check;
    check.insert("level", "L1");
    check.insert(
        "title",
        bilingual("Xác nhận bo/revision từ hồ sơ có sẵn; đối chiếu tài liệu đúng biến thể và ghi nhận triệu chứng loa, "
                  "micro, phát âm thanh, thời điểm timeout. Trước phép đo nguồn/reset/control phải có sơ đồ phù hợp và "
                  "điều kiện đo được duyệt; chưa tháo máy hoặc cấp nguồn đo bo.",
                  "Confirm board/revision from existing records, consult the matching reference and record speaker, "
                  "microphone, playback and timeout symptoms. Power/reset/control measurements require an appropriate "
                  "schematic and approved conditions; no disassembly or powered board measurement."));
    // Replaces the check copied from the audio target, which came from the report's source, with
    // one about identifying the board.
    record.insert("first_safe_check", Value(std::move(check)));
    record.insert("id", "IPHONEX_INTEL_U4700_REFERENCE");
    record.insert("limitations",
                  bilingual("Tham chiếu tài liệu Intel; chưa xác nhận revision bo thực tế. Chưa xác minh nguyên nhân "
                            "hay kết quả sửa. Không phải chỉ định thay U4700.",
                            "Intel document reference; actual board revision unconfirmed. Cause and repair outcome "
                            "unverified. Not an instruction to replace U4700."));
    record.insert("reason",
                  bilingual("Tên driver CS42L75 trong Dorer liên hệ với Audio Codec trong tài liệu Intel; đây là liên "
                            "kết tham khảo, không chứng minh IC gây timeout.",
                            "The CS42L75 driver name corresponds to the codec in the Intel reference; this does not "
                            "prove the IC caused the timeout."));
    // Both sources get the same placeholder link from reference_source, so the id and the document
    // text are what tells them apart.
    record.insert("reference_sources",
                  json::Array{reference_source("INTEL-SCHEMATIC-REFERENCE", "THIRD_PARTY_HOSTED_SCHEMATIC",
                                               "051-02221 / 051-02247; 820-00863-09 / 820-00869-06; PDF page 40; "
                                               "9.0.0 evt-1",
                                               "PROPRIETARY_NO_DOCUMENT_REDISTRIBUTION"),
                              reference_source("INTEL-BOARDVIEW-LISTING", "VENDOR_LISTING_NOT_BOARD_FILE",
                                               "iPhone10,6 / A1901 Intel; U4700 codec; displayed update 01-12-2025",
                                               "RIGHTS_UNCONFIRMED_NO_ASSETS_COPIED")});
    record.insert("scope", "BOARD_COMPONENT_REFERENCE");
    record.insert("status", "BOARD_COMPONENT_REFERENCE_UNVERIFIED");
    record.insert("title", bilingual("U4700 — IC Audio Codec CS42L75 — Ưu tiên đối chiếu, chưa xác nhận hỏng",
                                     "U4700 — CS42L75 Audio Codec — investigate, failure unconfirmed"));
    return target;
}

// Stands on its own and isn't derived from the audio targets, although it names the same component
// and uses the same status string as board_reference_target. Changes to the wording or status in
// one don't reach the other. The evidence is taken by value and moved in, so the caller hands over
// its copy.
Value board_component_reference(Value evidence) {
    Object reference;
    reference.insert("approved_component_test", false);
    reference.insert("board_revision", "NOT_VERIFIED");
    reference.insert("component_code", "U4700");
    reference.insert("component_name", "CS42L75 Audio Codec");
    reference.insert("evidence", std::move(evidence));
    reference.insert("next_step_en",
                     "Verify the actual board revision against an authorized schematic, then check power, reset and "
                     "audio connectivity before any hardware intervention.");
    reference.insert("next_step_vi",
                     "Đối chiếu phiên bản bo thực tế với sơ đồ được phép sử dụng; kiểm tra nguồn, reset và kết nối "
                     "Audio theo đúng bo trước khi quyết định can thiệp.");
    // Constants, like approved_component_test above: whatever the evidence holds, the record can't
    // confirm a cause or permit a replacement.
    reference.insert("physical_cause_confirmed", false);
    reference.insert("replacement_authorized", false);
    reference.insert("scope_model", "iPhone10,6 / A1901");
    reference.insert("source_role", "THIRD_PARTY_INTEL_BOARD_REFERENCE_NOT_REPAIR_OUTCOME");
    reference.insert("source_url", std::string(kUnavailableSourceUrl));
    reference.insert("status", "BOARD_COMPONENT_REFERENCE_UNVERIFIED");
    reference.insert("warning_en",
                     "U4700 is an Intel-board reference only. This device's board revision and hardware fault remain "
                     "unverified.");
    reference.insert("warning_vi",
                     "Mã U4700 chỉ là tham chiếu theo tài liệu bo Intel; chưa xác minh revision của máy này và chưa xác "
                     "định IC hỏng.");
    return Value(std::move(reference));
}

// This lead is written out by hand instead of using BetaTarget, because its origin, token and
// statuses differ from the iPhone15,3 ones. It also has no priority or mapping_verified member, so
// a reader of beta leads can't rely on those being present.
Value iphone14_5_beta_targets() {
    Object record;
    record.insert("basis", bilingual("Có một trường hợp Owner báo cáo sửa thành công sau khi thay cáp loa trong. Chưa "
                                     "được xác minh độc lập.",
                                     "One Owner-reported successful repair after replacing the earpiece flex. Not "
                                     "independently verified."));
    record.insert("component_name",
                  bilingual("Cáp loa trong / cụm cảm biến phía trước", "Earpiece speaker / front sensor flex assembly"));
    record.insert("dorer_family", "AOP");
    // Matches how the caller finds this lead, by searching the recognition's literal details for
    // the token. The iPhone15,3 leads name a different origin.
    record.insert("evidence_origin", "PARSED_DORER_STRING_LITERAL_DETAILS");
    record.insert("evidence_token", "i2cscm0");
    record.insert("id", "BETA_IPHONE13_AOP_I2CSCM0_FRONT_FLEX");
    record.insert("model_identifier", "iPhone14,5");
    record.insert("next_check",
                  bilingual("Xác nhận đúng model, đối chiếu token trong IPS gốc, kiểm tra tiền sử sửa chữa và tình trạng "
                            "cụm cáp trước khi quyết định can thiệp.",
                            "Confirm model and original IPS token, review repair history and inspect the assembly "
                            "before deciding on intervention."));
    record.insert("physical_cause_confirmed", false);
    record.insert("replacement_authorized", false);
    record.insert("review_status", "PENDING_OWNER_REVIEW");
    record.insert("status", "OWNER_REPORTED_UNVERIFIED");
    // A one-element array, so a consumer can loop over the leads for either model in the same way.
    return Value(json::Array{Value(std::move(record))});
}

// Turns each table row into a record in table order. Adding a row extends the result without
// further changes here.
Value iphone15_3_beta_targets() {
    json::Array targets;
    unsigned priority = 1;
    // The post-increment hands over the current number before raising it, so three rows get 1, 2
    // and 3.
    for (const BetaTarget& target : kIphone15_3Targets) targets.push_back(iphone15_3_target(target, priority++));
    return Value(std::move(targets));
}

}  // namespace vkr::repair_triage
