/*
 * Gives the diagnostic records ordinary functions for JSON in and out by instantiating the generic
 * json templates for them. Each function is a single forward, so the accepted shape, the key order
 * and the handling of unknown keys come from the record's json_record description in the header,
 * and a change of format belongs there. Both the text forms and the value forms go through that
 * one description, which keeps them in step.
 */
#include "diagnostic/hypothesis_records.h"

namespace vkr::diagnostic {

Result<Device> read_device_json(json::TextReader& reader) { return json::read_json_at<Device>(reader); }
Result<Hypothesis> read_hypothesis_json(json::TextReader& reader) { return json::read_json_at<Hypothesis>(reader); }
Result<Change> read_change_json(json::TextReader& reader) { return json::read_json_at<Change>(reader); }

Result<Device> device_from_json_value(const json::Value& value) { return json::from_json_value<Device>(value); }
// The seed has value forms but no text reader or writer, because it arrives inside an already
// parsed request.
Result<HypothesisSeed> hypothesis_seed_from_json_value(const json::Value& value) {
    return json::from_json_value<HypothesisSeed>(value);
}
Result<Hypothesis> hypothesis_from_json_value(const json::Value& value) {
    return json::from_json_value<Hypothesis>(value);
}
Result<Change> change_from_json_value(const json::Value& value) { return json::from_json_value<Change>(value); }

void write_device_json(std::string& out, const Device& device) { json::write_json(out, device); }
void write_hypothesis_json(std::string& out, const Hypothesis& hypothesis) { json::write_json(out, hypothesis); }
void write_change_json(std::string& out, const Change& change) { json::write_json(out, change); }

json::Value device_to_json_value(const Device& device) { return json::to_json_value(device); }
json::Value hypothesis_seed_to_json_value(const HypothesisSeed& seed) { return json::to_json_value(seed); }
json::Value hypothesis_to_json_value(const Hypothesis& hypothesis) { return json::to_json_value(hypothesis); }
json::Value change_to_json_value(const Change& change) { return json::to_json_value(change); }

}  // namespace vkr::diagnostic
