#pragma once
// A check that the tests of every module declaring an enumeration share: each variant
// written as text and as a value reads back as itself.
#include <cstddef>

#include <gtest/gtest.h>

#include "json/record.h"

namespace vkr::json {

template <class E>
void expect_every_variant_round_trips() {
    for (std::size_t i = 0; i < enum_table<E>.names.size(); ++i) {
        const E variant = static_cast<E>(i);
        const Result<E> from_text = from_json_text<E>(to_json_text(variant));
        const Result<E> from_value = from_json_value<E>(to_json_value(variant));
        ASSERT_TRUE(from_text && from_value) << enum_table<E>.name << " " << i;
        EXPECT_EQ(*from_text, variant);
        EXPECT_EQ(*from_value, variant);
    }
}

}  // namespace vkr::json
