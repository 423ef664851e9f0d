// Times our JSON reader and canonical writer beside RapidJSON on one file, in one process,
// the two interleaved round by round so that both see the same machine load.
//   parse:        our json_value_from_str      | RapidJSON Document::Parse
//   parse+write:  ours, then compact_json_text | RapidJSON Parse, members sorted by key
//                                                 at every level, Writer to a StringBuffer
// Both run with glibc's mmap threshold raised (so that neither pays for fresh pages on
// every large block), and every job is run once before the timed rounds. Both read the same
// text in memory, and each timed round holds a document's whole life: the read, and the
// drop of what was read (our value; RapidJSON's Document and its allocator's chunks).
// Prints one line per job: the times of all rounds, then min and median (milliseconds).
// Usage: json_compare_driver FILE [ROUNDS] [JOB]   (JOB: run only the job of that name, or
// the jobs whose name starts with it, for a profile of one side)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

#ifdef VKR_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

volatile std::size_t g_sink = 0;  // keeps the results alive without printing them

std::size_t ours_parse(const std::string& text) {
    auto value = vkr::json::json_value_from_str(text);
    if (!value) {
        std::fprintf(stderr, "our reader refused the file: %s\n", value.error().code.c_str());
        std::exit(1);
    }
    return value->is_object() ? value->as_object().size() : 1;
}

std::size_t ours_parse_write(const std::string& text) {
    auto value = vkr::json::json_value_from_str(text);
    if (!value) std::exit(1);
    return vkr::json::compact_json_text(*value).size();
}

#ifdef VKR_HAVE_RAPIDJSON
std::size_t rapidjson_parse(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) {
        std::fprintf(stderr, "RapidJSON refused the file\n");
        std::exit(1);
    }
    return document.IsObject() ? document.MemberCount() : 1;
}

// Byte order of keys, as the canonical text has it, at every level (iteratively).
void sort_keys(rapidjson::Value& root) {
    std::vector<rapidjson::Value*> pending{&root};
    while (!pending.empty()) {
        rapidjson::Value* value = pending.back();
        pending.pop_back();
        if (value->IsObject()) {
            std::sort(value->MemberBegin(), value->MemberEnd(), [](const auto& a, const auto& b) {
                const std::size_t n = std::min(a.name.GetStringLength(), b.name.GetStringLength());
                const int order = std::memcmp(a.name.GetString(), b.name.GetString(), n);
                return order != 0 ? order < 0 : a.name.GetStringLength() < b.name.GetStringLength();
            });
            for (auto& member : value->GetObject()) pending.push_back(&member.value);
        } else if (value->IsArray()) {
            for (auto& element : value->GetArray()) pending.push_back(&element);
        }
    }
}

std::size_t rapidjson_parse_write(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) std::exit(1);
    sort_keys(document);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetSize();
}
#endif

struct Job {
    const char* name;
    std::function<std::size_t(const std::string&)> run;
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS] [JOB]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();

    std::vector<Job> jobs;
    jobs.push_back({"ours parse", ours_parse, {}});
#ifdef VKR_HAVE_RAPIDJSON
    jobs.push_back({"rapidjson parse", rapidjson_parse, {}});
#endif
    jobs.push_back({"ours parse+write", ours_parse_write, {}});
#ifdef VKR_HAVE_RAPIDJSON
    jobs.push_back({"rapidjson parse+sort+write", rapidjson_parse_write, {}});
#else
    std::fprintf(stderr, "built without RapidJSON (install rapidjson-dev and reconfigure)\n");
#endif
    if (argc > 3) {
        // A whole name picks that job alone ("ours parse" is also the start of another).
        const std::string wanted = argv[3];
        const bool whole = std::ranges::any_of(jobs, [&](const Job& job) { return job.name == wanted; });
        std::erase_if(jobs, [&](const Job& job) {
            return whole ? job.name != wanted : !std::string(job.name).starts_with(wanted);
        });
    }
    for (Job& job : jobs) g_sink = g_sink + job.run(text);
    for (int round = 0; round < rounds; ++round) {
        for (Job& job : jobs) {
            const auto start = std::chrono::steady_clock::now();
            g_sink = g_sink + job.run(text);
            const auto end = std::chrono::steady_clock::now();
            job.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    std::printf("file: %zu bytes, %d rounds\n", text.size(), rounds);
    for (Job& job : jobs) {
        std::printf("%-28s", job.name);
        for (double ms : job.ms) std::printf(" %6.2f", ms);
        std::vector<double> sorted = job.ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("   min %6.2f  median %6.2f\n", sorted.front(), sorted[sorted.size() / 2]);
    }
    return 0;
}
