#include "support/throwaway_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vantora::testing {

namespace {

namespace fs = std::filesystem;

// The start lies an hour back so that a client whose clock runs slightly behind still accepts the
// certificates.
constexpr long validity_seconds = 7L * 24 * 3600;
constexpr long clock_skew_seconds = 3600;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// Every OpenSSL step reports through here, and the message names the step that failed.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("throwaway certificate: ") + what);
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The extension is built from its text form in a context that names both issuer and subject, so
// values such as hash and keyid:always can be computed from the two certificates.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, value);
    const int added = X509_add_ext(cert, extension, -1);
    // X509_add_ext adds a copy, so the local extension is freed whether or not adding it worked.
    X509_EXTENSION_free(extension);
    check(added == 1, value);
}

// A certificate for `key` named `common_name`; issuer none means self-signed.
Cert new_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    std::uint32_t serial = 0;
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
    // Version value 2 means X.509 v3, which the extensions added later require.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    // Shifting right by one keeps the value below 2^31, so it fits a positive long even where long
    // has 32 bits; for example, 0xFFFFFFFF becomes 0x7FFFFFFF.
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial >> 1)) == 1,
          "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -clock_skew_seconds) != nullptr,
          "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity_seconds) != nullptr,
          "not after");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name.c_str()),
                                     -1, -1, 0) == 1,
          "common name");
    // With no issuer, the certificate names itself as issuer. Signing comes later, in
    // make_throwaway_certificates, once the extensions are in.
    X509* signer = issuer ? issuer : cert.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
    return cert;
}

void write_pem(const fs::path& path, X509* cert, EVP_PKEY* key) {
    // Opening in "w" mode replaces any earlier content, and the Bio handle closes the file at the
    // end of the scope.
    Bio bio(BIO_new_file(path.c_str(), "w"));
    check(bio != nullptr, "open PEM file");
    if (cert) check(PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
    if (key)
        check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
              "write key");
}

std::string random_tag() {
    unsigned char bytes[6];
    check(RAND_bytes(bytes, sizeof bytes) == 1, "random tag");
    std::string tag;
    for (const unsigned char byte : bytes) {
        // Each random byte becomes two lowercase hex digits, high nibble first, so the tag has 12
        // characters; for example, byte 0x3f gives "3f".
        constexpr const char* hex = "0123456789abcdef";
        tag += hex[byte >> 4];
        tag += hex[byte & 0x0F];
    }
    return tag;
}

}  // namespace

CertificateFiles make_throwaway_certificates(const fs::path& folder) {
    Key ca_key = new_key();
    // The random tag gives each run's CA a subject name of its own.
    Cert ca = new_cert(ca_key.get(), "Vantora test CA " + random_tag(), nullptr);
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // The CA is signed only after all its extensions are added, because the signature covers them.
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

    Key server_key = new_key();
    // Passing the CA as issuer makes the server's issuer name equal to the CA's subject.
    Cert server = new_cert(server_key.get(), "127.0.0.1", ca.get());
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_key_usage,
                  "critical,digitalSignature,keyEncipherment");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients match the address they connect to against these entries.
    add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    // keyid:always takes the subject key identifier added to the CA above, and fails if the issuer
    // has none, so the CA's hash extension must stay.
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "sign server certificate");

    // The three paths follow the member order of CertificateFiles: ca_cert, server_cert,
    // server_key.
    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    write_pem(files.ca_cert, ca.get(), nullptr);
    write_pem(files.server_cert, server.get(), nullptr);
    write_pem(files.server_key, nullptr, server_key.get());
    return files;
}

}  // namespace vantora::testing
