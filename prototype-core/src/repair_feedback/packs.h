#pragma once
// Feedback packs: the technician's events carried out of the journal as one digest-stamped
// object, the receipts that mark a pack exported, and the owner's import of a pack.
//
// The digest covers the text "[1," + "[" + each event's text form, separated by "," +
// "]" + "]", written anew from the records, so the layout of a pack file (indentation,
// member order) never changes it. Notes and origins never leave the store.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "repair_feedback/records.h"
#include "store/connection.h"

namespace vkr::repair_feedback {

inline constexpr std::string_view kFeedbackExportStale = "FEEDBACK_EXPORT_STALE";
inline constexpr std::string_view kFeedbackPackInvalid = "FEEDBACK_PACK_INVALID";

inline constexpr std::uint32_t kPackSchemaVersion = 1;
// The most records an owner pack may hold.
inline constexpr std::size_t kMaxOwnerPackRecords = 10000;

// The text the digest is taken over, and the digest (64 lower-case hexadecimal characters).
std::string feedback_digest_text(std::span<const Event> records);
std::string feedback_pack_sha256(std::span<const Event> records);

// Every event of origin "TECHNICIAN", in recording order, with the digest. Writes nothing.
Result<Pack> export_technician_feedback(store::Connection& db);

// Writes one receipt per record of the pack the page sends back after saving it. Refused
// with "FEEDBACK_EXPORT_STALE", writing nothing, unless the pack is the current export:
// its digest must be the digest of a fresh export, and so must the digest of its records.
Status mark_feedback_exported(store::Connection& db, const Pack& pack);

// Takes an owner's pack into the journal with origin "OWNER_IMPORT" and an empty note, all
// or nothing: the number of events newly recorded. No catalog check, no note limit.
Result<std::uint64_t> import_owner_feedback_pack(store::Connection& db, const Pack& pack);

}  // namespace vkr::repair_feedback
