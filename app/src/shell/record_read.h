#pragma once
// Reading the application's records out of JSON values (page data, stored rows, manifests).
//
// Each record is declared once, as a field table beside its struct; its readers and
// writers all come from that table. A reader takes a value in either of two forms - an
// object keyed by field name (unknown keys refused) or a positional array in field order.
// A writer builds a new value whose keys come out in byte order.
//
// The readers check only shape and integer ranges. What the values mean (identifier
// shapes, names, limits, digests) is checked by the owning subsystem after the read. Every
// read fails under one code, "RECORD_READ"; the description of the first problem rides
// along as the detail for logs, and each caller answers its own code in its place.
#include "base/error.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::shell {

template <json::JsonRecord R>
Result<R> read_record(const json::Value& value) {
    auto record = json::from_json_value<R>(value);
    if (!record) return fail("RECORD_READ", std::move(record.error().code));
    return record;
}

}  // namespace vkr::shell
