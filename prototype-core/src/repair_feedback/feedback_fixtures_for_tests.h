#pragma once
// Events for the feedback tests: valid as they come, each test changes the one field it is
// about.
#include <cstdio>
#include <string>

#include "repair_feedback/records.h"

namespace vkr::repair_feedback::test_fixtures {

// A UUID text whose last twelve digits are `n` in decimal.
inline std::string uuid(unsigned long long n, const char* head = "3f0c6f0e-1b2a-4c3d-8e4f") {
    char text[48];
    std::snprintf(text, sizeof text, "%s-%012llu", head, n);
    return text;
}

inline Context context(unsigned long long session = 1) {
    Context c;
    c.session_id = uuid(session, "5a1d2c3b-0000-4000-8000");
    c.model = "iPhone14,2";
    c.family = "SMC";
    c.rule_ids = {"SMC-BSC-0x400000", "VKR-CASE-001"};
    c.pack_version = "unified-research-20261111.1";
    c.recognition_version = "recognition-20261001";
    c.suggested_components = {"CHARGING_FLEX", "VKR-CASE-001"};
    c.technical_tokens = {"SENSOR_INDEX_1:0x400000"};
    return c;
}

inline Event event(unsigned long long n = 1, unsigned long long session = 1) {
    Event e;
    e.event_id = uuid(n);
    e.context = context(session);
    e.component = "CHARGING_FLEX";
    e.operation = "REPLACED";
    e.outcome = "RESOLVED";
    e.reported_at = "2026-12-04T00:44:15.334Z";
    return e;
}

inline CandidateSelection candidate() {
    return CandidateSelection{"VKR-CASE-001", 1, "cụm cáp sạc", std::string(64, 'a')};
}

}  // namespace vkr::repair_feedback::test_fixtures
