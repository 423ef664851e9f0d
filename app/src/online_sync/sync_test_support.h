#pragma once
// What the case-sync tests share: a data directory and a key folder of their own, direct
// looks into the sync store, and a real HTTPS server on the loopback address that answers
// each path from a script and records what it was sent.
//
// The server's certificate is made by the test (self-signed for "sync-test.invalid"). The
// program's client knows nothing of it: route_to_test_server() reaches into the client's
// libcurl handle from here, the test suite, to send "sync-test.invalid" to 127.0.0.1:PORT
// and trust that certificate. No command, variable or argument of the program leads there.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "online_sync/credential.h"
#include "online_sync/service.h"
#include "online_sync/sync_store.h"
#include "online_sync/transport.h"
#include "shell/test_support.h"

namespace vkr::online_sync::test_support {

using vkr::test_support::ScopedEnv;
using vkr::test_support::ScratchDir;

inline constexpr std::string_view kTestHost = "sync-test.invalid";
inline constexpr std::string_view kTestBaseUrl = "https://sync-test.invalid";

// Scratch folders in memory where the machine has one: every store step commits, and on a
// disk each commit waits for the disk.
inline std::string memory_scratch_base() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "";
}

// A data directory and a key folder for one test, with the proxy variables out of the way.
class SyncSandbox {
public:
    SyncSandbox()
        : data_dir_(scratch_ / "data"),
          data_env_("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir_.string()),
          https_proxy_("HTTPS_PROXY", std::nullopt),
          all_proxy_("ALL_PROXY", std::nullopt),
          protection_(platform::UserProtection::with_key_folder(scratch_ / "keys")) {}

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const ScratchDir& scratch() const { return scratch_; }
    const platform::UserProtection& protection() const { return protection_; }
    std::filesystem::path credential_file() const { return data_dir_ / "access" / "sync-credential.dpapi"; }

    // The store opened directly, outside the gate, for setting up and looking.
    store::Connection db() const {
        std::filesystem::create_directories(data_dir_);
        auto db = open_sync_store(data_dir_);
        EXPECT_TRUE(db.has_value());
        return std::move(*db);
    }
    void exec(std::string_view sql) const {
        auto db = this->db();
        EXPECT_TRUE(db.exec(sql).has_value()) << sql;
    }
    std::optional<std::string> state(std::string_view key) const {
        auto db = this->db();
        return read_sync_state(db, key).value();
    }
    void set_state(std::string_view key, std::string_view value) const {
        auto db = this->db();
        EXPECT_TRUE(write_sync_state(db, key, value).has_value());
    }
    std::int64_t count(std::string_view sql) const {
        auto db = this->db();
        return db.query_int64(sql).value();
    }
    void consent(std::string_view scopes_json, std::string_view version = "2026-12-01") const {
        set_state("consent", std::string(R"({"at":1,"scopes":)") + std::string(scopes_json) + R"(,"version":")" +
                                 std::string(version) + "\"}");
    }
    // A queued row as intake would write it, with a body of exactly `bytes` bytes.
    void queue(std::string_view event_id, std::string_view scope, std::size_t bytes = 0,
               std::string_view type = "CASE") const {
        queue_many({std::string(event_id)}, scope, bytes, type);
    }
    // Several rows in one transaction, in the order given.
    void queue_many(const std::vector<std::string>& event_ids, std::string_view scope, std::size_t bytes = 0,
                    std::string_view type = "CASE") const {
        auto db = this->db();
        ASSERT_TRUE(db.exec("BEGIN").has_value());
        for (const std::string& event_id : event_ids) {
            std::string body = R"({"event_id":")" + event_id + R"(","pad":")";
            const std::string tail = R"(","type":")" + std::string(type) + "\"}";
            if (bytes > body.size() + tail.size()) body += std::string(bytes - body.size() - tail.size(), 'x');
            body += tail;
            auto insert = db.prepare(
                "INSERT INTO os_outbox(event_id,scope,case_id,body,bytes,created_at) VALUES(?1,?2,NULL,?3,?4,1)");
            ASSERT_TRUE(insert.has_value());
            ASSERT_TRUE(insert->bind_all(event_id, scope, body, static_cast<std::int64_t>(body.size())).has_value());
            ASSERT_TRUE(insert->run().has_value());
        }
        ASSERT_TRUE(db.exec("COMMIT").has_value());
    }
    std::vector<std::string> queued_ids() const {
        auto db = this->db();
        std::vector<std::string> ids;
        auto select = db.prepare("SELECT event_id FROM os_outbox ORDER BY seq");
        EXPECT_TRUE(select->for_each_row([&](store::Statement& row) { ids.push_back(row.column_text(0).value()); })
                        .has_value());
        return ids;
    }
    void save_credential(std::string id, std::string token) const {
        ASSERT_TRUE(save_sync_credential(protection_, {std::move(id), std::move(token)}).has_value());
    }
    std::optional<SyncCredential> credential() const { return load_sync_credential(protection_); }

private:
    ScratchDir scratch_{memory_scratch_base()};
    std::filesystem::path data_dir_;
    ScopedEnv data_env_;
    ScopedEnv https_proxy_;
    ScopedEnv all_proxy_;
    platform::UserProtection protection_;
};

// The test server's key and self-signed certificate, made once per test program.
struct TestCertificate {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::string pem;

    static const TestCertificate& get() {
        static const TestCertificate made = make();
        return made;
    }

private:
    static TestCertificate make() {
        TestCertificate made;
        made.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
        X509_set_pubkey(cert, made.key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("sync-test.invalid"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:sync-test.invalid"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(cert, made.key, EVP_sha256());
        made.certificate = cert;
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        made.pem.assign(data, static_cast<std::size_t>(size));
        BIO_free(out);
        return made;
    }
};

// One scripted answer of the test server.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    enum class Body { Whole, BreaksOff } form = Body::Whole;
};

struct ReceivedRequest {
    std::string path;
    std::string authorization;  // the header's value, empty when absent
    std::string content_type;
    std::string body;
};

class TestSyncServer {
public:
    TestSyncServer() : server_(TestCertificate::get().certificate, TestCertificate::get().key) {
        for (std::string_view path : {"/v1/enroll", "/v1/consent", "/v1/events", "/v1/delete", "/echo"}) {
            server_.Post(std::string(path), [this](const httplib::Request& request, httplib::Response& response) {
                answer(request, response);
            });
        }
        // Without it the status line and the body wait on each other's acknowledgement.
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        listener_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a server that is already running.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestSyncServer() {
        server_.stop();
        listener_.join();
        if (connect_to_ != nullptr) curl_slist_free_all(connect_to_);
    }
    TestSyncServer(const TestSyncServer&) = delete;
    TestSyncServer& operator=(const TestSyncServer&) = delete;

    int port() const { return port_; }

    // Forgets every script and every request, for the next case on the same server.
    void reset() {
        std::lock_guard lock(mutex_);
        scripts_.clear();
        received_.clear();
    }

    // The next answers for `path`, in order; a path whose script ran out answers 599.
    void script(std::string_view path, ScriptedAnswer answer) {
        std::lock_guard lock(mutex_);
        scripts_[std::string(path)].push_back(std::move(answer));
    }
    std::vector<ReceivedRequest> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> paths;
        for (const ReceivedRequest& request : received()) paths.push_back(request.path);
        return paths;
    }

    // Sends the client's requests for the test host here and trusts this server's certificate.
    void route(SyncHttpClient& client) {
        CURL* curl = static_cast<CURL*>(client.native_handle());
        std::lock_guard lock(mutex_);
        if (connect_to_ == nullptr) {
            connect_to_ = curl_slist_append(
                nullptr, (std::string(kTestHost) + ":443:127.0.0.1:" + std::to_string(port_)).c_str());
        }
        const std::string& pem = TestCertificate::get().pem;
        curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to_), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob), CURLE_OK);
    }
    SyncHttpClient client() {
        SyncHttpClient client = build_sync_http_client().value();
        route(client);
        return client;
    }

    // The case-sync settings of a build configured for this server.
    SyncSettings settings(const SyncSandbox& sandbox, std::int64_t now = 1'800'000'000) {
        return {
            .base_url = std::string(kTestBaseUrl),
            .now = [now] { return now; },
            .protection = sandbox.protection(),
            .make_client = [this]() -> Result<SyncHttpClient> {
                SyncHttpClient client = VKR_TRY(build_sync_http_client());
                route(client);
                return client;
            },
            .random = text::fill_from_system_random,
            .start_worker = [this](const std::string&) { ++worker_starts; },
            .wake_worker = [this] { ++worker_wakes; },
        };
    }
    std::atomic<int> worker_starts{0};
    std::atomic<int> worker_wakes{0};

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        ScriptedAnswer scripted{599, "unscripted"};
        {
            std::lock_guard lock(mutex_);
            received_.push_back({request.path, request.get_header_value("Authorization"),
                                 request.get_header_value("Content-Type"), request.body});
            auto& queue = scripts_[request.path];
            if (!queue.empty()) {
                scripted = std::move(queue.front());
                queue.pop_front();
            }
        }
        response.status = scripted.status;
        if (scripted.status >= 300 && scripted.status < 400) response.set_header("Location", "/echo");
        if (scripted.form == ScriptedAnswer::Body::BreaksOff) {
            // Promises more than it sends, then drops the connection.
            response.set_content_provider(
                scripted.body.size() + 1000, "application/json",
                [text = scripted.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(text.data(), text.size());
                    return false;
                });
            return;
        }
        response.set_content(scripted.body, "application/json");
    }

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread listener_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
    std::vector<ReceivedRequest> received_;
    curl_slist* connect_to_ = nullptr;
};

// A random source that has nothing to give.
inline bool failing_random(std::span<std::uint8_t>) { return false; }

}  // namespace vkr::online_sync::test_support
