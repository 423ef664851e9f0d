#pragma once
// A text that holds several reports (two phones' reports in a chat, a mail or a pair of
// screenshots; a time in a report's own form above another report) is none of them. The
// parser would read the first whole report of it and a literal reading every value it
// meets, so each road that judged a text to hold several reports reads it through these:
// no reply of such a text then carries a fact of one of its reports, and nothing recorded
// from it names a phone.
#include "dorer_core/dorer_log.h"
#include "json/value.h"

namespace vkr::dorer {

// The record as none of the reports: its format, bug type and source file stay, with the
// several-reports warning among its notes (once); its panic text and what is read from it
// (family, kexts), its device identifier and model, iOS version, incident, time and crash
// reporter key are unknown.
void read_as_none_of_several(ParsedDorerLog& record);

// The device facts of a text that names no phone: every fact null, no conflict, nothing
// observed.
json::Value no_device_facts();

}  // namespace vkr::dorer
