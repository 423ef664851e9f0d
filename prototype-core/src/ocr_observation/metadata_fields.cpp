#include "ocr_observation/metadata_fields.h"


namespace vkr::ocr {

Result<MetadataFieldSets> observe_metadata_fields(const text::Subject& subject, FieldEvidence& observations) {
    MetadataFieldSets sets;
    std::set<std::string>* targets[] = {&sets.bug_type, &sets.timestamp, &sets.kernel_version, &sets.incident_id};
    for (std::size_t row = 0; row < kMetadataPatterns.size(); ++row) {
        *targets[row] = VKR_TRY(ocr_field_observation(subject, kMetadataPatterns[row].pattern,
                                                      kMetadataPatterns[row].field, observations));
    }
    return sets;
}

}  // namespace vkr::ocr
