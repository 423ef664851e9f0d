/*
 * Builds a synthetic report in memory as two JSON objects on separate lines, a short header and a
 * long body, which share one incident id. The panic text is put together first because the body
 * embeds it; the process table and then the image list fill the body up to the requested size.
 * Nothing random goes in, so equal sizes give equal reports.
 */
#pragma once
// A typical two-object report of about 100 KB: a watchdog panic with its backtrace and
// loaded kexts, the process table and the binary images that make real reports that long.
// A larger `size` lengthens the process table, as a busy phone's report is longer.
#include <cstddef>
#include <string>

inline std::string typical_report_of_size(std::size_t size) {
    std::string header =
        R"j({"bug_type":"210","timestamp":"2024-03-11 09:14:52.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)",)j"
        R"("roots_installed":0,"incident_id":"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D"})";
    std::string panic =
        "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from "
        "thermalmonitord in 180 seconds\\nservice: thermalmonitord (2 induced crashes)\\nMissing sensor(s): TG0B "
        "TG1B\\nDebugger message: panic\\nMemory ID: 0x6\\nOS release type: User\\nOS version: 20B101\\n"
        "Kernel version: Darwin Kernel Version 22.1.0: Thu Oct  6 19:34:16 PDT 2022; "
        "root:xnu-8792.42.7~1/RELEASE_ARM64_T8110\\n";
    // The doubled backslashes leave the two characters \t or \n in the text as JSON escapes; a
    // real control character inside panicString would make the body invalid JSON.
    for (int i = 0; i < 40; ++i) panic += "\\t\\t  lr: 0xfffffff02352a5c8  fp: 0xffffffeb4493b650\\n";
    panic += "loaded kexts:\\n";
    for (int i = 0; i < 60; ++i) panic += "com.apple.driver.AppleDriver" + std::to_string(i) + "\\t1.0." + std::to_string(i) + "\\n";
    std::string body = "{\"build\":\"iPhone OS 16.1.1 (20B101)\",\"product\":\"iPhone14,2\",\"incident\":"
                       "\"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D\",\"crashReporterKey\":\"3f1c9e0a7b2d4c6e\","
                       "\"panicString\":\"" + panic + "\",\"processByPid\":{";
    int pid = 0;
    // Stops about 10 KB short to leave room for the images: for 102400, the table ends once the
    // body reaches 92160. The subtraction is unsigned, so size must be at least 10240.
    while (body.size() < size - 10 * 1024) {
        if (pid > 0) body += ',';
        body += "\"" + std::to_string(pid) + "\":{\"id\":" + std::to_string(pid) + ",\"name\":\"process" +
                std::to_string(pid) + "\",\"threadById\":{\"" + std::to_string(1000 + pid) +
                "\":{\"id\":" + std::to_string(1000 + pid) + ",\"state\":[\"TH_WAIT\",\"TH_UNINT\"],"
                "\"userFrames\":[[0,12345],[0,23456],[1,34567]],\"kernelFrames\":[[0,98765],[0,87654]]}}}";
        ++pid;
    }
    body += "},\"binaryImages\":[";
    for (int i = 0; body.size() < size; ++i) {
        if (i > 0) body += ',';
        // 10 + i % 90 always has two digits, which keeps the last UUID group at twelve; ids repeat
        // from i = 90, while addresses keep falling by 16384.
        body += "[\"1B3E0F4C-2D9A-8E7F-6A5B-4C3D2E1F0A" + std::to_string(10 + i % 90) + "\"," +
                std::to_string(18446744005107630080ULL - static_cast<unsigned long long>(i) * 16384) + ",\"T\"]";
    }
    body += "],\"osVersion\":{\"isEmbedded\":true,\"train\":\"iPhone OS 16.1.1\",\"releaseType\":\"User\","
            "\"build\":\"20B101\"}}";
    return header + "\n" + body + "\n";
}

inline std::string typical_report() { return typical_report_of_size(100 * 1024); }
