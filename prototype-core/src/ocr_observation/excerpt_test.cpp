#include "ocr_observation/excerpt.h"

#include <string>

#include <gtest/gtest.h>

#include "recognition_db/pack_in_force.h"

namespace vkr::ocr {
namespace {

const recognition_db::RecognitionPack* compiled_in_pack() {
    static const auto pack = recognition_db::active_recognition_pack(recognition_db::PackSource::compiled_in_only());
    return pack ? pack->get() : nullptr;
}

ExcerptSelection select(std::string_view text, bool with_pack = true) {
    return select_dorer_excerpt(text::Subject::from(text).value(), with_pack ? compiled_in_pack() : nullptr).value();
}

std::string excerpt_of(std::string_view text, const ExcerptSelection& selection) {
    if (!selection.span) return "<none>";
    return std::string(text.substr(selection.span->begin, selection.span->size()));
}

TEST(DorerExcerpt, SelectsThePreambleBetweenHeaderAndFirstSection) {
    ASSERT_NE(compiled_in_pack(), nullptr);
    struct Case {
        std::string_view text;
        std::string_view excerpt;
        bool has_preamble;
        std::string_view selection;
        std::size_t preamble_end;
    };
    const Case cases[] = {
        {"head\npanic(cpu 0 caller 0x1): SMC PANIC\nBacktrace: x", "panic(cpu 0 caller 0x1): SMC PANIC\n", true,
         kSinglePreamble, 40},
        {"dorer(cpu 0 caller 0x1): x", "dorer(cpu 0 caller 0x1): x", true, kSinglePreamble, 26},
        // A word "backtrace" inside the message itself still ends the region.
        {"panic(cpu 1 caller 0x2): bad backtrace here", "panic(cpu 1 caller 0x2): bad ", true, kSinglePreamble, 29},
        // A second header before any section: only the first preamble is taken.
        {"panic(cpu 0 caller 0x1): a\nPANIC ( CPU 1 caller 0x2): b", "panic(cpu 0 caller 0x1): a\n", true,
         kFirstWholePreambleOnly, 55},
        // The squashed form OCR makes when it loses the blanks is seen but is not a whole header.
        {"panic(cpu0caller0xfffffff0): x", "panic(cpu0caller0xfffffff0): x", false, kSinglePreamble, 30},
        // A text starting with a marker has an empty region: nothing can be found in it.
        {"DEBUGGER MESSAGE: panic(cpu 0 caller 0x1)", "<none>", false, kSinglePreamble, 0},
        // A digit glued to cpu without the squashed caller shape is no header at all.
        {"panic(cpu0 x)", "<none>", false, kSinglePreamble, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ExcerptSelection selection = select(c.text);
        EXPECT_EQ(excerpt_of(c.text, selection), c.excerpt);
        EXPECT_EQ(selection.has_preamble, c.has_preamble);
        EXPECT_EQ(selection.preamble_selection, c.selection);
        EXPECT_EQ(selection.preamble_end, c.preamble_end);
    }
}

TEST(DorerExcerpt, HeaderlessRegionUsesReviewedSignaturesOnlyWithEnoughTokens) {
    const std::string_view text = "\"product\":\"iPhone12,1\" caller 0x1 Kernel data abort at pc\nlast started kext x";
    const ExcerptSelection with_pack = select(text);
    EXPECT_EQ(excerpt_of(text, with_pack), "Kernel data abort at pc\n");
    EXPECT_FALSE(with_pack.has_preamble);
    // Without a pack the signature path is skipped, and nothing else gives an excerpt.
    EXPECT_FALSE(select(text, false).span.has_value());
    // One token is not enough.
    EXPECT_FALSE(select("Kernel data abort at 0x1").span.has_value());
}

TEST(DorerExcerpt, QuotedDorerStringValueIsTheLastResort) {
    struct Case {
        std::string text;
        std::string excerpt;
    };
    const std::string long_value(513, 'a');
    const Case cases[] = {
        {R"({"panicString" : "SMC PANIC - x"})", "SMC PANIC - x"},
        {R"({'dorerString':'value'})", "value"},
        {"\"panicString\":\"" + std::string(512, 'a') + "\"", std::string(512, 'a')},
        {"\"panicString\":\"" + long_value + "\"", "<none>"},
        {"\"panicString\":\"broken\nline\"", "<none>"},
        // A quote, escaped or not, ends the value.
        {R"("panicString":"before\"after")", "before\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ExcerptSelection selection = select(c.text);
        EXPECT_EQ(excerpt_of(c.text, selection), c.excerpt);
        EXPECT_FALSE(selection.has_preamble);
        EXPECT_EQ(selection.preamble_selection, kSinglePreamble);
    }
}

}  // namespace
}  // namespace vkr::ocr
