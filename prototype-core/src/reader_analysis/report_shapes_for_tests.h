#pragma once
// Texts as technicians receive reports, for the tables that check on every road how many
// reports a text holds: two reports of one iPhone 12 (thermal watchdogs of its microphone
// sensor, two days apart), each as its .ips file, its bare panic text and its panic text as
// a chat shows it, and the shapes of posts, notes, quotes and screenshots around them.
#include <string>
#include <string_view>
#include <vector>

namespace vkr::dorer::shapes {

// What tells one report from another, as its file writes it.
struct Report {
    std::string incident;
    std::string header_time;  // "2025-09-02 16:41:07"
    std::string body_time;    // the same instant with its hundredths
    std::string cpu;
    std::string caller;
    std::string crashes;
    std::string sensors;
    std::string slide;
    std::string boot;
};

inline const Report& report_a() {
    static const Report report{"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36", "2025-09-02 16:41:07", "2025-09-02 16:41:07.63",
                               "2", "0xfffffff0291c7e34", "3", "mic2", "0x0000000021b94000",
                               "4E7A1C93-0B5D-4F26-8E3A-91C4D7B2F605"};
    return report;
}
// The same phone two days later: the same sensor, its own everything else.
inline const Report& report_b() {
    static const Report report{"51F08C6E-A27D-4B93-9E14-C6D3085AF7B2", "2025-09-04 09:03:55", "2025-09-04 09:03:55.18",
                               "5", "0xfffffff02a3d9b10", "1", "mic2", "0x0000000022d5c000",
                               "7B2D90E4-1C6F-4A38-95E7-03A8C4F1D62B"};
    return report;
}

// Another panic of the same phone that day, quoted: its cpu, its caller (a glyph of report A's
// read as a letter where A has a digit) and its crash count of its own.
inline const Report& report_c() {
    static const Report report{"3A6E0C94-D17B-4F25-8C3E-B9042F6D1A57", "2025-09-02 18:12:40", "2025-09-02 18:12:40.05",
                               "3", "0xfffffff0291c7e3a", "1", "mic2", "0x0000000021b90000",
                               "E5C1A8F3-2D74-4B09-A6E2-7F3C90D1B485"};
    return report;
}

inline std::string first_line(const Report& r) {
    return "panic(cpu " + r.cpu + " caller " + r.caller +
           "): userspace watchdog timeout: no successful checkins from com.apple.thermalmonitord in 180 seconds";
}

// The panic text's lines as the kernel writes them, up to its kexts.
inline std::vector<std::string> panic_lines(const Report& r) {
    return {first_line(r),
            "service: com.apple.thermalmonitord (" + r.crashes + " induced crashes)",
            "Missing sensor(s): " + r.sensors,
            "Debugger message: panic",
            "Memory ID: 0x6",
            "OS release type: User",
            "OS version: 22G100",
            "Kernel version: Darwin Kernel Version 24.6.0: Wed Jul 30 20:44:14 PDT 2025; "
            "root:xnu-11417.140.69~1/RELEASE_ARM64_T8101",
            "KernelCache UUID: 6E0F3A29B48C1D57E2A9F04B3C86D1E7",
            "Boot session UUID: " + r.boot,
            "iBoot version: iBoot-11881.140.96",
            "secure boot?: YES",
            "Paniclog version: 14",
            "Kernel slide:      " + r.slide,
            "Kernel text base:  0xfffffff028b98000",
            "Epoch Time:        sec       usec",
            "  Boot    : 0x68b6a1f2 0x0003b7c1",
            "Panicked task 0xffffffe1a3c2d5f0: 0 pages, 1 threads: pid 0: kernel_task",
            "Panicked thread: 0xffffffe1a3c3e9a8, backtrace: 0xffffffeb4c8b3600, tid: 31277",
            "\t\t  lr: 0xfffffff028c0a5c4  fp: 0xffffffeb4c8b3670",
            "loaded kexts:",
            "com.apple.driver.AppleSmartIO2\t1"};
}

// The first `count` lines of the panic text, each ended by a line break.
inline std::string panic_text(const Report& r, size_t count = 64) {
    std::string text;
    const std::vector<std::string> lines = panic_lines(r);
    for (size_t i = 0; i < lines.size() && i < count; ++i) text += lines[i] + "\n";
    return text;
}

inline std::string json_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string header_line(const Report& r) {
    return "{\"bug_type\":\"210\",\"timestamp\":\"" + r.header_time +
           ".00 +0700\",\"os_version\":\"iPhone OS 18.6.2 (22G100)\",\"roots_installed\":0,\"incident_id\":\"" +
           r.incident + "\"}\n";
}

// The report as the phone saves it: its header line and its pretty-printed body.
inline std::string ips(const Report& r, std::string_view panic = {}) {
    const std::string panic_string = panic.empty() ? panic_text(r) : std::string(panic);
    return header_line(r) + "{\n  \"build\" : \"iPhone OS 18.6.2 (22G100)\",\n  \"product\" : \"iPhone13,2\",\n"
           "  \"socId\" : \"0x00008101\",\n  \"incident\" : \"" + r.incident + "\",\n  \"date\" : \"" + r.body_time +
           " +0700\",\n  \"panicString\" : \"" + json_escaped(panic_string) +
           "\",\n  \"panicFlags\" : \"0x902\",\n  \"otherString\" : \"\\n** Stackshot Succeeded ** Bytes Traced 402114 "
           "**\\n\",\n  \"osVersion\" : {\n    \"isEmbedded\" : true,\n    \"train\" : \"iPhone OS 18.6.2\",\n"
           "    \"releaseType\" : \"User\",\n    \"build\" : \"22G100\"\n  }\n}\n";
}

// A report whose panic text holds the kernel's own nested panic: a second panic line after
// its mark, on the mark's line or the next.
inline std::string nested_panic(const Report& r, bool mark_on_its_own_line) {
    std::string panic = panic_text(r, 7);
    panic += std::string("Nested panic detected:") + (mark_on_its_own_line ? "\n" : " ") +
             "panic(cpu 4 caller 0xfffffff0291d0a58): Kernel data abort. at pc 0xfffffff028d41c20, lr "
             "0xfffffff028d41b94 (saved state: 0xffffffeb4c8b2f10)\n" +
             panic_text(r).substr(panic_text(r, 7).size());
    return panic;
}

// The panic text as a chat on a phone shows it: wrapped at the screen's width.
inline std::vector<std::string> chat_lines(const Report& r) {
    return {"panic(cpu " + r.cpu + " caller",
            r.caller + "): userspace",
            "watchdog timeout: no successful",
            "checkins from",
            "com.apple.thermalmonitord in 180",
            "seconds",
            "service:",
            "com.apple.thermalmonitord (" + r.crashes,
            "induced crashes)",
            "Missing sensor(s): " + r.sensors,
            "Debugger message: panic",
            "Memory ID: 0x6",
            "OS release type: User",
            "OS version: 22G100"};
}

// A chat screenshot's read text: the screen's top bars, `lines` [from, to) of the chat, and
// the bottom bars. Between two screenshots of a scrolled chat stand seven such lines.
inline std::string chat_screenshot(const std::vector<std::string>& lines, size_t from, size_t to,
                                   std::string_view said = {}) {
    std::string text = "9:41\n< Khách hàng\nĐang hoạt động\nHôm nay 08:52\n";
    if (!said.empty()) text += std::string(said) + "\n";
    for (size_t i = from; i < to && i < lines.size(); ++i) text += lines[i] + "\n";
    return text + "Đã xem\nAa\nNhắn tin\n";
}

// A shape of text and what it holds: one report, read as `file` alone reads (its family, its
// watchdog's service and sensors), or two reports.
struct Shape {
    std::string name;
    std::string text;
    bool several = false;
    std::string file;  // one report: the text of the report alone; empty: one report, but its
                       // lines stand out of their order, and no road reads it as its file
};

inline std::vector<Shape> shapes() {
    const Report& a = report_a();
    const Report& b = report_b();
    const Report& c = report_c();
    Report a_prs0 = a;
    a_prs0.sensors = "Prs0";
    Report c_prs0 = a_prs0;
    c_prs0.caller = c.caller;
    Report a_mic1_prs0 = a;
    a_mic1_prs0.sensors = "mic1 Prs0";
    const std::string two_sensors = ips(a_mic1_prs0);
    const std::string a_ips = ips(a);
    const std::string a_text = panic_text(a);
    const std::vector<std::string> a_chat = chat_lines(a);
    const std::string sensor_line = "Missing sensor(s): " + a.sensors;
    std::vector<Shape> list = {
        // Notes around the report, in words, numbers and quotes: no identity, no report.
        {"a note below in straight quotes", a_ips + "\"Khách nói máy rơi nước tuần trước, sau đó restart liên tục\"\n", false,
         a_ips},
        {"a tray number below", a_ips + "\n15\n", false, a_ips},
        {"a note below with counts", a_ips + "\nmáy restart 3 lần/ngày, đã thay pin 2 lần\n", false, a_ips},
        {"a panic text under a note of words", "Anh xem giúp em, máy tự khởi động lại:\n" + a_text, false, a_text},
        {"a note saying panic cpu above", "Máy hay bị panic cpu, restart liên tục\n\n" + a_ips, false, a_ips},
        {"a note saying kernel panic below", a_ips + "\nLỗi kernel panic: cpu treo, 5 phút tắt 1 lần\n", false, a_ips},
        {"a note naming one of its sensors, not in the report's form",
         "Missing sensor: Prs0 -> thay cảm biến áp suất, đã test 2 lần\n" + two_sensors, false, two_sensors},
        // Its first line quoted, with the poster's own words.
        {"its first line quoted, words with digits below, then the file",
         first_line(a) + "\nKhách dùng 2 năm, thay pin 1 lần, 3 lần một ngày\n" + a_ips, false, a_ips},
        {"its first line quoted, words with digits on its line, then the file",
         first_line(a) + ", 3 lần một ngày\n\n" + a_ips, false, a_ips},
        {"its first line quoted below the file, a count on its line", a_ips + "\n" + first_line(a) + " (3 lần/ngày)\n",
         false, a_ips},
        {"its first line quoted under the panic text", a_text + "\nLỗi này: " + first_line(a) + "\n", false, a_text},
        {"a forum post quoting its first line and its sensor line, then the file",
         "> " + first_line(a) + "\n> " + sensor_line + "\n\n" + a_ips, false, a_ips},
        {"its first line and sensor line quoted without marks, then the file",
         first_line(a) + "\n" + sensor_line + "\n\n" + a_ips, false, a_ips},
        {"one of its sensors quoted in the report's form above the file",
         "Missing sensor(s): Prs0 -> thay cảm biến áp suất\n" + two_sensors, false, two_sensors},
        // Seen again: pasted twice, overlapping screenshots however many bars stand between
        // them, in either order.
        {"the file pasted twice", a_ips + a_ips, false, a_ips},
        {"the panic text pasted twice with a chat between",
         a_text + "\nanh ơi\nmáy này\nthay pin rồi\nvẫn bị\nlog lần 2\nđây\nnhé\nanh xem giúp\n" + a_text, false, a_text},
        {"its header line doubled", header_line(a) + a_ips, false, a_ips},
        {"chat screenshots overlapping under seven bar lines",
         chat_screenshot(a_chat, 0, 7, "Máy em tự khởi động lại, log đây:") + chat_screenshot(a_chat, 3, 14), false, a_text},
        {"chat screenshots overlapping from the panic's first line under seven bar lines",
         chat_screenshot(a_chat, 0, 7, "Máy em tự khởi động lại, log đây:") + chat_screenshot(a_chat, 0, 14), false, a_text},
        {"chat screenshots overlapping, joined in the other order",
         chat_screenshot(a_chat, 3, 14) + chat_screenshot(a_chat, 0, 7, "Máy em tự khởi động lại, log đây:"), false, ""},
        {"chat screenshots overlapping from the panic's first line, joined in the other order",
         chat_screenshot(a_chat, 0, 14) + chat_screenshot(a_chat, 0, 7, "Máy em tự khởi động lại, log đây:"), false, ""},
        {"three chat screenshots, the panic's first line repeated",
         chat_screenshot(a_chat, 0, 3, "Log:") + chat_screenshot(a_chat, 0, 9) + chat_screenshot(a_chat, 7, 14), false,
         a_text},
        // Its own nested panic.
        {"a report with its nested panic, the mark on its own line", ips(a, nested_panic(a, true)), false,
         ips(a, nested_panic(a, true))},
        {"a report with its nested panic, the mark before the line", ips(a, nested_panic(a, false)), false,
         ips(a, nested_panic(a, false))},
        // Two reports.
        {"the two files", a_ips + ips(b), true, ""},
        {"a second report from its watchdog line on", a_text + "\nLần 2:\n" + panic_text(b).substr(first_line(b).find("userspace")),
         true, ""},
        {"a second report whose first line OCR read as pan1c",
         a_text + "\n" + [&] {
             std::string second = panic_text(b);
             return second.replace(0, 5, "pan1c");
         }(),
         true, ""},
        {"a second report's sensor line after the panic text", a_text + "\nLần sau máy báo:\nMissing sensor(s): mic1\n",
         true, ""},
        {"two panics of one phone quoted with their first lines", panic_text(a, 4) + "\n" + panic_text(c, 4), true, ""},
        {"two bare first lines", first_line(a) + "\n" + first_line(c) + "\n", true, ""},
        {"two panic members of one sensor, only their callers apart",
         "\"panicString\" : \"" + json_escaped(panic_text(a_prs0, 4)) + "\"\n\"panicString\" : \"" +
             json_escaped(panic_text(c_prs0, 4)) + "\"\n",
         true, ""},
        {"a notes app screenshot of two panics",
         "9:41\n< Ghi chú\nKhách 0903\n" + panic_text(a, 4) + "\n" + panic_text(c, 4) + "Xong\n", true, ""},
        {"a cut view of the first's header, then the second's body",
         "9:41\n< Analytics Data\n" + header_line(a).substr(0, header_line(a).find("6C4A")) + "\n9:41\n< Analytics Data\n" +
             ips(b).substr(ips(b).find("\n") + 1),
         true, ""},
    };
    return list;
}

}  // namespace vkr::dorer::shapes
