// The backup records: kinds of each field, the key order of written objects, and what a
// failed read says.
#include <gtest/gtest.h>

#include "data_backup/records.h"
#include "json/writer.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::parse;

TEST(BackupRecords, EntriesRefuseTextBooleansAndWriteSortedKeys) {
    // Only `sqlite` has the wrong kind here: text that spells a boolean is not converted to one.
    EXPECT_FALSE(deserialize_backup_entry_value(parse(R"({"path":"a","sha256":"d","bytes":1,"sqlite":"true"})")));
    // The file entry comes in as an array, read by position as path, sha256, bytes, sqlite, and
    // goes out below as an object. Its size, 18446744073709551615, is the largest u64, so passing
    // it through a signed or floating number would change it.
    auto manifest = deserialize_backup_manifest_value(
        parse(R"({"format":"f","schema":1,"application_version":"v","created_at":"t",)"
              R"("files":[["b.sqlite","d",18446744073709551615,true]],"excluded":["x"]})"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(json::compact_json_text(backup_manifest_to_value(*manifest)),
              R"({"application_version":"v","created_at":"t","excluded":["x"],"files":[{"bytes":18446744073709551615,)"
              R"("path":"b.sqlite","sha256":"d","sqlite":true}],"format":"f","schema":1})");
}

TEST(RecordReadErrors, CarryOneCodeAndDescribeTheFirstProblem) {
    // Objects are faulted by key, arrays by length: three elements are too few for the four
    // fields, and a fifth is too many even when it is null.
    const struct {
        const char* label;
        std::string text;
        const char* description;
    } cases[] = {
        {"missing key", R"({"path":"a","sha256":"d","sqlite":true})", "missing field `bytes`"},
        {"unknown key", R"({"path":"a","sha256":"d","bytes":1,"sqlite":true,"size":1})",
         "unknown field `size`, expected one of `path`, `sha256`, `bytes`, `sqlite`"},
        {"negative size", R"(["a","d",-1,true])", "invalid value: integer `-1`, expected u64"},
        {"short array", R"(["a","d",1])", "invalid length 3, expected struct Entry with 4 elements"},
        {"long array", R"(["a","d",1,true,null])", "invalid length 5, expected fewer elements in array"},
        {"not a record", "null", "invalid type: null, expected struct Entry"},
    };
    for (const auto& c : cases) {
        auto entry = deserialize_backup_entry_value(parse(c.text));
        // An assert, not an expect: the lines below read error(), which needs a failed result.
        ASSERT_FALSE(entry) << c.label;
        EXPECT_EQ(entry.error().code, "RECORD_READ") << c.label;
        EXPECT_EQ(entry.error().detail, c.description) << c.label;
    }
}

}  // namespace
}  // namespace vkr
