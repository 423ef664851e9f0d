#include "dorer_core/wrapped_json_view.h"

#include <gtest/gtest.h>

#include <string>

namespace vkr::dorer {
namespace {

// The text `unit` repeated up to `size` bytes, then `tail`.
std::string repeated(std::string_view unit, size_t size, std::string_view tail) {
    std::string text;
    text.reserve(size + tail.size());
    while (text.size() + unit.size() <= size) text += unit;
    return text + std::string(tail);
}

// Every text a screenshot's reading may hand over is read at a few looks per byte, whatever it
// holds: a quote then a comma and a V (what OCR makes of an escaped quote at a line's start)
// asks what the word after the V is, and asked to the line's end at every quote, a one-line
// text of them cost the square of its length (minutes at 2 MiB).
TEST(EscapedReportView, LooksAtEachByteAFewTimesWhateverTheTextHolds) {
    constexpr size_t kSize = 256 * 1024;
    constexpr size_t kLooksPerByte = 4;
    const std::string escaped_key = R"("x":"{\"incident\":\"1\"}")";
    const struct {
        const char* shape;
        std::string text;
    } cases[] = {
        {"quotes, commas and Vs on one line", repeated(R"("a",Vx)", kSize, escaped_key)},
        {"a JS object copied from a console", repeated(R"(id1:1,sku:"A1",Vendor:"Apple",)", kSize, escaped_key)},
        {"quotes, commas and Vs, a line each", repeated("\"a\",\nVx", kSize, escaped_key)},
        {"a quote and a comma among long blank runs", repeated("\"" + std::string(200, ' ') + "," + std::string(200, ' ') + "V",
                                                                kSize, escaped_key)},
        {"an escaped report wrapped at the screen's width",
         repeated(R"("note":"panic(cpu 0 caller 0xfffffff0) \"incident\": \"1A2B\",)" "\n", kSize, "\"}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        EscapedViewCost cost;
        EXPECT_TRUE(escaped_report_view(c.text, &cost).has_value());
        EXPECT_LE(cost.bytes_looked_at, kLooksPerByte * c.text.size());
    }
}

}  // namespace
}  // namespace vkr::dorer
