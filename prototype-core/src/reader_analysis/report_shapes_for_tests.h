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
    std::string header_time;  // when the phone wrote the report: "2025-09-02 16:41:19"
    std::string body_time;    // when it panicked, seconds earlier, with its hundredths
    std::string cpu;
    std::string caller;
    std::string crashes;
    std::string sensors;
    std::string slide;
    std::string boot;
};

inline const Report& report_a() {
    static const Report report{"9D3B7F21-6C4A-4E58-B1D0-2A7E5C9F8B36", "2025-09-02 16:41:19", "2025-09-02 16:41:07.63",
                               "2", "0xfffffff0291c7e34", "3", "mic2", "0x0000000021b94000",
                               "4E7A1C93-0B5D-4F26-8E3A-91C4D7B2F605"};
    return report;
}
// The same phone two days later: the same sensor, its own everything else.
inline const Report& report_b() {
    static const Report report{"51F08C6E-A27D-4B93-9E14-C6D3085AF7B2", "2025-09-04 09:04:13", "2025-09-04 09:03:55.18",
                               "5", "0xfffffff02a3d9b10", "1", "mic2", "0x0000000022d5c000",
                               "7B2D90E4-1C6F-4A38-95E7-03A8C4F1D62B"};
    return report;
}

// Another panic of the same phone that day, quoted: its cpu, its caller (a glyph of report A's
// read as a letter where A has a digit) and its crash count of its own.
inline const Report& report_c() {
    static const Report report{"3A6E0C94-D17B-4F25-8C3E-B9042F6D1A57", "2025-09-02 18:12:43", "2025-09-02 18:12:40.05",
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

// The report as a phone's report viewer shows it: each member on its line, every long line
// wrapped at the screen's width (the panic text with its line-break escapes).
inline std::vector<std::string> phone_view_lines(const Report& r) {
    return {"{\"bug_type\":\"210\",\"timestamp\":\"" + r.header_time + ".00",
            "+0700\",\"os_version\":\"iPhone OS 18.6.2",
            "(22G100)\",\"roots_installed\":0,",
            "\"incident_id\":\"" + r.incident + "\"}",
            "{",
            "  \"build\" : \"iPhone OS 18.6.2 (22G100)\",",
            "  \"product\" : \"iPhone13,2\",",
            "  \"incident\" : \"" + r.incident + "\",",
            "  \"date\" : \"" + r.body_time + " +0700\",",
            "  \"panicString\" : \"panic(cpu " + r.cpu + " caller",
            r.caller + "): userspace watchdog",
            "timeout: no successful checkins from",
            "com.apple.thermalmonitord in 180",
            "seconds\\nservice:",
            "com.apple.thermalmonitord (" + r.crashes,
            "induced crashes)\\nMissing sensor(s):",
            r.sensors + "\\nDebugger message:",
            "panic\\nMemory ID: 0x6\\nOS release type:",
            "User\\nOS version: 22G100\\n\",",
            "  \"panicFlags\" : \"0x902\"",
            "}"};
}

// A screenshot of the report viewer: its bars and `lines` [from, to).
inline std::string viewer_screenshot(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::string text = "9:41\n< Analytics Data\n";
    for (size_t i = from; i < to && i < lines.size(); ++i) text += lines[i] + "\n";
    return text + "Share\n";
}

// A watchdog report as iOS 12 saves it: one header line, then the body's members each on a
// line, the panic text listing every service's check-ins. The header is written when the
// report is, seconds after the panic the body dates.
struct Ios12Report {
    std::string product;      // "iPhone9,3"
    std::string os_version;   // "12.1.4"
    std::string build;        // "16D57"
    std::string darwin;       // "18.2.0: Tue Jan 22 20:51:36 PST 2019; root:xnu-4903.242.2~1"
    std::string soc;          // "T8010"
    std::string header_time;  // "2019-02-20 15:23:02.46 +0700"
    std::string body_time;    // "2019-02-20 15:22:44.13 +0700"
    std::string incident;
    std::string cpu;
    std::string caller;
    std::string service;  // "com.apple.backboardd"
    std::string slide;
};

inline std::string ios12_ips(const Ios12Report& r) {
    const std::string kernel = "Darwin Kernel Version " + r.darwin + "\\/RELEASE_ARM64_" + r.soc;
    const std::string panic =
        "panic(cpu " + r.cpu + " caller " + r.caller + "): userspace watchdog timeout: no successful checkins from " +
        r.service + " in 180 seconds\\nservice: com.apple.logd, total successful checkins since load (1530 seconds ago): 154, "
        "last successful checkin: 0 seconds ago\\nservice: " + r.service + ", total successful checkins since load (1530 "
        "seconds ago): 136, last successful checkin: 180 seconds ago\\nservice: com.apple.SpringBoard, total successful "
        "checkins since load (1530 seconds ago): 151, last successful checkin: 0 seconds ago\\n\\nDebugger message: "
        "panic\\nMemory ID: 0x6\\nOS version: " + r.build + "\\nKernel version: " + kernel +
        "\\nKernelCache UUID: 2F1C7A9E04B3D8516E2A9C47B0D3F861\\nKernel UUID: 7D4E0A91-C2B8-3F56-9A1E-64C0B7D2E385\\n"
        "iBoot version: iBoot-4513.240.6\\nsecure boot?: YES\\nPaniclog version: 11\\nKernel slide: " + r.slide +
        "\\nKernel text base: 0xfffffff012a04000\\nEpoch Time:        sec       usec\\n  Boot    : 0x5c6d4a26 "
        "0x000c6a38\\n  Sleep   : 0x00000000 0x00000000\\n  Wake    : 0x00000000 0x00000000\\n  Calendar: 0x5c6d54e6 "
        "0x000de2f4\\n\\nPanicked task 0xffffffe000bde4c0: 3296 pages, 156 threads: pid 0: kernel_task\\nPanicked thread: "
        "0xffffffe000c69120, backtrace: 0xffffffe015db3630, tid: 159\\n\\t\\t  lr: 0xfffffff01271b7d8  fp: "
        "0xffffffe015db3770\\n\\t\\t  lr: 0xfffffff01263e0a4  fp: 0xffffffe015db37e0\\nlast loaded kext at 1549012345: "
        "com.apple.filesystems.smbfs\\t3.2.3 (addr 0xfffffff01b1d8000, size 360448)\\nloaded kexts:\\n"
        "com.apple.filesystems.smbfs\\t3.2.3\\ncom.apple.driver.AppleMobileFileIntegrity\\t1.0.5\\n";
    return "{\"bug_type\":\"210\",\"timestamp\":\"" + r.header_time + "\",\"os_version\":\"iPhone OS " + r.os_version +
           " (" + r.build + ")\",\"incident_id\":\"" + r.incident + "\"}\n{\"build\" : \"iPhone OS " + r.os_version + " (" +
           r.build + ")\",\n\"product\" : \"" + r.product + "\",\n\"kernel\" : \"" + kernel + "\",\n\"incident\" : \"" +
           r.incident + "\",\n\"crashReporterKey\" : \"5d0e8b1c2f7a94e6b3d0c5a18f27e9b4d6c3a012\",\n\"date\" : \"" +
           r.body_time + "\",\n\"panicString\" : \"" + panic +
           "\",\n\"panicFlags\" : \"0x2\",\n\"otherString\" : \"\\n** Stackshot Succeeded ** Bytes Traced 392736 **\\n\",\n"
           "\"memoryStatus\" : {\"compressorSize\":24117,\"compressions\":1734928,\"decompressions\":1047152,"
           "\"busyBufferCount\":0,\"pageSize\":16384,\"memoryPressure\":false},\n\"processByPid\" : {\n\"0\" : "
           "{\"procname\" : \"kernel_task\", \"pid\" : 0},\n\"1\" : {\"procname\" : \"launchd\", \"pid\" : 1}\n}\n}\n";
}

// Three watchdog reports of iOS 12 phones as their owners published them: the header's
// time 18, 12 and 3 seconds after the body's.
inline std::vector<Ios12Report> ios12_reports() {
    return {
        {"iPhone6,1", "12.4.1", "16G102", "18.7.0: Mon Jun 10 21:51:16 PDT 2019; root:xnu-4903.272.1~1", "S5L8960X",
         "2019-09-14 15:23:02.46 +0700", "2019-09-14 15:22:44.21 +0700", "C41E8A07-5B93-4D2F-A6E0-1F7B3C9D8E52", "0",
         "0xfffffff01a4e3d80", "com.apple.backboardd", "0x0000000012800000"},
        {"iPhone9,3", "12.1.4", "16D57", "18.2.0: Tue Jan 22 20:51:36 PST 2019; root:xnu-4903.242.2~1", "T8010",
         "2019-02-20 03:13:22.87 +0100", "2019-02-20 03:13:10.05 +0100", "6A0F2D93-E71C-4B58-8D24-B39E0C5A71F6", "1",
         "0xfffffff0126e8f4c", "com.apple.backboardd", "0x000000000ba00000"},
        {"iPhone10,4", "12.3.1", "16F203", "18.6.0: Thu Apr 25 22:14:06 PDT 2019; root:xnu-4903.262.2~2", "T8015",
         "2019-06-03 08:49:58.12 -0400", "2019-06-03 08:49:55.70 -0400", "93B7C0E4-2A6D-4F81-B5C3-0D8E7A1F6249", "4",
         "0xfffffff00f9c3a10", "com.apple.thermalmonitord", "0x0000000007c00000"},
    };
}

// The report viewer's lines with the sensor list read as `misread`.
inline std::vector<std::string> misread_sensor(const Report& r, std::string_view misread) {
    Report misread_report = r;
    misread_report.sensors = misread;
    return phone_view_lines(misread_report);
}

// The text as a spreadsheet cell copied out gives it: in quotes, every quote doubled.
inline std::string spreadsheet_cell(std::string_view text) {
    std::string cell = "\"";
    for (char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    return cell + "\"";
}

// One row as a spreadsheet saves it: its cells apart by `delimiter`, a cell that holds the
// delimiter, a quote or a line break in quotes (every quote doubled), the row ended by CR LF.
inline std::string delimited_row(const std::vector<std::string>& cells, char delimiter) {
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) row += delimiter;
        const bool quoted = cells[i].find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string::npos;
        row += quoted ? spreadsheet_cell(cells[i]) : cells[i];
    }
    return row + "\r\n";
}

// An SMC panic of an iPhone 8 Plus on iOS 16.7.8, as the phone saves it: the header written
// 12 s after the panic the body dates.
inline std::string iphone8plus_smc_ips() {
    const std::string kernel =
        "Darwin Kernel Version 22.6.0: Tue Apr 30 18:18:07 PDT 2024; root:xnu-8796.142.1.703.8~1\\/RELEASE_ARM64_T8015";
    return "{\"bug_type\":\"210\",\"timestamp\":\"2024-06-03 10:22:41.00 +0700\",\"os_version\":\"iPhone OS 16.7.8 "
           "(20H343)\",\"roots_installed\":0,\"incident_id\":\"B71E4C09-2A5D-4F83-9C61-0E8D3A7F5B24\"}\n{\n"
           "  \"build\" : \"iPhone OS 16.7.8 (20H343)\",\n  \"product\" : \"iPhone10,2\",\n  \"socId\" : \"0x00008015\",\n"
           "  \"kernel\" : \"" + kernel + "\",\n  \"incident\" : \"B71E4C09-2A5D-4F83-9C61-0E8D3A7F5B24\",\n"
           "  \"crashReporterKey\" : \"7c2e9a41d0b35f68e1a4c7b92d0f3e56a8b1c4d7\",\n"
           "  \"date\" : \"2024-06-03 10:22:29.47 +0700\",\n"
           "  \"panicString\" : \"panic(cpu 1 caller 0xfffffff01d38c4f0): \\\"SMC PANIC - ASSERTION FAILED: sensor array "
           "index out of range\\\" @AppleSMC.cpp:5012\\nDebugger message: panic\\nMemory ID: 0x6\\nOS release type: User\\n"
           "OS version: 20H343\\nKernel version: " + kernel + "\\nKernelCache UUID: 3E8A1C5F7B9D2E4A6C8F0B1D3E5A7C9F\\n"
           "iBoot version: iBoot-8422.141.2\\nsecure boot?: YES\\nPaniclog version: 14\\nKernel slide:      "
           "0x0000000017e64000\\nKernel text base:  0xfffffff01ee68000\\nPanicked task 0xffffffe0c2f18a50: 0 pages, 1 "
           "threads: pid 0: kernel_task\\n\",\n  \"panicFlags\" : \"0x4\"\n}\n";
}

// A watchdog time-out of an iPhone 7 on iOS 14.8 as a text report writes it.
inline std::string iphone7_text_report() {
    return "Incident Identifier: 5C2A9E17-83D4-4B6F-A0E5-71C9D3B8F246\n"
           "CrashReporter Key:   0e7c3a91b5d2f8460c1e9a7b3d5f2c8e4a6b0d19\n"
           "Hardware Model:      iPhone9,3\n"
           "Date/Time:           2021-11-03 09:10:05.37 +0700\n"
           "OS Version:          iPhone OS 14.8 (18H17)\n\n"
           "Panic String: panic(cpu 1 caller 0xfffffff01f4a3c10): userspace watchdog timeout: no successful checkins "
           "from com.apple.backboardd in 180 seconds\n"
           "service: com.apple.backboardd (1 induced crashes)\n"
           "Debugger message: panic\n"
           "Memory ID: 0x6\n"
           "OS version: 18H17\n"
           "Kernel version: Darwin Kernel Version 20.6.0: Mon Aug 30 21:31:54 PDT 2021; "
           "root:xnu-7195.142.2~1/RELEASE_ARM64_T8010\n"
           "Kernel slide:      0x000000000d2c8000\n"
           "Panicked task 0xffffffe19b2c7000: 0 pages, 1 threads: pid 0: kernel_task\n";
}

// A support ticket exported as JSON: the customer's messages (the report pasted in one of
// them, JSON-escaped in its body), then the shop's answer.
inline std::string ticket_export(const std::vector<std::string>& said) {
    std::string comments;
    for (size_t i = 0; i < said.size(); ++i) {
        comments += "{\"id\":" + std::to_string(i + 1) + ",\"author\":\"Lê Thị Hoa\",\"created_at\":\"2024-06-03T03:4" +
                    std::to_string(i) + ":12Z\",\"body\":\"" + json_escaped(said[i]) + "\"},";
    }
    return "{\"ticket\":{\"id\":10293,\"subject\":\"iPhone 8 Plus tự khởi động lại\",\"status\":\"open\","
           "\"created_at\":\"2024-06-03T03:40:12Z\",\"requester\":{\"name\":\"Lê Thị Hoa\",\"phone\":\"0903412778\"},"
           "\"comments\":[" + comments + "{\"id\":" + std::to_string(said.size() + 1) + ",\"author\":\"Kỹ thuật\","
           "\"created_at\":\"2024-06-03T04:02:55Z\",\"body\":\"Đã nhận máy, hẹn 2 ngày.\"}]}}\n";
}

// A webhook's log line as a helpdesk keeps it: the event, and the ticket it carried as a JSON
// text in its `payload` string (the report inside escaped twice).
inline std::string webhook_log(std::string_view ticket) {
    return "{\"id\":\"evt_1PQx7H2kL9\",\"type\":\"ticket.created\",\"received_at\":\"2024-06-03T03:40:13Z\","
           "\"attempt\":1,\"payload\":\"" + json_escaped(ticket) + "\"}\n";
}

// A helpdesk's log exported as JSON Lines: one object a line, what was said in its `msg`.
inline std::string json_lines_export(const std::vector<std::string>& said) {
    std::string text;
    for (size_t i = 0; i < said.size(); ++i) {
        text += "{\"ts\":\"2024-06-03T03:4" + std::to_string(i) + ":12.118Z\",\"level\":\"info\",\"ticket\":10293,"
                "\"msg\":\"" + json_escaped(said[i]) + "\"}\n";
    }
    return text;
}

// A chat exported as a JSON array of its messages.
inline std::string chat_array_export(const std::vector<std::string>& messages) {
    std::string text = "[\n";
    for (size_t i = 0; i < messages.size(); ++i) {
        text += "  {\"id\":" + std::to_string(88 + i) + ",\"sender\":\"Anh Tuấn\",\"time\":\"2024-03-11 21:5" +
                std::to_string(2 + i) + "\",\"text\":\"" + json_escaped(messages[i]) + "\"}" +
                (i + 1 < messages.size() ? ",\n" : "\n");
    }
    return text + "]\n";
}

// A chat exported by Telegram: each message with its time as Telegram writes it, the report
// pasted in a message of its own (its text also under the message's entities).
inline std::string telegram_export(const std::vector<std::string>& messages) {
    std::string text = "{\n \"name\": \"Anh Tuấn iPhone\",\n \"type\": \"personal_chat\",\n \"id\": 5123456789,\n"
                       " \"messages\": [";
    const char* const dates[] = {"2024-03-11T21:52:07", "2024-03-11T21:53:40", "2024-03-11T21:55:02",
                                 "2024-03-11T22:10:31"};
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::string said = json_escaped(messages[i]);
        text += std::string(i == 0 ? "" : ",") + "\n  {\n   \"id\": " + std::to_string(4101 + i) +
                ",\n   \"type\": \"message\",\n   \"date\": \"" + dates[i % 4] + "\",\n   \"date_unixtime\": \"" +
                std::to_string(1710168727 + 93 * i) + "\",\n   \"from\": \"Anh Tuấn\",\n   \"from_id\": \"user5123456789\",\n"
                "   \"text\": \"" + said + "\",\n   \"text_entities\": [\n    {\n     \"type\": \"plain\",\n     \"text\": \"" +
                said + "\"\n    }\n   ]\n  }";
    }
    return text + "\n ]\n}\n";
}

// A chat exported from Discord: each message with its ISO time in UTC.
inline std::string discord_export(const std::vector<std::string>& messages) {
    std::string text = "{\n  \"guild\": {\n    \"id\": \"0\",\n    \"name\": \"Direct Messages\"\n  },\n  \"channel\": {\n"
                       "    \"id\": \"1187342290151383080\",\n    \"type\": \"DirectTextChat\",\n    \"name\": \"tho-minh\"\n  },\n"
                       "  \"exportedAt\": \"2024-05-02T21:30:11.5521934+07:00\",\n  \"messages\": [";
    for (size_t i = 0; i < messages.size(); ++i) {
        text += std::string(i == 0 ? "" : ",") + "\n    {\n      \"id\": \"12356704128801" + std::to_string(10 + i) +
                "\",\n      \"type\": \"Default\",\n      \"timestamp\": \"2024-05-02T14:2" + std::to_string(1 + i) +
                ":07.123+00:00\",\n      \"timestampEdited\": null,\n      \"isPinned\": false,\n      \"content\": \"" +
                json_escaped(messages[i]) + "\",\n      \"author\": {\n        \"id\": \"9923415566\",\n        \"name\": "
                "\"minh.repair\"\n      }\n    }";
    }
    return text + "\n  ],\n  \"messageCount\": " + std::to_string(messages.size()) + "\n}\n";
}

// A helpdesk's incident exported as JSON: its own number under `incident_id`, the report the
// customer sent in its description.
inline std::string helpdesk_incident(std::string_view report) {
    return "{\"incident_id\":\"INC0010023\",\"short_description\":\"iPhone 8 Plus tự khởi động lại\","
           "\"caller_id\":\"Lê Thị Hoa\",\"opened_at\":\"2024-06-03 10:40:12\",\"state\":\"New\","
           "\"description\":\"" + json_escaped(report) + "\"}\n";
}

// A bug tracker's issue: its own kind under `bug_type`, the report attached.
inline std::string tracker_issue(std::string_view report) {
    return "{\"id\":4411,\"bug_type\":\"hardware\",\"title\":\"Restart loop after battery swap\","
           "\"reporter\":\"minh.repair\",\"attachment\":\"" + json_escaped(report) + "\"}\n";
}

// A shop's ticket that copies what it knows of the phone beside the report it attaches: its own
// incident id, the iOS version and when the ticket was written, in a report's form of a time,
// under `time_key`.
inline std::string ticket_with_its_own_fields(std::string_view report, std::string_view time_key) {
    return "{\"incident_id\":\"3f2c9a7e-41b6-4d8e-9a0f-2b5c8e1d7a63\",\"ios_version\":\"iOS 16.7.8\",\"" +
           std::string(time_key) + "\":\"2024-06-03 10:45:02.00 +0700\",\"device\":\"iPhone 8 Plus\","
           "\"log\":\"" + json_escaped(report) + "\"}\n";
}

// A ticket whose field holding the report says "panic": at its top, or in an attachment of a list.
inline std::string ticket_with_a_panic_key(std::string_view report, std::string_view key, bool in_a_list) {
    const std::string member = "\"" + std::string(key) + "\":\"" + json_escaped(report) + "\"";
    return "{\"ticket\":10293,\"customer\":\"Lê Thị Hoa\",\"status\":\"open\"," +
           (in_a_list ? "\"attachments\":[{\"name\":\"panic-full.ips\"," + member + "}]" : member) + "}\n";
}

// A shop's ticket whose own members take the forms a report writes its own in (`members`: an
// incident id as a UUID, a bug type in digits, a crash reporter key, a report's header fields
// copied), the panic text the customer sent under `key`.
inline std::string ticket_in_report_forms(std::string_view members, std::string_view key, std::string_view panic) {
    return "{" + std::string(members) + ",\"status\":\"new\",\"customer\":\"Lê Thị Hoa\",\"" + std::string(key) +
           "\":\"" + json_escaped(panic) + "\"}\n";
}

// A shop's intake tool writes what it read of the phone on a JSON line of its own beside the
// report: its job's own UUID, the model picked in its list, the iOS the phone runs today.
inline std::string shop_tool_line(std::string_view product, std::string_view os_version) {
    return "{\"tool\":\"iCare Intake 2.4\",\"incident_id\":\"C4E1A7F0-5B3D-4C29-8E6A-1F0D9B2C7E54\",\"product\":\"" +
           std::string(product) + "\",\"os_version\":\"" + std::string(os_version) +
           "\",\"checked_at\":\"2025-10-21T16:50:02+07:00\"}\n";
}

// A helpdesk's ticket exported as JSON Lines: the ticket's own line (`members`: its id, its
// kind), then an event line whose comment holds what the customer sent.
inline std::string ticket_line(std::string_view members) {
    return "{" + std::string(members) + ",\"status\":\"new\",\"customer\":\"Lê Thị Hoa\",\"device\":\"iPhone 12\"}\n";
}
inline std::string comment_line(std::string_view key, std::string_view said) {
    return "{\"ts\":\"2025-10-21T16:52:40Z\",\"author\":\"Lê Thị Hoa\",\"" + std::string(key) + "\":\"" +
           json_escaped(said) + "\"}\n";
}

// A shape of text and what it holds: one report, read as `file` alone reads (its family, its
// watchdog's service and sensors), or two reports.
struct Shape {
    std::string name;
    std::string text;
    bool several = false;
    std::string file;  // one report: the text of the report alone; empty: one report, but its
                       // lines stand out of their order, and no road reads it as its file
    // The report stands alone in the document's piece that holds it: once the document is read,
    // no words stand before it, and it reads whole, as its file does.
    bool whole = false;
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
    Report a_tg0b = a;
    a_tg0b.sensors = "TG0B";
    // The same phone's report three minutes later, its header's time two glyphs apart.
    Report early = a;
    early.header_time = "2025-09-04 09:12:44";
    Report later = b;
    later.header_time = "2025-09-04 09:15:48";
    Report a_cpu1 = a;
    a_cpu1.cpu = "1";
    Report a_cpu4 = a;
    a_cpu4.cpu = "4";
    Report a_date_misread = a;
    a_date_misread.body_time = "2025-09-02 16:41:07.68";
    const std::string smc = iphone8plus_smc_ips();
    const std::string text_report = iphone7_text_report();
    const std::string shapes_ticket =
        ticket_export({"Chào shop, máy em iPhone 8 Plus cứ vài phút lại tự khởi động, em gửi log:\n\n" + smc});
    std::vector<std::string> ios12;
    for (const Ios12Report& report : ios12_reports()) ios12.push_back(ios12_ips(report));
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
        // As phones write reports: the header's time seconds after the body's.
        {"an iOS 12 watchdog of an iPhone 5s, its header 18 s after its body", ios12[0], false, ios12[0]},
        {"an iOS 12 watchdog of an iPhone 7, its header 12 s after its body", ios12[1], false, ios12[1]},
        {"an iOS 12 watchdog of an iPhone 8, its header 3 s after its body", ios12[2], false, ios12[2]},
        {"an iOS 12 watchdog quoted in a forum post",
         "Re: iPhone 7 tự khởi động lại mỗi 3 phút\n\nLog của em đây (iOS 12.1.4):\n\n" + ios12[1] +
             "\nMong mọi người giúp, cảm ơn!\n",
         false, ios12[1]},
        // A person's words that hold a key of a report are notes.
        {"notes under the file naming another ticket, a repair date and a build",
         a_ips + "\nPrevious incident: " + b.incident + "\nRepair date: 2024-08-12 15:40:00\nĐã update lên iOS 18.1, build: 22B83\n",
         false, a_ips},
        {"its two sensors written under it, each on a line of its own",
         two_sensors + "\nMissing sensor(s): mic1\nMissing sensor(s): Prs0\n", false, two_sensors},
        // Copies cut, joined or quoted as a spreadsheet keeps them.
        {"a copy cut in its panic text, then the whole copy on the same line",
         two_sensors.substr(0, two_sensors.find("Missing sen") + 11) + two_sensors, false, two_sensors},
        {"the file copied out of a spreadsheet cell", spreadsheet_cell(two_sensors), false, two_sensors},
        {"a word with a lost character above the file pasted twice", "Kh\uFFFDch g\uFFFDi:\n" + two_sensors + two_sensors,
         false, two_sensors},
        // A shop's papers around a report: their own times decide nothing, and a report that a
        // ticket or a chat export holds in a string, or a spreadsheet row in a cell, is read.
        {"a repair ticket printout above the report",
         "REPAIR TICKET 10293\nDate: 2024-06-03 10:40:12\nCustomer: Lê Thị Hoa\nDevice: iPhone 8 Plus\n"
         "Issue: tự khởi động lại liên tục\n--------------------------------\n" + smc,
         false, smc},
        {"an intake line with its date above a text report",
         "Phiếu nhận máy #5521\nDate/Time: 2021-11-03 09:12:40\nKhách: Trần Văn Bình, iPhone 7\n\n" + text_report, false,
         text_report},
        {"a support ticket exported as JSON, the report in a message's body",
         shapes_ticket, false, smc},
        {"a Telegram chat export holding the report", telegram_export({"Máy em tự khởi động lại, log đây", a_ips, "Cảm ơn anh"}),
         false, a_ips},
        {"a Discord chat export holding the report", discord_export({"log nè anh", ips(b), "restart 3 lần/ngày"}), false, ips(b)},
        {"a spreadsheet row copied as it stands, the report's cell and a note cell",
         spreadsheet_cell(two_sensors) + "\tKhách báo restart 3 phút/lần\r\n", false, two_sensors},
        {"an Excel CSV row, the report's cell and a note cell", delimited_row({smc, "khách chờ lấy trong ngày"}, ','),
         false, smc, true},
        {"a European CSV row, the report's cell and a note cell", delimited_row({two_sensors, "Kunde holt heute ab"}, ';'),
         false, two_sensors, true},
        {"a Viber chat history exported as CSV, the report in its last message",
         "Date,Time,Sender,Phone number,Message\r\n" +
             delimited_row({"03/06/2024", "10:38", "Lê Thị Hoa", "+84903412778",
                            "Máy em tự khởi động lại liên tục, shop xem giúp"}, ',') +
             delimited_row({"03/06/2024", "10:40", "Lê Thị Hoa", "+84903412778", smc}, ','),
         false, smc, true},
        {"a European spreadsheet saved as CSV, cells before the report's",
         "Auftrag;Datum;Gerät;Log;Notiz\r\n" +
             delimited_row({"4711", "03.06.2024", "iPhone 12 Pro", two_sensors, "Kunde wartet"}, ';'),
         false, two_sensors, true},
        {"a helpdesk's JSON Lines export, the report in one line's msg",
         json_lines_export({"Khách gửi log", smc, "Đã nhận máy, hẹn 2 ngày"}), false, smc, true},
        {"a webhook log whose payload string holds the ticket", webhook_log(ticket_export({smc})), false, smc, true},
        {"a chat exported as a JSON array of its messages",
         chat_array_export({"Máy em tự khởi động lại, log đây", a_ips, "Cảm ơn anh"}), false, a_ips, true},
        {"a ticket whose first message says panic in the customer's words",
         ticket_export({"Máy em bị kernel panic, cứ vài phút lại tự khởi động", smc}), false, smc, true},
        // A document's own members are the document's, whatever they are called, and a string
        // that holds a whole report is read, whatever its key.
        {"a helpdesk incident with its own incident id", helpdesk_incident(smc), false, smc, true},
        {"a tracker's issue whose bug type is hardware", tracker_issue(smc), false, smc, true},
        {"a ticket with its own incident id, iOS version and timestamp beside the report",
         ticket_with_its_own_fields(smc, "timestamp"), false, smc, true},
        {"a ticket with its own incident id, iOS version and date beside the report",
         ticket_with_its_own_fields(smc, "date"), false, smc, true},
        {"a ticket holding the report under panic_log", ticket_with_a_panic_key(smc, "panic_log", false), false, smc, true},
        {"a ticket holding the report under panicLog in an attachment",
         ticket_with_a_panic_key(a_ips, "panicLog", true), false, a_ips, true},
        {"a ticket holding the report under panic_report", ticket_with_a_panic_key(smc, "panic_report", false), false,
         smc, true},
        {"a ticket whose message after the report says panic in the customer's words",
         ticket_export({smc, "Thay pin rồi mà vẫn bị kernel panic, shop kiểm tra giúp"}), false, smc, true},
        {"a webhook log kept in a CSV cell",
         "Ngày,Nguồn,Dữ liệu\r\n" + delimited_row({"03/06/2024", "webhook", webhook_log(ticket_export({smc}))}, ','), false,
         smc, true},
        {"a chat's JSON array kept in a spreadsheet cell",
         delimited_row({"5521", chat_array_export({"Máy em tự khởi động lại, log đây", a_ips, "Cảm ơn anh"})}, '\t'),
         false, a_ips, true},
        // What a technician typed beside or below a report is the document's: the phone is the
        // report's own.
        {"a spreadsheet row with the model and iOS typed in cells after the report's",
         "Phiếu\tLog\tModel (KTV ghi)\tiOS (KTV ghi)\tGhi chú\r\n" +
             delimited_row({"5521", smc, "iPhone10,5", "iOS 16.7", "khách chờ"}, '\t'),
         false, smc, true},
        {"the file with a model identifier typed under it", a_ips + "iPhone13,3\n", false, a_ips},
        {"the file with an iOS version typed under it", a_ips + "\niOS 18.6\n", false, a_ips},
        {"a byte-order mark before a helpdesk's JSON Lines",
         "\xEF\xBB\xBF" + json_lines_export({"Khách gửi log", smc, "Đã nhận máy, hẹn 2 ngày"}), false, smc, true},
        {"a byte-order mark before a ticket", "\xEF\xBB\xBF" + ticket_export({smc}), false, smc, true},
        {"the file pasted again, its body's date read a hundredth apart in the second copy", a_ips + ips(a_date_misread),
         false, a_ips},
        // A sensor misread where one screenshot breaks off and the next takes it up.
        {"report viewer screenshots overlapping, a sensor read rnic2 in the first",
         viewer_screenshot(misread_sensor(a, "rnic2"), 0, 17) + viewer_screenshot(phone_view_lines(a), 15, 21), false, a_ips},
        {"report viewer screenshots overlapping, a sensor read TG1B in the first",
         viewer_screenshot(misread_sensor(a_tg0b, "TG1B"), 0, 17) + viewer_screenshot(phone_view_lines(a_tg0b), 15, 21),
         false, ips(a_tg0b)},
        // Two reports.
        {"the two files", a_ips + ips(b), true, ""},
        {"a sensor list no part of the file's above it", "Missing sensor(s): mic2\n" + two_sensors, true, ""},
        {"a header cut before its incident, then the whole report of three minutes later",
         header_line(early).substr(0, header_line(early).find("\"incident_id\"")) + "\n" + ips(later), true, ""},
        {"yesterday's first line quoted, then today's panic text",
         "Hôm qua máy báo: " + first_line(a_cpu1) + "\nHôm nay:\n" + panic_text(a_cpu4), true, ""},
        {"a chat with two panics of one phone, the second with more lines",
         chat_screenshot({}, 0, 0, "Lần 1:\n" + panic_text(a, 3) + "Lần 2:\n" + panic_text(c, 9)), true, ""},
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
        {"a Telegram chat export holding two reports", telegram_export({"Lần 1:", a_ips, "Lần 2:", ips(b)}), true, ""},
        {"a notes app screenshot of two panics",
         "9:41\n< Ghi chú\nKhách 0903\n" + panic_text(a, 4) + "\n" + panic_text(c, 4) + "Xong\n", true, ""},
        {"a cut view of the first's header, then the second's body",
         "9:41\n< Analytics Data\n" + header_line(a).substr(0, header_line(a).find("\"}")) + "\n9:41\n< Analytics Data\n" +
             ips(b).substr(ips(b).find("\n") + 1),
         true, ""},
    };
    // A document is a report only where its panic text stands where a report writes it: a
    // ticket whose own members take a report's forms holds the panic text it keeps under a key
    // of its own, and reads as that text alone. Its own id or bug type in a shop's forms never
    // took it for a report.
    const struct {
        const char* name;
        std::string members;
    } report_forms[] = {
        {"a UUID incident_id", "\"incident_id\":\"6A0F2C84-1D3E-4B57-9A60-C2E8F4B71D09\""},
        {"a UUID incidentID", "\"incidentID\":\"6A0F2C84-1D3E-4B57-9A60-C2E8F4B71D09\""},
        {"a UUID incident", "\"incident\":\"6a0f2c84-1d3e-4b57-9a60-c2e8f4b71d09\""},
        {"a bug type 117", "\"bug_type\":\"117\""},
        {"a bug type 210", "\"id\":4411,\"bug_type\":\"210\""},
        {"a crash reporter key", "\"crashReporterKey\":\"5d0e8b1c2f7a94e6b3d0c5a18f27e9b4d6c3a012\""},
        {"the report's header fields copied",
         header_line(a).substr(1, header_line(a).size() - 3)},
        // A helpdesk's own number and a tracker's own kind, in forms no report writes.
        {"a helpdesk's INC number", "\"incident_id\":\"INC0010023\""},
        {"a tracker's bug type hardware", "\"bug_type\":\"hardware\""},
    };
    for (const auto& forms : report_forms) {
        list.push_back({std::string("a ticket with ") + forms.name + ", the panic text in its description",
                        ticket_in_report_forms(forms.members, "description", a_text), false, a_text});
    }
    // A panic text under any key is a report's panic text; only a whole report in a string
    // names its phone (a text report's own labels).
    list.push_back({"a ticket holding the panic text under panic_log",
                    ticket_with_a_panic_key(a_text, "panic_log", false), false, a_text});
    list.push_back({"a ticket holding a text report under panic_log",
                    ticket_with_a_panic_key(text_report, "panic_log", false), false, text_report, true});
    // A value is a report's header only where a body that holds its panic text follows: a
    // ticket's line in a header's forms above the customer's panic text is the document's, and
    // the text reads as that panic text alone, in either order; a shop tool's line of its own
    // values beside a whole report is no second report and no second phone.
    constexpr std::string_view kUuidTicket = "\"incident_id\":\"6A0F2C84-1D3E-4B57-9A60-C2E8F4B71D09\"";
    constexpr std::string_view kDigitBugType = "\"id\":4411,\"bug_type\":\"210\"";
    for (const std::string_view members : {kUuidTicket, kDigitBugType}) {
        const std::string ticket = ticket_line(members);
        list.push_back({"JSON Lines: a ticket (" + std::string(members) + "), then the panic text in a comment",
                        ticket + comment_line("comment", a_text), false, a_text});
        list.push_back({"JSON Lines: the panic text in a comment, then the ticket (" + std::string(members) + ")",
                        comment_line("comment", a_text) + ticket, false, a_text});
    }
    list.push_back({"a shop tool's line with its own job id and today's iOS above the file",
                    shop_tool_line("iPhone13,2", "iPhone OS 26.0.1 (23A355)") + a_ips, false, a_ips});
    list.push_back({"a shop tool's line with the phone's name and iOS in its own words above the file",
                    "{\"tool\":\"iCare Intake 2.4\",\"product\":\"iPhone 12\",\"os_version\":\"iOS 26.0.1\"}\n" + a_ips,
                    false, a_ips});
    list.push_back({"a shop tool's line with the model picked in its list below the file",
                    a_ips + shop_tool_line("iPhone13,3", "iOS 18.6.2"), false, a_ips});
    list.push_back({"a shop tool's line with the model under its own key below the file",
                    a_ips + "{\"job\":\"J-2291\",\"model\":\"iPhone13,3\",\"checked_at\":\"2025-10-21T16:50\"}\n", false,
                    a_ips});
    // A shop's own numbers and kinds, and a ticket's own reason, never make a report's header or
    // its panic text.
    list.push_back({"JSON Lines: two tracker issues of bug type hardware, the panic text in the second",
                    ticket_line("\"id\":4410,\"bug_type\":\"hardware\"") +
                        "{\"id\":4411,\"bug_type\":\"hardware\",\"description\":\"" + json_escaped(a_text) + "\"}\n",
                    false, a_text});
    list.push_back({"JSON Lines: two helpdesk incidents, the panic text in the second",
                    ticket_line("\"incident_id\":\"INC0010022\"") +
                        "{\"incident_id\":\"INC0010023\",\"description\":\"" + json_escaped(a_text) + "\"}\n",
                    false, a_text});
    list.push_back({"JSON Lines: two tickets with UUID ids, the panic text in the first",
                    "{" + std::string(kUuidTicket) + ",\"description\":\"" + json_escaped(a_text) + "\"}\n" +
                        ticket_line("\"incident_id\":\"0B7D3E91-8C2A-4F64-B5E0-93D1A6C4F827\""),
                    false, a_text});
    list.push_back({"JSON Lines: a ticket with its own reason, then the panic text under panic_log",
                    ticket_line(std::string(kUuidTicket) + ",\"reason\":\"Restart loop\"") +
                        comment_line("panic_log", a_text),
                    false, a_text});
    list.push_back({"a log of two first lines under panic_log, then the file under it",
                    "{\"panic_log\":\"" + json_escaped(first_line(a_cpu1)) + "\"}\n{\"panic_log\":\"" +
                        json_escaped(first_line(c)) + "\"}\n{\"panic_log\":\"" + json_escaped(a_ips) + "\"}\n",
                    true, ""});
    return list;
}

}  // namespace vkr::dorer::shapes
