// The hot update over HTTPS with the certificates checked: servers on loopback with
// certificates of a test authority made here, which the game trusts through "tls_ca_file".
// A certificate of another authority, or one for another address, is a failed exchange.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bootstrap/GameManager.h"
#include "bootstrap/ThreadManager.h"
#include "crypto/Digest.h"
#include "engine/core/Application.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/io/Config.h"
#include "shell/GameSettings.h"
#include "shell/core/Facade.h"
#include "shell/core/Names.h"
#include "shell/core/Places.h"
#include "support/UpdateServers.h"

using namespace LuaFramework;
namespace fs = std::filesystem;

namespace {

// A key and its certificate, signed by an authority (or by itself for an authority).
struct Credential {
    // Both pointers are owned here and stay null until Issue fills them; the OpenSSL free
    // functions accept null.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Credential() = default;
    // The destructor frees both pointers, so a copy would free them a second time.
    Credential(const Credential&) = delete;
    ~Credential()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    void Write(const fs::path& certFile, const fs::path& keyFile) const
    {
        FILE* c = std::fopen(certFile.c_str(), "w");
        PEM_write_X509(c, cert);
        std::fclose(c);
        FILE* k = std::fopen(keyFile.c_str(), "w");
        // No cipher and no passphrase callback: the key is written in plain PEM, which the server
        // can load without asking for a password.
        PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(k);
    }
};

// Builds one extension from OpenSSL's configuration-style text and appends it. X509_add_ext stores
// a copy, so the local extension is freed here.
void Extend(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// An authority when `ip` is empty, else a server certificate for that address.
void Issue(Credential& out, const std::string& name, const Credential* authority, const std::string& ip)
{
    // Raised before use and shared by all calls, so the first certificate gets serial 2 and no two
    // in a run have the same one.
    static long serial = 1;
    out.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    out.cert = X509_new();
    // The field counts from zero, so 2 stands for X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), ++serial);
    // Valid from an hour ago until a day ahead, so a small clock difference does not make a new
    // certificate invalid.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 86400);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(out.cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // Without an authority the certificate is its own issuer. Its subject name has to be set
    // before this, because the issuer name is taken from it.
    X509* issuer = authority ? authority->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuer));
    if (ip.empty()) {
        Extend(out.cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
        Extend(out.cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        Extend(out.cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
        // The game connects by numeric address, so the certificate names an IP entry; this is the
        // value the wrong-address case changes.
        Extend(out.cert, issuer, NID_subject_alt_name, ("IP:" + ip).c_str());
        Extend(out.cert, issuer, NID_ext_key_usage, "serverAuth");
    }
    // The signature covers everything set above, so it comes last; a later change to the
    // certificate would make it invalid.
    X509_sign(out.cert, authority ? authority->key : out.key, EVP_sha256());
}

// Records which of the two ways the update ended, so the frame loop can stop on either. The
// failure text is a fixed prefix plus the file name, and the base class still handles the failure.
struct UpdateProbe : GameManager {
    bool handedOver = false;
    std::string failure;
    void OnResourceInited() override { handedOver = true; }
    void OnUpdateFailed(const std::string& file) override
    {
        failure = "加载失败!>" + file;
        GameManager::OnUpdateFailed(file);
    }
};

}  // namespace

TEST(SecureUpdate, CertificatesOfTheTrustedAuthorityForTheAddressAreTheOnlyOnesTaken)
{
    const fs::path dir = fs::temp_directory_path() / ("truck-tls-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "persistent");
    // Picks a last part from 128 (remainder 0) to 247 (remainder 119), so that runs side by side
    // seldom meet on one address.
    const std::string host = "127.0.0." + std::to_string(128 + std::random_device{}() % 120);
    Credential trusted, other;
    Issue(trusted, "truck test authority", nullptr, "");
    Issue(other, "another authority", nullptr, "");
    {
        // Only the trusted authority's certificate goes into the file the game reads; the other
        // authority is left out.
        FILE* f = std::fopen((dir / "ca.pem").c_str(), "w");
        PEM_write_X509(f, trusted.cert);
        std::fclose(f);
    }
    const std::string script = "-- over https";
    const std::string list = "lua/secure.lua|" + Md5Hex(script.data(), script.size()) + "|1.0.0.1\n";

    struct Case {
        const char* name;
        // The trusted authority in all three cases, so a failure comes from the file server's
        // certificate alone.
        const Credential* hotAuthority;
        const Credential* fileAuthority;
        std::string fileAddress;  // the address the file server's certificate names
        // Just the prefix, with nothing after it: the failure is reported with an empty file name.
        const char* failure;      // nullptr: the update completes
    } cases[] = {
        {"both certificates trusted", &trusted, &trusted, host, nullptr},
        {"the file server's of another authority", &trusted, &other, host, "加载失败!>"},
        {"the file server's for another address", &trusted, &trusted, "127.0.0.1", "加载失败!>"},
    };
    GameSettings::RegisterDefaults();
    auto& config = engine::Config::Instance();
    config.Set("web_ip", host);
    config.Set("web_scheme", "https");
    config.Set("tls_ca_file", (dir / "ca.pem").string());
    config.Set("version_code", 3);
    engine::Application::SetPlatform(engine::Platform::Android);
    engine::Application::SetPersistentDataPath((dir / "persistent").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Credential hotCert, fileCert;
        Issue(hotCert, "update service", c.hotAuthority, host);
        Issue(fileCert, "file server", c.fileAuthority, c.fileAddress);
        // The PEM files are overwritten for each case and must be complete before the servers
        // below are constructed from them.
        hotCert.Write(dir / "hot.pem", dir / "hot.key");
        fileCert.Write(dir / "web.pem", dir / "web.key");
        httplib::SSLServer hot((dir / "hot.pem").c_str(), (dir / "hot.key").c_str());
        httplib::SSLServer web((dir / "web.pem").c_str(), (dir / "web.key").c_str());
        hot.Post("/gameUpdate", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"code":0,"data":"1","msg":""})", "application/json");
        });
        web.Get(R"(/truck/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1] == "files.txt") return res.set_content(list, "text/plain");
            if (req.matches[1] == "lua/secure.lua") return res.set_content(script, "text/plain");
            res.status = 404;
        });
        // Checked before the threads start, because leaving the test with a joinable std::thread
        // would terminate the program.
        ASSERT_TRUE(programs::BindUpdateServers(hot, web, host));
        std::thread hotThread([&] { hot.listen_after_bind(); });
        std::thread webThread([&] { web.listen_after_bind(); });

        std::ofstream(dir / "persistent" / "version.bin") << "3\n";
        const fs::path data = Places::DataDirectory();
        // Clears what the previous case downloaded. Otherwise secure.lua from the successful first
        // case would still be there when the next one expects it to be absent.
        fs::remove_all(data);
        fs::create_directories(data / "lua");
        // An empty local list, so the served script counts as new.
        std::ofstream(data / "files.txt") << "";
        auto gameHost = engine::Entity::Create("GameManager");
        AppFacade::Instance().RemoveManager(ManagerName::Thread);
        AppFacade::Instance().AddManager<ThreadManager>(ManagerName::Thread);
        auto gm = gameHost->AddComponent<UpdateProbe>();
        // Stops on success, on failure or after 3000 frames. On a timeout both results are unset,
        // and the expectations of either branch fail.
        for (int i = 0; i < 3000 && !gm->handedOver && gm->failure.empty(); ++i) {
            engine::World::Instance().Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (c.failure) {
            EXPECT_EQ(gm->failure, c.failure);
            EXPECT_FALSE(fs::exists(data / "lua" / "secure.lua"));
        } else {
            EXPECT_TRUE(gm->handedOver) << gm->failure;
            EXPECT_TRUE(fs::exists(data / "lua" / "secure.lua"));
        }
        engine::DestroyImmediate(gameHost);
        // stop() lets listen_after_bind return, and the joins then finish before the servers and
        // the strings their handlers refer to go away.
        hot.stop();
        web.stop();
        hotThread.join();
        webThread.join();
    }
    fs::remove_all(dir);
}
