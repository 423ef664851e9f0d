/*
 * Chooses the decoder by the file's header, and can run it to the end with a single row buffer to
 * learn whether everything decodes.
 */
#include "photo/photo_rows.h"

#include <vector>

#include "photo/photo_header.h"

namespace vkr::photo {

Result<std::unique_ptr<PhotoRows>> open_photo_rows(std::span<const std::uint8_t> file, const PhotoDecodeOptions& options) {
    const PhotoHeader header = VKR_TRY(read_photo_header(file));
    return header.format == PhotoFormat::Jpeg ? open_jpeg_rows(file, options) : open_png_rows(file, options);
}

Status decode_remaining_rows(PhotoRows& rows) {
    std::vector<std::uint8_t> row(std::size_t{rows.width()} * 4);
    while (true) {
        // Damage and running out of rows both end the loop; finish() gives the verdict.
        if (Status next = rows.read_row(row); !next) break;
    }
    return rows.finish();
}

Status decode_whole_photo(std::span<const std::uint8_t> file) {
    std::unique_ptr<PhotoRows> rows = VKR_TRY(open_photo_rows(file));
    return decode_remaining_rows(*rows);
}

}  // namespace vkr::photo
