#pragma once
// Which recognition pack is in force. A "dorer-recognition" folder beside the program,
// whenever that path exists, replaces the compiled-in pack: it is read and checked again at
// every call (so a mended folder counts from the next call) and, when it fails, its code is
// the answer - the compiled-in pack never stands in for a broken folder, so a technician
// never sees results from a pack other than the one they installed. Without the folder the
// compiled-in pack is loaded and checked once per process and its outcome kept for good.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "recognition_db/recognition_pack.h"

namespace vkr::recognition_db {

inline constexpr std::string_view kPackFolderName = "dorer-recognition";

// Where the pack in force is looked for. The core reads no process paths: the program
// finds the folder it runs from and hands it in here.
class PackSource {
public:
    // Beside the program in `program_folder`. When the program could not find its folder,
    // no pack is in force ("RECOGNITION_PACK_UNAVAILABLE"): the compiled-in pack does not
    // stand in for a folder nobody could look at.
    static PackSource beside_program(const Result<std::filesystem::path>& program_folder);
    // The compiled-in pack alone, with no folder looked at: for tests, benchmarks and fuzz
    // targets, which run from build folders that hold no pack.
    static const PackSource& compiled_in_only();

private:
    friend Result<RecognitionPackHandle> active_recognition_pack(const PackSource& source);
    PackSource() = default;
    // None: no folder is looked at. An error: the program could not find its folder.
    std::optional<Result<std::filesystem::path>> program_folder_;
};

// The pack in force for a program: a handle on the pack, or the refusal code.
Result<RecognitionPackHandle> active_recognition_pack(const PackSource& source);

// A pack folder's three files, read in the order manifest, sources, signatures (the first
// failure ends the read), then loaded.
Result<RecognitionPack> read_recognition_pack_dir(const std::filesystem::path& folder);

// One file of a pack folder, whole, as valid UTF-8 text with its bytes unchanged. Its size
// is judged before reading and again while reading, and only a regular file (links
// followed) is read, so a FIFO or a file that grows cannot hold the caller up.
Result<std::string> read_recognition_pack_file(const std::filesystem::path& folder, std::string_view file_name);

// The one-time cell of the compiled-in pack: empty until first asked, then for the rest of
// its life either the shared pack or the code of the refused load. Concurrent first callers
// wait for the one load. The process keeps one cell over the texts compiled into the
// program; tests make their own over texts of their own.
class CompiledInPackCell {
public:
    explicit CompiledInPackCell(PackTexts texts) : texts_(texts) {}
    CompiledInPackCell(const CompiledInPackCell&) = delete;
    CompiledInPackCell& operator=(const CompiledInPackCell&) = delete;

    Result<RecognitionPackHandle> get();

private:
    friend void embedded_recognition_pack(CompiledInPackCell& cell);
    PackTexts texts_;
    std::once_flag once_;
    std::optional<Result<RecognitionPackHandle>> outcome_;
};

// Loads the cell's texts and stores the outcome in the cell. Runs at most once per cell,
// under the cell's guard.
void embedded_recognition_pack(CompiledInPackCell& cell);

// The texts compiled into the program: manifest, sources, signatures.
PackTexts compiled_in_pack_texts();

// The decision of `active_recognition_pack` for a given program folder and cell.
Result<RecognitionPackHandle> recognition_pack_in_force(const std::filesystem::path& program_folder,
                                                        CompiledInPackCell& compiled_in);

}  // namespace vkr::recognition_db
