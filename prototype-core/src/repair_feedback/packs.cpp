#include "repair_feedback/packs.h"

#include <utility>

#include "repair_feedback/stored_rows.h"
#include "repair_feedback/journal_store.h"
#include "store/statement.h"
#include "store/transaction.h"
#include "text/sha256.h"

namespace vkr::repair_feedback {
namespace {

constexpr std::string_view kTechnicianPayloads = "SELECT payload FROM rf_events WHERE origin='TECHNICIAN' ORDER BY rowid";
constexpr std::string_view kAddReceipt = "INSERT OR IGNORE INTO rf_exports VALUES(?1,?2)";

}  // namespace

std::string feedback_digest_text(std::span<const Event> records) {
    std::string text = "[1,[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text.push_back(',');
        write_feedback_event_json(records[i], text);
    }
    text += "]]";
    return text;
}

std::string feedback_pack_sha256(std::span<const Event> records) {
    return text::sha256_hex(feedback_digest_text(records));
}

Result<Pack> export_technician_feedback(store::Connection& connection) {
    store::Statement rows = VKR_TRY(db(connection.prepare(kTechnicianPayloads)));
    Pack pack;
    pack.schema_version = kPackSchemaVersion;
    for (;;) {
        if (!VKR_TRY(db(rows.step()))) break;
        pack.records.push_back(VKR_TRY(read_stored_event(rows, 0)));
    }
    pack.sha256 = feedback_pack_sha256(pack.records);
    return pack;
}

Status mark_feedback_exported(store::Connection& connection, const Pack& pack) {
    // Read before the transaction; the data gate keeps every other writer of this process
    // out until the receipts are in.
    const Pack fresh = VKR_TRY(export_technician_feedback(connection));
    if (pack.sha256 != fresh.sha256) return fail(std::string(kFeedbackExportStale));
    store::Transaction transaction =
        VKR_TRY(db(store::Transaction::begin(connection, store::TransactionKind::Deferred)));
    store::Statement add_receipt = VKR_TRY(db(connection.prepare(kAddReceipt)));
    for (const Event& record : pack.records) {
        add_receipt.reset();
        // An event id the journal lacks fails the receipt's foreign key.
        VKR_TRY(db(add_receipt.bind_all(pack.sha256, record.event_id)));
        VKR_TRY(db(add_receipt.run()));
    }
    // The current digest alone would let a pack carrying other records (an older pack's,
    // events that never left) stamp receipts on them; only the records that were exported
    // get one.
    if (feedback_pack_sha256(pack.records) != fresh.sha256) return fail(std::string(kFeedbackExportStale));
    VKR_TRY(db(transaction.commit()));
    return ok();
}

Result<std::uint64_t> import_owner_feedback_pack(store::Connection& connection, const Pack& pack) {
    if (pack.schema_version != kPackSchemaVersion || pack.records.size() > kMaxOwnerPackRecords) {
        return fail(std::string(kFeedbackPackInvalid));
    }
    if (feedback_pack_sha256(pack.records) != pack.sha256) return fail(std::string(kFeedbackPackInvalid));
    store::Transaction transaction =
        VKR_TRY(db(store::Transaction::begin(connection, store::TransactionKind::Deferred)));
    FeedbackRecorder recorder = VKR_TRY(FeedbackRecorder::prepare(connection));
    std::uint64_t inserted = 0;
    for (const Event& record : pack.records) {
        // The first record that cannot be recorded ends the import; the transaction going
        // out of scope takes every earlier record back with it.
        if (VKR_TRY(recorder.record(record, "", FeedbackOrigin::OwnerImport))) ++inserted;
    }
    VKR_TRY(db(transaction.commit()));
    return inserted;
}

}  // namespace vkr::repair_feedback
