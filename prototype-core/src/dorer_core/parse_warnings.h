#pragma once
// The notes the parser leaves for the technician when it could not read part of a report.
// The texts reach the page unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace vkr::dorer {

inline constexpr std::string_view kWarnObjectTwoUnreadable =
    "Object 2 (nội dung report Dorer) không parse được -- chỉ khôi phục được metadata ở "
    "object 1. Không thể chẩn đoán từ file này.";
inline constexpr std::string_view kWarnUnrecognisedFormat =
    "Không nhận diện được định dạng file. Không phải JSON hợp lệ và không tìm thấy các "
    "trường panic log dạng text cũ.";
inline constexpr std::string_view kWarnNoDorerString = "Không tìm thấy panic string trong file.";
inline constexpr std::string_view kWarnNoDorerStringLine =
    "File không có dòng \"Dorer String:\" -- đọc nội dung panic bắt đầu từ dòng \"dorer(\".";
inline constexpr std::string_view kWarnNoModel = "Không xác định được model/identifier máy từ file.";
inline constexpr std::string_view kWarnNoIos = "Không xác định được phiên bản iOS từ file.";
// Beside the parser's notes: the text holds more than one report (two panics or two
// incidents), and none of them was read, since none can be told from the others.
inline constexpr std::string_view kWarnReportsNotMerged = "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED";

// "File chứa N JSON object, chỉ dùng 2 object đầu tiên."
std::string many_json_values_warning(size_t value_count);

}  // namespace vkr::dorer
