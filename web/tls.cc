/*
 * Fills a server's OpenSSL context from a certificate file and a key file; builds without
 * VANTREL_WEB_TLS get only a tlsBuiltIn() that answers false. tlsContext() loads the certificate
 * before the key, since the key is checked against it, and makes the fingerprint last. A failure
 * returns at once with text naming the option, which can leave the context partly set up.
 */
#include "web/tls.h"

#if !VANTREL_WEB_TLS

bool tlsBuiltIn() { return false; }

#else

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool tlsBuiltIn() { return true; }

namespace {

// What OpenSSL last said went wrong, and its queue emptied.
std::string openSslReason() {
  std::string reason;
  // Errors come oldest first, so the last one with a text wins; one without leaves the earlier
  // text standing.
  while (const unsigned long e = ERR_get_error()) {
    const char* text = ERR_reason_error_string(e);
    if (text != nullptr) reason = text;
  }
  return reason.empty() ? "not in PEM form" : reason;
}

// A key under a pass phrase is refused, never asked for: nobody types at a
// service, and a prompt would hold the start.
int noPassPhrase(char*, int, int, void*) { return 0; }

}  // namespace

std::string tlsContext(const std::string& certFile, const std::string& keyFile,
                       boost::asio::ssl::context& context, std::string& fingerprint) {
  SSL_CTX* ctx = context.native_handle();
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // TLS 1.2's forward-secret AEAD suites (TLS 1.3 has only such).
  SSL_CTX_set_cipher_list(ctx,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                          "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");

  // Opened just for errno, which tells a missing or unreadable file from one that holds no
  // certificate.
  if (std::FILE* file = std::fopen(certFile.c_str(), "rb"); file != nullptr)
    std::fclose(file);
  else
    return "--tls-cert " + certFile + ": cannot read it: " + std::strerror(errno);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1)
    return "--tls-cert " + certFile + ": no certificate in it (" + openSslReason() + ")";
  std::FILE* file = std::fopen(keyFile.c_str(), "rb");
  if (file == nullptr) return "--tls-key " + keyFile + ": cannot read it: " + std::strerror(errno);
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, noPassPhrase, nullptr);
  std::fclose(file);
  if (key == nullptr)
    return "--tls-key " + keyFile + ": no private key in it without a pass phrase (" + openSslReason() + ")";
  // Compared before the context takes the key, so a mismatch gets its own message. The certificate
  // is borrowed from ctx and not freed here.
  const bool matches = X509_check_private_key(SSL_CTX_get0_certificate(ctx), key) == 1;
  const bool taken = matches && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  // The context keeps its own reference to a key it took, so this one is dropped either way.
  EVP_PKEY_free(key);
  if (!matches) {
    ERR_clear_error();
    return "--tls-key " + keyFile + ": not the key of the certificate in " + certFile;
  }
  if (!taken) return "--tls-key " + keyFile + ": " + openSslReason();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  fingerprint.clear();
  if (X509_digest(SSL_CTX_get0_certificate(ctx), EVP_sha256(), digest, &size) == 1) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < size; ++i) {
      if (i > 0) fingerprint += ':';
      // High half first: byte 0xAB gives 'A' (10), then 'B' (11); SHA-256's 32 bytes make 95
      // characters with the colons.
      fingerprint += HEX[digest[i] >> 4];
      fingerprint += HEX[digest[i] & 15];
    }
  }
  return "";
}

#endif
