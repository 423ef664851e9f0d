#include "recognition_db/pack_in_force.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/file_io.h"
#include "base/unique_fd.h"
#include "recognition_db/compiled_in_pack.h"
#include "text/utf8.h"

namespace vkr::recognition_db {
namespace {

std::unexpected<Error> refuse(std::string_view code, std::string detail) {
    return fail(std::string(code), std::move(detail));
}

CompiledInPackCell& process_cell() {
    // Never destroyed: handles given out must stay valid until the very end of the process,
    // also in threads still running while static objects are torn down.
    static CompiledInPackCell* const cell = new CompiledInPackCell(compiled_in_pack_texts());
    return *cell;
}

}  // namespace

PackTexts compiled_in_pack_texts() {
    return PackTexts{kCompiledInManifest, kCompiledInSources, kCompiledInSignatures};
}

Result<std::string> read_recognition_pack_file(const std::filesystem::path& folder, std::string_view file_name) {
    const std::filesystem::path path = folder / file_name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return refuse(kPackUnavailable, path.string() + ": " + std::strerror(errno));
    if (static_cast<std::uint64_t>(info.st_size) > kMaxPackFileBytes) {
        return refuse(kPackLimit, path.string());
    }
    // Links are followed, as for the metadata above. O_NONBLOCK keeps a FIFO from holding
    // the open up; the reader below then refuses anything but a regular file before
    // reading a byte, and stops one byte past the cap if the file grows meanwhile.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return refuse(kPackUnavailable, path.string() + ": " + std::strerror(errno));
    Result<std::string> bytes = read_opened_file_limited(fd.get(), kMaxPackFileBytes);
    if (!bytes) {
        const bool grew = bytes.error().code == kFileTooLarge;
        return refuse(grew ? kPackLimit : kPackUnavailable, path.string() + ": " + bytes.error().code);
    }
    if (!text::is_valid_utf8(*bytes)) return refuse(kPackUnavailable, path.string() + ": not UTF-8");
    return bytes;
}

Result<RecognitionPack> read_recognition_pack_dir(const std::filesystem::path& folder) {
    const std::string manifest = VKR_TRY(read_recognition_pack_file(folder, kManifestFileName));
    const std::string sources = VKR_TRY(read_recognition_pack_file(folder, kSourcesFileName));
    const std::string signatures = VKR_TRY(read_recognition_pack_file(folder, kSignaturesFileName));
    return load_recognition_pack(PackTexts{manifest, sources, signatures});
}

void embedded_recognition_pack(CompiledInPackCell& cell) {
    Result<RecognitionPack> loaded = load_recognition_pack(cell.texts_);
    if (loaded) {
        cell.outcome_.emplace(std::make_shared<const RecognitionPack>(std::move(*loaded)));
    } else {
        cell.outcome_.emplace(std::unexpected(std::move(loaded).error()));
    }
}

Result<RecognitionPackHandle> CompiledInPackCell::get() {
    std::call_once(once_, [this] { embedded_recognition_pack(*this); });
    return *outcome_;
}

Result<RecognitionPackHandle> recognition_pack_in_force(const std::filesystem::path& program_folder,
                                                        CompiledInPackCell& compiled_in) {
    const std::filesystem::path folder = program_folder / kPackFolderName;
    struct stat info {};
    // Whatever kind of entry the name holds, it is the pack in force once it exists; a
    // file or a broken folder is refused by the read and nothing falls back.
    if (::stat(folder.c_str(), &info) == 0) {
        Result<RecognitionPack> loaded = read_recognition_pack_dir(folder);
        if (!loaded) return std::unexpected(std::move(loaded).error());
        return std::make_shared<const RecognitionPack>(std::move(*loaded));
    }
    return compiled_in.get();
}

PackSource PackSource::beside_program(const Result<std::filesystem::path>& program_folder) {
    PackSource source;
    source.program_folder_ = program_folder;
    return source;
}

const PackSource& PackSource::compiled_in_only() {
    static const PackSource source;
    return source;
}

Result<RecognitionPackHandle> active_recognition_pack(const PackSource& source) {
    if (!source.program_folder_) return process_cell().get();
    const Result<std::filesystem::path>& folder = *source.program_folder_;
    if (!folder || folder->empty()) return refuse(kPackUnavailable, "program folder unknown");
    return recognition_pack_in_force(*folder, process_cell());
}

}  // namespace vkr::recognition_db
