#pragma once
// Where a progressive JPEG keeps its coefficients. libjpeg holds every coefficient of the
// photo until its last scan has been read: 2 bytes per sample, so 384 MB for a 16,000 x
// 4,000 photo without chroma subsampling, more than the rest of a tile build together. Past
// a budget they go to an unnamed file in a folder the caller names, and libjpeg sees only a
// window of block rows at a time, as its own memory manager would do with a backing store
// (the build of libjpeg-turbo that Debian ships has none).
//
// Internal to the JPEG decoder: libjpeg's headers come with this one.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vkr::photo {

class CoefficientSpill {
public:
    // `folder` empty: everything stays in memory, as libjpeg would keep it.
    CoefficientSpill(std::string folder, std::uint64_t memory_budget);
    ~CoefficientSpill();
    CoefficientSpill(const CoefficientSpill&) = delete;
    CoefficientSpill& operator=(const CoefficientSpill&) = delete;

    // Takes over the coefficient arrays of `info` (call after jpeg_create_decompress).
    void attach(jpeg_decompress_struct& info);

    bool spilled() const { return fd_ >= 0; }

    struct Array;

private:
    static jvirt_barray_ptr request(j_common_ptr info, int pool, boolean pre_zero, JDIMENSION blocks_per_row,
                                    JDIMENSION rows, JDIMENSION max_access);
    static void realize(j_common_ptr info);
    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION start_row, JDIMENSION rows,
                              boolean writable);
    static CoefficientSpill& of(j_common_ptr info);

    std::string folder_;
    std::uint64_t budget_;
    int fd_ = -1;
    void (*realize_of_libjpeg_)(j_common_ptr) = nullptr;
    std::vector<std::unique_ptr<Array>> arrays_;
};

}  // namespace vkr::photo
