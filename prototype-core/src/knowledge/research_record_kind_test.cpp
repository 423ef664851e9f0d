/*
 * Checks that a research record kind written as its name reads back as the same kind.
 */
#include "knowledge/research_record_kind.h"

#include <gtest/gtest.h>

#include "json/enum_checks_for_tests.h"

namespace vkr::knowledge_loader {
namespace {

TEST(ResearchRecordKind, EveryVariantWrittenReadsBack) {
    json::expect_every_variant_round_trips<ResearchRecordKind>();
}

}  // namespace
}  // namespace vkr::knowledge_loader
