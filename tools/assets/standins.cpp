// Draws the stand-in pictures the page ships in place of photos we do not have: the logo
// and one photo per part. Each is plainly marked as a stand-in and names what it stands
// for, so nobody mistakes it for a real part photo. Output is deterministic.
//
//   vkr_asset_standins LIST OUT_DIR
// LIST has one line per picture: "png|jpg WIDTH HEIGHT RELATIVE_PATH LABEL..."
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "vkr_asset_standins: %s\n", message.c_str());
    std::exit(1);
}

// A stable colour per label, so neighbouring stand-ins are told apart at a glance.
l_uint32 tint_for(const std::string& label) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : label) h = (h ^ c) * 16777619u;
    l_int32 r = 60 + static_cast<l_int32>(h & 0x3f);
    l_int32 g = 70 + static_cast<l_int32>((h >> 8) & 0x3f);
    l_int32 b = 90 + static_cast<l_int32>((h >> 16) & 0x3f);
    l_uint32 pixel = 0;
    composeRGBPixel(r, g, b, &pixel);
    return pixel;
}

PIX* draw(int width, int height, const std::string& label, L_BMF* font) {
    PIX* pix = pixCreate(width, height, 32);
    if (pix == nullptr) die("cannot make a picture");
    pixSetAllArbitrary(pix, tint_for(label));
    // Diagonal hatching: the usual sign for "no picture here".
    for (int x = -height; x < width; x += 40) {
        pixRenderLineArb(pix, x, 0, x + height, height, 2, 255, 255, 255);
    }
    BOX* frame = boxCreate(4, 4, width - 8, height - 8);
    pixRenderBoxArb(pix, frame, 3, 250, 250, 250);
    boxDestroy(&frame);

    // One word per line under the mark, so long part names never run off the picture.
    std::vector<std::string> lines{"STAND-IN"};
    std::istringstream words(label);
    for (std::string word; words >> word;) lines.push_back(word);
    const int line_height = 22;
    const int band_height = line_height * static_cast<int>(lines.size()) + 16;
    BOX* band = boxCreate(12, (height - band_height) / 2, width - 24, band_height);
    l_uint32 shade = 0;
    composeRGBPixel(30, 34, 40, &shade);
    pixSetInRectArbitrary(pix, band, shade);
    boxDestroy(&band);
    l_uint32 ink = 0;
    composeRGBPixel(255, 255, 255, &ink);
    int baseline = (height - band_height) / 2 + 8 + line_height - 6;
    for (const std::string& line : lines) {
        l_int32 used = 0;
        pixSetTextline(pix, font, line.c_str(), ink, 20, baseline, &used, nullptr);
        baseline += line_height;
    }
    return pix;
}

void write_bytes(const fs::path& path, const l_uint8* data, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) die("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) die("usage: vkr_asset_standins LIST OUT_DIR");
    setMsgSeverity(L_SEVERITY_ERROR);
    std::ifstream list(argv[1]);
    if (!list) die(std::string("cannot read ") + argv[1]);
    const fs::path out_dir = argv[2];

    L_BMF* font = bmfCreate(nullptr, 8);
    if (font == nullptr) die("no built-in font");

    std::string line;
    int count = 0;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string kind, relative, label;
        int width = 0, height = 0;
        fields >> kind >> width >> height >> relative;
        std::getline(fields >> std::ws, label);
        if (width < 64 || height < 64 || relative.empty() || relative.find("..") != std::string::npos) {
            die("bad line: " + line);
        }
        PIX* pix = draw(width, height, label, font);
        l_uint8* data = nullptr;
        size_t size = 0;
        l_ok failed = kind == "png" ? pixWriteMemPng(&data, &size, pix, 0.0f)
                    : kind == "jpg" ? pixWriteMemJpeg(&data, &size, pix, 80, 0)
                                    : 1;
        pixDestroy(&pix);
        if (failed != 0 || data == nullptr) die("cannot encode " + relative);
        write_bytes(out_dir / relative, data, size);
        lept_free(data);
        ++count;
    }
    bmfDestroy(&font);
    if (count == 0) die("empty list");
    return 0;
}
