/*
 * Takes the place of the part of libjpeg's memory manager that holds coefficient blocks. The
 * library first announces its arrays through request, which only records their shape; realize then
 * adds up their sizes, decides for all of them together whether they go to disk, and allocates
 * whole arrays or windows. After that, access hands out row pointers and moves the window through
 * the file when the wanted rows lie outside it. Failures leave through libjpeg's error_exit, which
 * does not return.
 */
#include "photo/coefficient_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <jerror.h>

namespace vkr::photo {

namespace {
// Each window holds at least this much of its array, so that moving along a scan costs one
// read and one write per few megabytes rather than per block row.
constexpr std::size_t kWindowBytes = 4u << 20;
}  // namespace

// The address of an Array is the handle libjpeg passes back, so it must not move once requested;
// arrays_ therefore holds pointers.
struct CoefficientSpill::Array {
    JDIMENSION blocks_per_row = 0, rows = 0, max_access = 0;
    bool pre_zero = false;
    std::size_t row_bytes = 0;
    std::uint64_t file_offset = 0;
    // The rows in memory: all of them, or a window of `window_rows` from `window_start`.
    std::vector<JCOEF> blocks;  // DCTSIZE2 coefficients per block
    std::vector<JBLOCKROW> row_pointers;
    JDIMENSION window_rows = 0, window_start = 0;
    // Rows below this have been handed to a writer; rows from here on hold nothing worth keeping.
    JDIMENSION first_undefined_row = 0;
    bool dirty = false;
};

CoefficientSpill::CoefficientSpill(std::string folder, std::uint64_t memory_budget)
    : folder_(std::move(folder)), budget_(memory_budget) {}

CoefficientSpill::~CoefficientSpill() {
    if (fd_ >= 0) ::close(fd_);
}

CoefficientSpill& CoefficientSpill::of(j_common_ptr info) { return *static_cast<CoefficientSpill*>(info->client_data); }

void CoefficientSpill::attach(jpeg_decompress_struct& info) {
    info.client_data = this;
    // Saved before its slot is overwritten below, or realize would end up calling itself.
    realize_of_libjpeg_ = info.mem->realize_virt_arrays;
    info.mem->request_virt_barray = request;
    info.mem->realize_virt_arrays = realize;
    info.mem->access_virt_barray = access;
}

jvirt_barray_ptr CoefficientSpill::request(j_common_ptr info, int, boolean pre_zero, JDIMENSION blocks_per_row,
                                           JDIMENSION rows, JDIMENSION max_access) {
    auto array = std::make_unique<Array>();
    array->blocks_per_row = blocks_per_row;
    array->rows = rows;
    // Cut to the array's height, since std::clamp in realize needs its lower bound no larger than
    // its upper one.
    array->max_access = std::min(max_access, rows);
    array->pre_zero = pre_zero != FALSE;
    array->row_bytes = std::size_t{blocks_per_row} * sizeof(JBLOCK);
    CoefficientSpill& self = of(info);
    self.arrays_.push_back(std::move(array));
    // The pointer type is opaque to libjpeg's callers; it only ever hands it back to us.
    return reinterpret_cast<jvirt_barray_ptr>(self.arrays_.back().get());
}

void CoefficientSpill::realize(j_common_ptr info) {
    CoefficientSpill& self = of(info);
    self.realize_of_libjpeg_(info);  // the sample arrays stay libjpeg's own
    std::uint64_t total = 0;
    for (const auto& array : self.arrays_) total += std::uint64_t{array->row_bytes} * array->rows;
    // The arrays spill together or not at all: three arrays of 30 MB pass a 64 MB budget although
    // none does alone.
    const bool spill = !self.folder_.empty() && total > self.budget_;
    if (spill && self.fd_ < 0) {
        self.fd_ = ::open(self.folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (self.fd_ < 0) ERREXIT(info, JERR_TFILE_CREATE);
    }
    std::uint64_t offset = 0;
    for (const auto& array : self.arrays_) {
        if (!array->blocks.empty()) continue;
        array->window_rows = array->rows;
        if (spill) {
            // A row of 2,000 blocks takes 256,000 bytes, so 16 rows fit. The inner max avoids
            // dividing by zero for an empty row.
            const std::size_t wanted = std::max<std::size_t>(1, kWindowBytes / std::max<std::size_t>(1, array->row_bytes));
            array->window_rows = std::clamp<JDIMENSION>(static_cast<JDIMENSION>(wanted), array->max_access, array->rows);
            array->file_offset = offset;
            offset += std::uint64_t{array->row_bytes} * array->rows;
        }
        array->blocks.resize(std::size_t{array->window_rows} * array->blocks_per_row * DCTSIZE2);
        array->row_pointers.resize(array->window_rows);
        for (JDIMENSION row = 0; row < array->window_rows; ++row) {
            // The pointers are set once and stay: moving the window changes which rows the buffer
            // holds, not where it is.
            array->row_pointers[row] =
                reinterpret_cast<JBLOCKROW>(array->blocks.data() + std::size_t{row} * array->blocks_per_row * DCTSIZE2);
        }
    }
}

namespace {

// Loops because one call may move fewer bytes than asked. Reading past the end of the file counts
// as failure.
bool transfer(int fd, bool writing, void* buffer, std::size_t bytes, std::uint64_t offset) {
    auto* at = static_cast<char*>(buffer);
    while (bytes > 0) {
        const ssize_t done = writing ? ::pwrite(fd, at, bytes, static_cast<off_t>(offset))
                                     : ::pread(fd, at, bytes, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += done;
        bytes -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

}  // namespace

JBLOCKARRAY CoefficientSpill::access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start_row, JDIMENSION rows,
                                     boolean writable) {
    CoefficientSpill& self = of(info);
    Array& array = *reinterpret_cast<Array*>(handle);
    JDIMENSION end_row = start_row + rows;
    if (end_row > array.rows || rows > array.max_access || array.blocks.empty()) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    // An array held whole never gets in here, so it needs no file.
    if (start_row < array.window_start || end_row > array.window_start + array.window_rows) {
        // Move the window: write back what was changed in it (only rows ever defined), then
        // read what the new place holds (only rows ever defined).
        auto defined_rows = [&array](JDIMENSION from) {
            const JDIMENSION last = std::min(array.first_undefined_row, std::min(from + array.window_rows, array.rows));
            return last > from ? last - from : 0;
        };
        if (array.dirty) {
            const JDIMENSION count = defined_rows(array.window_start);
            if (!transfer(self.fd_, true, array.blocks.data(), std::size_t{count} * array.row_bytes,
                          array.file_offset + std::uint64_t{array.window_start} * array.row_bytes)) {
                ERREXIT(info, JERR_TFILE_WRITE);
            }
            array.dirty = false;
        }
        // Moving forward, the window starts at the wanted row; moving back, it ends with the
        // wanted rows, which suits a scan in either direction. With 16 rows held from row 100,
        // asking for row 116 loads 116 to 131 and asking for row 99 loads 84 to 99.
        JDIMENSION start = start_row > array.window_start ? start_row : (end_row > array.window_rows ? end_row - array.window_rows : 0);
        start = std::min(start, array.rows - array.window_rows);
        array.window_start = start;
        const JDIMENSION count = defined_rows(start);
        if (!transfer(self.fd_, false, array.blocks.data(), std::size_t{count} * array.row_bytes,
                      array.file_offset + std::uint64_t{start} * array.row_bytes)) {
            ERREXIT(info, JERR_TFILE_READ);
        }
    }
    if (array.first_undefined_row < end_row) {
        JDIMENSION undefined = array.first_undefined_row;
        if (undefined < start_row) {
            if (writable) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);  // a writer skipped rows
            undefined = start_row;                                // a reader may look ahead
        }
        // Reading ahead leaves the mark alone, so those rows still count as undefined and are
        // zeroed again next time.
        if (writable) array.first_undefined_row = end_row;
        if (!array.pre_zero && !writable) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        if (array.pre_zero) {
            for (JDIMENSION row = undefined; row < end_row; ++row) {
                std::memset(array.row_pointers[row - array.window_start], 0, array.row_bytes);
            }
        }
    }
    // Set now because the caller writes through the returned pointers after this call; they hold
    // good until the window moves.
    if (writable) array.dirty = true;
    return array.row_pointers.data() + (start_row - array.window_start);
}

}  // namespace vkr::photo
