// HTTPS for vantrel-web, in the builds that link OpenSSL (VANTREL_WEB_TLS):
// the server's context from a certificate and its key. Included after the
// program's own headers (Asio's netdb.h defines NO_ADDRESS).
#pragma once

#include <string>

// Whether this build serves HTTPS (--tls-cert, --tls-key).
bool tlsBuiltIn();

#if VANTREL_WEB_TLS
#include <boost/asio/ssl/context.hpp>

// Sets up context to serve with the certificate chain in certFile and its
// private key in keyFile (PEM): TLS 1.2 and later, forward-secret AEAD
// ciphers, no compression, no renegotiation. "" or the reason it cannot
// serve with them; fingerprint gets the certificate's SHA-256
// ("AB:CD:..."), for the crew to compare with what the phone shows.
std::string tlsContext(const std::string& certFile, const std::string& keyFile,
                       boost::asio::ssl::context& context, std::string& fingerprint);
#endif
