#pragma once
// Pictures the OCR tests draw for themselves with Leptonica: labelled pixels whose colour
// says where they stood, PNG and JPEG files of them, JPEGs with an Exif orientation we
// write, and files that only pretend (a PNG header declaring any size, hostile Exif).
#include <leptonica/allheaders.h>
// libjpeg after the standard headers it needs.
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace vkr::platform::testing {

struct PixRelease {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixRelease>;

// Pixel (x, y) has red x, green y and blue 200: its colour tells where it came from.
inline PixPtr labelled_picture(int width, int height) {
    PixPtr pix(pixCreate(width, height, 32));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixSetRGBPixel(pix.get(), x, y, x, y, 200);
    }
    return pix;
}

inline PixPtr plain_picture(int width, int height, int gray) {
    PixPtr pix(pixCreate(width, height, 32));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixSetRGBPixel(pix.get(), x, y, gray, gray, gray);
    }
    return pix;
}

inline std::string png_file(PIX* pix) {
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemPng(&data, &size, pix, 0);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

inline std::string jpeg_file(PIX* pix) {
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemJpeg(&data, &size, pix, 95, 0);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

inline std::span<const std::uint8_t> bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// The JPEG with an APP1 segment right after its start marker holding `tiff` (a TIFF
// header and directories, little-endian) behind "Exif\0\0".
inline std::string with_exif_segment(const std::string& jpeg, const std::string& tiff) {
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

inline std::string le16(unsigned value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
inline std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

// A TIFF block whose first directory has one Orientation entry (SHORT, count 1) and the
// given offset of the next directory.
inline std::string orientation_tiff(unsigned orientation, std::uint32_t next_directory = 0) {
    return "II" + le16(42) + le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1) + le16(orientation) + le16(0) +
           le32(next_directory);
}

inline std::string jpeg_with_orientation(PIX* pix, unsigned orientation) {
    return with_exif_segment(jpeg_file(pix), orientation_tiff(orientation));
}

// The first 33 bytes of a PNG (signature and IHDR) declaring any size; nothing decodes.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
}

// A square JPEG that Leptonica cannot write: four CMYK components, or progressive scans (the
// decoder then holds every coefficient of the picture at once). White, with a black band.
inline std::string large_jpeg(int side, bool cmyk, bool progressive) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &out, &size);
    compress.image_width = static_cast<JDIMENSION>(side);
    compress.image_height = static_cast<JDIMENSION>(side);
    compress.input_components = cmyk ? 4 : 3;
    compress.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 90, TRUE);
    if (progressive) jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    const int components = compress.input_components;
    std::string white(static_cast<std::size_t>(side) * components, cmyk ? '\0' : '\xFF');
    std::string black(white.size(), cmyk ? '\xFF' : '\0');
    while (compress.next_scanline < compress.image_height) {
        const bool in_band = compress.next_scanline >= static_cast<JDIMENSION>(side / 3) &&
                             compress.next_scanline < static_cast<JDIMENSION>(side / 3 + side / 20);
        JSAMPROW row = reinterpret_cast<JSAMPROW>((in_band ? black : white).data());
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string file(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return file;
}

}  // namespace vkr::platform::testing
