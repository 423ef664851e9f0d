#pragma once
// Texts as a shop receives a report with something around it, for the tables that check on
// every road (paste, file, photo, the owner's check, the input line) that a report is read
// from where it stands to where it ends, and nothing around it is its phone's: each form of a
// report (its file, its file on one line, its file pretty-printed, its body alone, its panic
// text alone, a text report) under each thing that stands above one (a note, a heading, a
// fence, a wiki's code block, a chat's sender line, a quoted message) with each line a person
// types below one (the phone's model, iOS version or build, as a shop writes them, another
// incident, an identifier alone). The same around two phones' reports is two reports.
#include <string>
#include <string_view>
#include <vector>

#include "reader_analysis/report_shapes_for_tests.h"

namespace vkr::dorer::extent_shapes {

struct Form {
    std::string name;
    std::string report;      // the report alone, as its file holds it
    std::string another;     // another phone's report in the same form
};

// The report's header object written as a tool pretty-prints it.
inline std::string pretty_header(const shapes::Report& r) {
    return "{\n  \"bug_type\" : \"210\",\n  \"timestamp\" : \"" + r.header_time +
           ".00 +0700\",\n  \"os_version\" : \"iPhone OS 18.6.2 (22G100)\",\n  \"roots_installed\" : 0,\n"
           "  \"incident_id\" : \"" + r.incident + "\"\n}\n";
}

// The body of the report's file, without its header line.
inline std::string body(const shapes::Report& r) {
    const std::string file = shapes::ips(r);
    return file.substr(file.find('\n') + 1);
}

// The whole file on one line: the header, and the body with its line breaks taken out.
inline std::string one_line(const shapes::Report& r) {
    std::string line = shapes::header_line(r);
    line.pop_back();
    for (const char c : body(r)) {
        if (c != '\n') line += c;
    }
    return line + "\n";
}

// Another phone (an iPhone 14 Plus) on another day: every value its own.
inline shapes::Report another_phone() {
    shapes::Report r = shapes::report_b();
    r.sensors = "mic1";
    return r;
}
inline std::string another_phone_file(std::string file) {
    for (size_t at = file.find("iPhone13,2"); at != std::string::npos; at = file.find("iPhone13,2", at)) {
        file.replace(at, 10, "iPhone14,8");
    }
    return file;
}

// A watchdog time-out of another iPhone 7, on another day, as a text report writes it.
inline std::string another_text_report() {
    return "Incident Identifier: 2B4D6F80-1A3C-4E5F-8071-92A3B4C5D6E7\n"
           "CrashReporter Key:   7d1f3b95e2a4c6081f3e5a7c9b1d3f5e7a9c0b2d\n"
           "Hardware Model:      iPhone9,1\n"
           "Date/Time:           2021-12-14 18:02:44.91 +0700\n"
           "OS Version:          iPhone OS 14.8.1 (18H107)\n\n"
           "Panic String: panic(cpu 0 caller 0xfffffff01e2b7a40): userspace watchdog timeout: no successful checkins "
           "from com.apple.SpringBoard in 180 seconds\n"
           "service: com.apple.SpringBoard (2 induced crashes)\n"
           "Debugger message: panic\n"
           "OS version: 18H107\n";
}

inline std::vector<Form> forms() {
    const shapes::Report& a = shapes::report_a();
    const shapes::Report b = another_phone();
    return {
        {"its file", shapes::ips(a), another_phone_file(shapes::ips(b))},
        {"its file on one line", one_line(a), another_phone_file(one_line(b))},
        {"its file pretty-printed", pretty_header(a) + body(a), another_phone_file(pretty_header(b) + body(b))},
        {"its body alone", body(a), another_phone_file(body(b))},
        {"its panic text alone", shapes::panic_text(a), shapes::panic_text(b)},
        {"a text report", shapes::iphone7_text_report(), another_text_report()},
    };
}

// What stands above a report (and, for a fence, its closing line below it).
struct Wrapper {
    std::string name;
    std::string above;
    std::string after;
};

inline std::vector<Wrapper> wrappers() {
    return {
        {"nothing", "", ""},
        {"a note line", "Anh xem giúp em log này, máy tự khởi động lại liên tục:\n", ""},
        {"a heading", "### Panic log\n\n", ""},
        {"a json fence", "```json\n", "```\n"},
        {"a wiki's code block", "{code}\n", "{code}\n"},
        {"a chat's sender line with its time", "Anh Tuấn, [11/03/2024 21:52]\n", ""},
        {"a quoted message", "> máy em bị restart liên tục\n> anh xem log giúp em\n\n", ""},
    };
}

// A line a person types below a report: its phone's values as a shop writes them, each
// another's than the report's.
inline std::vector<std::string> typed_lines() {
    return {"",
            "Model: iPhone18,1\n",
            "Máy: iPhone18,1\n",
            "iOS 18.6 (22G86)\n",
            "Phiên bản: 26.0.1\n",
            "Build: 23A355\n",
            "OS Version: iPhone OS 26.0.1 (23A355)\n",
            "Hardware Model: iPhone18,1\n",
            "Incident Identifier: 51F08C6E-A27D-4B93-9E14-C6D3085AF7B2\n",
            "iPhone18,1\n"};
}

struct Shape {
    std::string name;
    std::string text;
    std::string file;  // the report alone; empty: the text holds two phones' reports
};

// Every form under every wrapper with every typed line below it, then every form twice (two
// phones) under every wrapper with a model typed below.
inline std::vector<Shape> shapes() {
    std::vector<Shape> list;
    for (const Form& form : forms()) {
        for (const Wrapper& wrapper : wrappers()) {
            for (const std::string& typed : typed_lines()) {
                list.push_back({form.name + " under " + wrapper.name + ", below it: " + typed,
                                wrapper.above + form.report + wrapper.after + typed, form.report});
            }
            list.push_back({"two phones' reports, each " + form.name + ", under " + wrapper.name,
                            wrapper.above + form.report + "\n" + form.another + wrapper.after + "Model: iPhone18,1\n", ""});
        }
    }
    // What a technician typed above a whole file (the build the phone runs since, the model and
    // iOS the customer named) is the document's too: the phone is the file's.
    const std::vector<Form> all_forms = forms();
    for (const std::string_view typed_above : {"Build: 20H350\n", "Máy: iPhone14,8\niOS 16.7.10 (20H350)\n"}) {
        for (size_t i = 0; i < 3; ++i) {  // its file, on one line, pretty-printed
            const Form& form = all_forms[i];
            list.push_back({form.name + " under typed lines: " + std::string(typed_above),
                            std::string(typed_above) + form.report, form.report});
        }
    }
    return list;
}

}  // namespace vkr::dorer::extent_shapes
