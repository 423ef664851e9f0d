// Writes the feedback catalog as the program and the page read it: the source catalog with
// `source_sha256` added last to every record (see repair_feedback/catalog_digest.h). The
// output is replaced only when its bytes change, so an unchanged catalog does not
// rebuild what embeds it.
//
//   vkr_catalog_seal SOURCE_CATALOG OUTPUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "repair_feedback/catalog_digest.h"

namespace {

// The source text with `,"source_sha256":"<digest>"` put last into each record, so that
// every byte, key order and layout of the source stays as it was: the objects that are
// elements of the array at the second level (the top object's `records`), in order.
std::optional<std::string> with_digests(std::string_view text, const std::vector<std::string>& digests) {
    std::string out;
    out.reserve(text.size() + digests.size() * 84);
    std::vector<char> open;  // the containers around the cursor
    std::size_t next = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c);
        } else if (c == '}' || c == ']') {
            if (open.empty()) return std::nullopt;
            open.pop_back();
            if (c == '}' && open.size() == 2 && open.back() == '[' && open.front() == '{') {
                if (next >= digests.size()) return std::nullopt;
                // Right after the record's last value, before the blanks that close it.
                const std::size_t end = out.find_last_not_of(" \t\r\n") + 1;
                out.insert(end, ",\"source_sha256\":\"" + digests[next++] + "\"");
            }
        }
        out += c;
    }
    if (in_string || !open.empty() || next != digests.size()) return std::nullopt;
    return out;
}

bool read_file(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vkr_catalog_seal SOURCE_CATALOG OUTPUT\n");
        return 2;
    }
    std::string source;
    if (!read_file(argv[1], source)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    vkr::Result<vkr::json::Value> catalog = vkr::json::json_value_from_str(source);
    if (!catalog || !catalog->is_object()) {
        std::fprintf(stderr, "%s is not a JSON object: %s\n", argv[1], catalog ? "" : catalog.error().code.c_str());
        return 1;
    }
    vkr::json::Value* records = catalog->get("records");
    if (!records || !records->is_array()) {
        std::fprintf(stderr, "%s has no records array\n", argv[1]);
        return 1;
    }
    std::vector<std::string> digests;
    for (const vkr::json::Value& record : records->as_array()) {
        if (!record.is_object()) {
            std::fprintf(stderr, "%s holds a record that is not an object\n", argv[1]);
            return 1;
        }
        if (record.get("source_sha256")) {
            std::fprintf(stderr, "%s already carries source digests\n", argv[1]);
            return 1;
        }
        digests.push_back(vkr::repair_feedback::catalog_record_source_sha256(record));
    }
    const std::optional<std::string> sealed = with_digests(source, digests);
    if (!sealed) {
        std::fprintf(stderr, "%s: the records could not be located in the text\n", argv[1]);
        return 1;
    }

    const std::filesystem::path output = argv[2];
    std::string previous;
    if (read_file(output, previous) && previous == *sealed) return 0;
    const std::filesystem::path partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << *sealed;
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", partial.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::fprintf(stderr, "cannot replace %s: %s\n", output.c_str(), error.message().c_str());
        std::filesystem::remove(partial, error);
        return 1;
    }
    return 0;
}
