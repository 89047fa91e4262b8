// A certificate authority made for one test run, and a server certificate it signed for
// 127.0.0.1 and localhost, written as PEM files.
#pragma once

#include <filesystem>

namespace vantora::testing {

struct CertificateFiles {
    std::filesystem::path ca_cert;      // what a client trusts (SSL_CERT_FILE)
    std::filesystem::path server_cert;  // the server's certificate
    std::filesystem::path server_key;   // its private key
};

// Writes the three files into `folder`; throws when OpenSSL fails.
CertificateFiles make_throwaway_certificates(const std::filesystem::path& folder);

}  // namespace vantora::testing
