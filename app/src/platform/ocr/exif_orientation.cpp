#include "platform/ocr/exif_orientation.h"

#include <libexif/exif-data.h>

#include <limits>
#include <memory>

namespace vkr::platform {
namespace {

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

std::uint16_t read_exif_orientation(std::span<const std::uint8_t> jpeg_file) {
    constexpr std::uint16_t kUpright = 1;
    if (jpeg_file.empty() || jpeg_file.size() > std::numeric_limits<unsigned int>::max()) return kUpright;
    std::unique_ptr<ExifData, ExifDataRelease> data(exif_data_new());
    if (!data) return kUpright;
    // Read the segment as it stands: libexif's repairing option would add entries the file
    // lacks, with default values, and let a filled-in value pass for a stated one.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), jpeg_file.data(), static_cast<unsigned int>(jpeg_file.size()));

    // Only the main image's directory counts; a thumbnail may say something else.
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
        entry->data == nullptr || entry->size < 2) {
        return kUpright;
    }
    const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return value >= 1 && value <= 8 ? value : kUpright;
}

}  // namespace vkr::platform
