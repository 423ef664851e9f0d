/*
 * Builds the JSON guidance objects that tell a technician what to record and compare before
 * opening a device. The public functions supply an id and a Vietnamese and an English text, and
 * first_safe_check wraps them in one common shape. Some texts are fixed, while others vary with
 * the source wording, the SMC reading or the presence of an OUTBOX line. Nothing here looks at a
 * report: the caller has already decided which check applies. The functions share no state, so
 * they can be called in any order.
 */
#include "repair_triage/first_safe_check.h"

#include <charconv>
#include <utility>

#include "text/utf8.h"

namespace vkr::repair_triage {
namespace {

// Adds no separator, so each piece must bring its own blank at the seam. The sizes are summed
// first so that the buffer is reserved once; c stays empty when only two pieces are given.
std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
}

}  // namespace

// Both texts are plain strings, so swapping them compiles and silently puts each under the wrong
// language; Vietnamese comes first here although en is inserted first. The id is copied, so its
// view need only last for the call.
json::Value first_safe_check(std::string_view id, std::string vi, std::string en) {
    json::Object title;
    title.insert("en", std::move(en));
    title.insert("vi", std::move(vi));
    // Members go in by alphabetical key, the same order as in the compact JSON text that the test
    // compares, so a new or renamed member changes that text too.
    json::Object check;
    check.insert("id", std::string(id));
    check.insert("level", "L1");
    check.insert("not_a_component_test", true);
    check.insert("planner", "EXISTING_FAST_DIAGNOSIS");
    check.insert("title", json::Value(std::move(title)));
    return json::Value(std::move(check));
}

json::Value symptom_history_check() {
    return first_safe_check("SYMPTOM_HISTORY",
                            "Chưa đủ bằng chứng xác định nguyên nhân Dorer. Kiểm tra model, log gốc và lịch sử máy "
                            "trước khi khoanh vùng linh kiện.",
                            "Record repair, impact, liquid and restart history; no disassembly.");
}

json::Value watchdog_prs0_check(SourceWording wording) {
    // Shared by the English text of both wordings. It opens with a blank because the sentence
    // before it ends right at its full stop.
    constexpr std::string_view kEnTail =
        " Compare Prs0, confirm the model and obtain the same-incident IPS if available before hardware "
        "isolation; no disassembly.";
    if (wording == SourceWording::Ocr) {
        return first_safe_check(
            "VERIFY_WATCHDOG_PRS0",
            "OCR gợi ý Watchdog/thermalmonitord và Prs0. Cần kiểm tra lại trên ảnh rõ hoặc IPS gốc và xác nhận model. "
            "Chưa xác định linh kiện hỏng.",
            joined("OCR suggests Watchdog/thermalmonitord and missing sensor Prs0; verify against the original image "
                   "or log. No component determined.",
                   kEnTail));
    }
    return first_safe_check(
        "VERIFY_WATCHDOG_PRS0",
        "Log ghi nhận Watchdog/thermalmonitord và Prs0; dữ kiện trích xuất chưa được xác minh độc lập. Cần xác nhận "
        "model và lịch sử khởi động lại. Chưa xác định nguyên nhân phần cứng.",
        joined("Log text records Watchdog/thermalmonitord and missing sensor Prs0; extracted observations, not "
               "independently verified. No component determined.",
               kEnTail));
}

// Only the opening of the Vietnamese text depends on the wording; the English text is the same for
// OCR and log sources. Each prefix ends in a blank, which joined relies on.
json::Value audio_power_timeout_check(SourceWording wording) {
    const std::string_view prefix = wording == SourceWording::Ocr
                                        ? "OCR gợi ý Audio Power Timeout; cần đối chiếu chuỗi lỗi trên ảnh. "
                                        : "Log ghi nhận Audio Power Timeout. ";
    return first_safe_check(
        "L1_AUDIO_POWER_TIMEOUT",
        joined(prefix,
               "Kiểm tra triệu chứng loa, micro và phát âm thanh; ghi nhận lỗi có xảy ra khi kết nối phụ kiện hoặc "
               "thay đổi trạng thái âm thanh không. So sánh các lần Dorer khác. Chưa xác nhận IC Audio hay linh "
               "kiện hỏng."),
        "Audio power-state timeout observed. Check speaker, microphone, playback symptoms, accessory timing and "
        "repeated panic logs. No defective audio IC is confirmed.");
}

// Built like the audio check: the wording picks a Vietnamese prefix, and the English text ignores
// it.
json::Value restart_timeout_check(SourceWording wording) {
    const std::string_view prefix = wording == SourceWording::Ocr
                                        ? "OCR gợi ý Restart Timeout; cần kiểm tra lại ảnh. "
                                        : "Log ghi nhận Halt/Restart Timeout. ";
    return first_safe_check(
        "L1_RESTART_TIMEOUT",
        joined(prefix,
               "Ghi nhận máy treo hay khởi động lại, tần suất và thời điểm xảy ra; kiểm tra lịch sử cập nhật iOS, "
               "kết nối sạc/phụ kiện và các Dorer lặp lại. Chưa đủ bằng chứng chỉ định linh kiện."),
        "Halt/restart timeout observed. Record restart symptoms, timing, iOS update history, accessories and "
        "repeated panic logs. No component replacement is authorized.");
}

// The first row that applies wins, so doubt about the characters hides a value that was read: with
// numeric_uncertainty set and a single value of 64, no number is shown. Moving the single-value
// test up would present a doubtful or combined value as a firm one.
std::string smc_value_sentence(const SmcValueReading& reading) {
    if (reading.numeric_uncertainty) {
        return "Sensor array có giá trị hoặc nhãn chưa rõ; cần đối chiếu ký tự trong IPS gốc.";
    }
    if (reading.composite_value) return "Có nhiều giá trị hoặc bitmask gộp; không được suy ra linh kiện từ các bit.";
    // Tests whether a value is present, not whether it is nonzero, so a recorded 0 gives 0x0 and
    // not the sentence for a missing reading.
    if (reading.single_value) {
        // A 64-bit value needs at most 16 hex digits, so the conversion cannot run out of room and
        // its error code is not examined. std::to_chars writes no terminating zero, which is why
        // the text is cut by the returned end pointer.
        char digits[17];
        const char* end = std::to_chars(digits, digits + sizeof digits, *reading.single_value, 16).ptr;
        // std::to_chars writes lower-case letters, so 0xab comes out as ab and becomes AB. The 0x
        // is added afterwards and so keeps its small x.
        std::string hex = text::ascii_upper(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        return "Giá trị sensor S ghi nhận: 0x" + hex + " (chỉ là giá trị số, không phải mã linh kiện).";
    }
    return "Chưa trích xuất rõ giá trị sensor array S.";
}

json::Value smc_evidence_review_check(const SmcValueReading& reading) {
    // Made once and set into both titles, so the English title carries this sentence in
    // Vietnamese. It has no blank at either end; the pieces around it supply them.
    const std::string sentence = smc_value_sentence(reading);
    return first_safe_check(
        "L1_SMC_EVIDENCE_REVIEW",
        joined("Log ghi nhận dấu hiệu SMC. ", sentence,
               " Đối chiếu các dòng SMC BSC failure, target/... và sensor array trong IPS gốc; xác nhận model, "
               "thời điểm khởi động lại, tiền sử sửa chữa/vào nước và so sánh những log lặp lại. Chưa xác định "
               "linh kiện hỏng; chưa tháo máy."),
        joined("SMC signature recorded. ", sentence,
               " Review original IPS SMC BSC failure, target/... and sensor arrays; confirm model, restart timing, "
               "repair/liquid history and repeated logs. No defective component identified; no disassembly."));
}

// The text states that both literals were recorded, but nothing here checks it; call this only
// when the Eiger assert and the i2cscm line were both found.
json::Value aop_eiger_i2cscm_check() {
    return first_safe_check(
        "L1_AOP_EIGER_I2CSCM",
        "Log ghi AOP Eiger assert và SCMController i2cscm. Đối chiếu chính xác các dòng Eiger.cpp, i2cscm, "
        "global-errors và Channel errors trong IPS gốc; giá trị 0 không tự chứng minh phần cứng hỏng. Xác nhận "
        "model, lịch sử sửa chữa và các log lặp lại. Chưa xác định linh kiện; chưa tháo máy.",
        "AOP Eiger assert and SCMController i2cscm literals recorded. Verify original Eiger.cpp, i2cscm, "
        "global-errors and channel-error lines; zero is not proof of a failed part. Confirm model, repair history "
        "and repeated IPS. No part is identified; no disassembly.");
}

json::Value aop_eiger_assert_check() {
    return first_safe_check(
        "L1_AOP_EIGER_ASSERT",
        "Log có AOP Eiger assert. Đối chiếu chính xác dòng Eiger.cpp và thông tin OUTBOX trong IPS gốc; kiểm tra "
        "thời điểm khởi động lại và các log tương tự. Chưa xác định linh kiện; chưa tháo máy.",
        "AOP Eiger assert literal recorded. Verify original Eiger.cpp and OUTBOX lines, restart timing and repeat "
        "logs. No part identified; no disassembly.");
}

// Speaks of the i2cscm line alone and does not mention an Eiger assert.
json::Value aop_i2cscm_literal_check() {
    return first_safe_check(
        "L1_AOP_I2CSCM_LITERAL",
        "Log AOP có dòng SCMController i2cscm. Đối chiếu tên controller, global-errors và Channel errors trực tiếp "
        "trong IPS; không tự kết luận bus I2C hay linh kiện hỏng. Ghi nhận lịch sử máy và log lặp lại; chưa tháo "
        "máy.",
        "AOP SCMController i2cscm literal observed. Review the original controller, global-errors and "
        "channel-error lines. Do not infer a defective I2C bus or component; no disassembly.");
}

// The flag changes only the Vietnamese text, which may name OUTBOX as recorded only when that line
// was found. The English text says "any OUTBOX lines", so it fits both cases, and the id stays the
// same.
json::Value aop_pearl_pulse_check(bool outbox_line_present) {
    return first_safe_check(
        "L1_AOP_PEARL_PULSE",
        outbox_line_present
            ? "Log AOP ghi !pulse pearl và OUTBOX not ready. Đối chiếu cả hai chuỗi trong IPS gốc, thời điểm phát "
              "sinh, tần suất Dorer và tiền sử sửa chữa; không suy luận lỗi camera, cáp hoặc IC từ tên token. Chưa "
              "tháo máy."
            : "Log AOP ghi !pulse pearl. Đối chiếu token với IPS gốc, ghi nhận thời điểm khởi động lại và các log "
              "lặp lại; không suy luận linh kiện hỏng từ token. Chưa tháo máy.",
        "AOP !pulse pearl literal recorded. Compare original IPS, any OUTBOX lines, restart timing and repeated "
        "logs. Do not infer a defective camera, cable or IC from this token; no disassembly.");
}

}  // namespace vkr::repair_triage
