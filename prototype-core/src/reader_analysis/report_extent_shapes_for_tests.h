#pragma once
// Texts as a shop receives a report with something around it, for the tables that check on
// every road (paste, file, photo, the owner's check, the input line) that a report is read
// from where it stands to where it ends, and nothing around it is its phone's: each form of a
// report (its file, its file on one line, its file pretty-printed, its body alone, its panic
// text alone, a text report) under each thing that stands above one (a note, a heading, a
// fence, a wiki's code block, a chat's sender line, a quoted message) with each line a person
// types below one (the phone's model, iOS version or build, as a shop writes them, another
// incident, an identifier alone). The same around two phones' reports is two reports.
#include <algorithm>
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

// A line a person typed beside a report, with a value other than the report's: its build, its iOS
// version or its model, with the blank a keyboard or a chat app leaves after the colon (a space,
// a no-break space, a tab) or words after the value.
inline std::vector<std::string> typed_other_values() {
    std::vector<std::string> lines;
    for (const std::string_view blank : {" ", "\u00A0", "\t"}) {
        lines.push_back("Build:" + std::string(blank) + "20H350\n");
        lines.push_back("Model:" + std::string(blank) + "iPhone14,8\n");
    }
    lines.push_back("Build: 20H350 (sau update)\n");
    lines.push_back("Model: iPhone14,8 máy khách nói\n");
    lines.push_back("iOS 16.7.10 (20H350)\n");
    lines.push_back("Phiên bản iOS 16.7.10 sau update\n");
    return lines;
}

// Lines with a bracket a chat or a mail writes below a message.
inline std::vector<std::string> later_bracket_lines() {
    return {"[16:55] ok\n", "Anh Tuấn, [21.10.2025 16:55]\nok em\n", "[Hình ảnh]\n",
            "Ảnh máy: [IMG_2041.jpg](https://drive.google.com/file/d/1x)\n"};
}

// The report's first panic line, quoted in a reply.
inline std::string quoted_panic_line(const std::string& report) {
    const size_t at = report.find("panic(cpu");
    const size_t end = std::min({report.find('\n', at), report.find("\\n", at), report.size()});
    return "> " + report.substr(at, end - at) + "\n";
}

// Each report form (its file, a text report, its panic text alone) with each typed line of
// another value where it stands: below the report with a chat's bracket after it, between two
// copies of the report, between the report and a quoted line of it, above the report.
inline std::vector<Shape> typed_line_crossings() {
    const std::vector<Form> all = forms();
    std::vector<Shape> list;
    for (const Form& form : all) {
        if (form.name != "its file" && form.name != "a text report" && form.name != "its panic text alone") continue;
        for (const std::string& typed : typed_other_values()) {
            const std::string where = form.name + ", typed " + typed;
            for (const std::string& bracket : later_bracket_lines()) {
                list.push_back({where + " below, then " + bracket, form.report + typed + bracket, form.report});
            }
            list.push_back({where + " between two copies", form.report + "\nmáy đã update\n" + typed + form.report,
                            form.report});
            list.push_back({where + " between it and a quoted line of it",
                            form.report + typed + "\n" + quoted_panic_line(form.report), form.report});
            list.push_back({where + " above it", typed + form.report, form.report});
        }
    }
    return list;
}

// Each indentation of a line's start written with `unit` for every two spaces, as an HTML mail
// or a web chat keeps a report's indentation; `once`: the first indented line only.
inline std::string indented_with(const std::string& report, std::string_view unit, bool once) {
    std::string out;
    bool done = false;
    for (size_t at = 0; at < report.size();) {
        const size_t end = std::min(report.find('\n', at), report.size());
        size_t spaces = 0;
        while (at + spaces < end && report[at + spaces] == ' ') ++spaces;
        if (spaces >= 2 && !done) {
            for (size_t i = 0; i < spaces / 2; ++i) out += unit;
            at += spaces / 2 * 2;
            done = once;
        }
        out += report.substr(at, end + 1 - at);
        at = end + 1;
    }
    return out;
}

// Each line of `text` under a mail's quote mark.
inline std::string quoted_in_a_mail(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        out += "> " + text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

// A report as it reaches a shop in other dresses: its indentation of no-break spaces, quoted
// whole in a mail reply with the customer's typed version below it; and, as controls, a typed
// value equal to the report's with a bracket below, and a line typed after every copy.
inline std::vector<Shape> dressed_reports() {
    const std::string file = shapes::ips(shapes::report_a());
    const std::string text_report = shapes::iphone7_text_report();
    return {
        {"its file indented with no-break spaces", indented_with(file, "\u00A0\u00A0", false), file},
        {"its file indented with a no-break space and a space", indented_with(file, "\u00A0 ", false), file},
        {"its file, one no-break space before the body's first member", indented_with(file, "\u00A0", true), file},
        {"its file quoted in a mail reply, the customer's version quoted below",
         "Chào anh,\n\nEm gửi lại log:\n\n" + quoted_in_a_mail(file + "\niOS 17.4\n"), file},
        {"its file, its own build typed below, a bracket after it", file + "Build: 22G100\n[16:55] ok\n", file},
        {"a text report, its own build typed below, a bracket after it", text_report + "Build: 18H17\n[16:55] ok\n",
         text_report},
        {"its file twice, a build typed after each copy", file + "Build: 20H350\n" + file + "Build: 20H350\n", file},
    };
}

}  // namespace vkr::dorer::extent_shapes
