// The TLS engine over OpenSSL 3, built as the module the stream opens on its first https
// connection. Memory BIOs stand between the library and the stream; the system's trust store is
// its hashed folder, where OpenSSL looks up each issuer as it needs it instead of parsing the whole
// bundle; the server's chain is verified with every error recorded, so that the one reported is
// the root cause; a pinned certificate is trusted when its fingerprint matches.
#include "net/TlsEngine.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct WynTlsContext {
    SSL_CTX* Ctx = nullptr;
};

struct WynTlsSession {
    SSL* Ssl = nullptr;
    BIO* In = nullptr;  // both owned by Ssl
    BIO* Out = nullptr;
    std::vector<unsigned char> Pins;  // 32 bytes each
    bool HasClientCertificate = false;
    bool ServerHello = false;
    bool CertificateRequested = false;
    int AlertReceived = -1;
    X509* Leaf = nullptr;
    WynTlsFailure Verify{};  // the worst certificate failure found
    int VerifyRank = INT_MAX;
    bool VerifyRejected = false;
    bool Failed = false;
    WynTlsFailure Failure{};
    std::string Subject, Issuer, Names;
};

namespace {

constexpr size_t KFingerprintSize = 32;
constexpr long KFileLimit = 16L << 20;  // no trust or key file is anywhere near this

void Copy(char* to, size_t size, const std::string& text)
{
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

void SetFailure(WynTlsFailure* failure, int kind, const std::string& reason = std::string())
{
    if (!failure) return;
    *failure = WynTlsFailure{};
    failure->kind = kind;
    failure->alert = -1;
    Copy(failure->reason, sizeof failure->reason, reason);
}

std::string LibraryReason()
{
    const unsigned long error = ERR_peek_last_error();
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    return reason ? reason : "unknown error";
}

// Control bytes from a certificate become "?": its texts end up in an error box.
std::string Printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

std::string NameLine(const X509_NAME* name)
{
    if (!name) return std::string();
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return std::string();
    const unsigned long flags = ((ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT |
                                 XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | XN_FLAG_DN_REV);
    X509_NAME_print_ex(bio, name, 0, flags);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string line = size > 0 ? std::string(data, size_t(size)) : std::string();
    BIO_free(bio);
    return Printable(line);
}

int64_t Seconds(const ASN1_TIME* time)
{
    tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
    return int64_t(timegm(&parts));
}

std::string HostNames(X509* cert)
{
    std::string names;
    const auto add = [&](const std::string& name) {
        if (!names.empty()) names += '\n';
        names += Printable(name);
    };
    auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(sans); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
        if (name->type == GEN_DNS) {
            const ASN1_STRING* dns = name->d.dNSName;
            add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                            size_t(ASN1_STRING_length(dns))));
        } else if (name->type == GEN_IPADD) {
            const ASN1_STRING* ip = name->d.iPAddress;
            char text[INET6_ADDRSTRLEN] = {};
            const int length = ASN1_STRING_length(ip);
            const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
            if (family && inet_ntop(family, ASN1_STRING_get0_data(ip), text, sizeof text)) add(text);
        }
    }
    GENERAL_NAMES_free(sans);
    if (!names.empty()) return names;
    // Without subject alternative names the common name is the one host name checked.
    const X509_NAME* subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
        unsigned char* utf8 = nullptr;
        const int length =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
        if (length > 0) add(std::string(reinterpret_cast<char*>(utf8), size_t(length)));
        OPENSSL_free(utf8);
    }
    return names;
}

// The whole file, which must be a regular one: opened without blocking, so a FIFO cannot hold the
// post, and bounded.
bool ReadWholeFile(const char* path, std::string* bytes, WynTlsFailure* failure)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetFailure(failure, WYN_TLS_FAILURE_FILE, std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > KFileLimit) {
        const bool regular = S_ISREG(info.st_mode);
        ::close(fd);
        SetFailure(failure, WYN_TLS_FAILURE_FILE, regular ? "it is too large" : "it is not a regular file");
        return false;
    }
    bytes->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            SetFailure(failure, WYN_TLS_FAILURE_FILE, std::strerror(error));
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, size_t(n));
        if (long(bytes->size()) > KFileLimit) {
            ::close(fd);
            SetFailure(failure, WYN_TLS_FAILURE_FILE, "it is too large");
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The same, with the path in the failure.
bool ReadFile(const char* path, std::string* bytes, WynTlsFailure* failure)
{
    const bool read = ReadWholeFile(path, bytes, failure);
    if (!read && failure) Copy(failure->subject, sizeof failure->subject, path);
    return read;
}

BIO* MemoryBio(const std::string& bytes)
{
    return BIO_new_mem_buf(bytes.data(), int(bytes.size()));
}

// The caller's passphrase, asked for once however often the decoders want it, and wiped at the end.
struct TPassphrase {
    WynTlsPassphrase Ask = nullptr;
    void* User = nullptr;
    bool Asked = false;
    bool Given = false;
    char Bytes[1024] = {};
    int Size = 0;

    ~TPassphrase() { OPENSSL_cleanse(Bytes, sizeof Bytes); }

    bool Get()
    {
        if (!Asked) {
            Asked = true;
            // One byte stays for the terminating zero PKCS#12 wants.
            const int n = Ask ? Ask(User, Bytes, int(sizeof Bytes) - 1) : -1;
            Given = n >= 0 && n < int(sizeof Bytes);
            Size = Given ? n : 0;
        }
        return Given;
    }
};

int PemPassphrase(char* buffer, int size, int, void* user)
{
    auto* passphrase = static_cast<TPassphrase*>(user);
    if (!passphrase->Get() || passphrase->Size > size) return -1;
    std::memcpy(buffer, passphrase->Bytes, size_t(passphrase->Size));
    return passphrase->Size;
}

bool LooksLikePem(const std::string& bytes)
{
    return bytes.find("-----BEGIN ") != std::string::npos;
}

WynTlsSession* SessionOf(X509_STORE_CTX* store)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    return ssl ? static_cast<WynTlsSession*>(SSL_get_app_data(ssl)) : nullptr;
}

// Records each error of the chain and lets the check go on, so that all are seen; the worst is
// kept: the chain's trust before the dates before the name.
int RecordError(int ok, X509_STORE_CTX* store)
{
    if (ok) return 1;
    WynTlsSession* session = SessionOf(store);
    if (!session) return 0;
    const int error = X509_STORE_CTX_get_error(store);
    const int depth = X509_STORE_CTX_get_error_depth(store);
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    int kind = WYN_TLS_FAILURE_UNTRUSTED;
    int rank = 1;
    std::string subject = cert ? NameLine(X509_get_subject_name(cert)) : std::string();
    int64_t time = 0;
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        kind = WYN_TLS_FAILURE_SELF_SIGNED;
        rank = 0;
        break;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        kind = WYN_TLS_FAILURE_UNKNOWN_ISSUER;
        rank = 0;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: {
        // Sent alone and not trusted: its issuer is either an intermediate the server leaves out,
        // or a CA the store does not hold; both read the same here.
        const int sent = sk_X509_num(X509_STORE_CTX_get0_untrusted(store));
        kind =
            depth == 0 && sent <= 1 ? WYN_TLS_FAILURE_MISSING_INTERMEDIATE : WYN_TLS_FAILURE_UNKNOWN_ISSUER;
        rank = 0;
        if (cert) subject = NameLine(X509_get_issuer_name(cert));
        break;
    }
    case X509_V_ERR_CERT_HAS_EXPIRED:
        kind = WYN_TLS_FAILURE_EXPIRED;
        rank = 2;
        time = cert ? Seconds(X509_get0_notAfter(cert)) : 0;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        kind = WYN_TLS_FAILURE_NOT_YET_VALID;
        rank = 2;
        time = cert ? Seconds(X509_get0_notBefore(cert)) : 0;
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        kind = WYN_TLS_FAILURE_NAME_MISMATCH;
        rank = 3;
        break;
    default:
        break;
    }
    if (rank < session->VerifyRank) {
        session->VerifyRank = rank;
        SetFailure(&session->Verify, kind, X509_verify_cert_error_string(error));
        session->Verify.verify_error = error;
        session->Verify.depth = depth;
        session->Verify.time = time;
        Copy(session->Verify.subject, sizeof session->Verify.subject, subject);
    }
    return 1;
}

int VerifyChain(X509_STORE_CTX* store, void*)
{
    WynTlsSession* session = SessionOf(store);
    if (!session) return 0;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf && leaf != session->Leaf) {
        X509_free(session->Leaf);
        X509_up_ref(leaf);
        session->Leaf = leaf;
    }
    session->VerifyRank = INT_MAX;
    X509_STORE_CTX_set_verify_cb(store, RecordError);
    const int verified = X509_verify_cert(store);
    if (verified > 0 && session->VerifyRank == INT_MAX) return 1;
    if (session->VerifyRank == INT_MAX) {
        SetFailure(&session->Verify, WYN_TLS_FAILURE_UNTRUSTED, LibraryReason());
        session->VerifyRank = 1;
    }
    unsigned char fingerprint[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (leaf && X509_digest(leaf, EVP_sha256(), fingerprint, &size) && size == KFingerprintSize)
        for (size_t i = 0; i + KFingerprintSize <= session->Pins.size(); i += KFingerprintSize)
            if (std::memcmp(session->Pins.data() + i, fingerprint, KFingerprintSize) == 0) {
                X509_STORE_CTX_set_error(store, X509_V_OK);
                return 1;
            }
    session->VerifyRejected = true;
    X509_STORE_CTX_set_error(store, session->Verify.verify_error ? session->Verify.verify_error
                                                                 : X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// Handshake messages and alerts as they pass: whether the server answered and asked for a client
// certificate, and the fatal alert it sent.
void OnMessage(int written, int, int type, const void* data, size_t size, SSL*, void* user)
{
    auto* session = static_cast<WynTlsSession*>(user);
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (written || size < 1) return;
    if (type == SSL3_RT_HANDSHAKE) {
        if (bytes[0] == SSL3_MT_SERVER_HELLO) session->ServerHello = true;
        if (bytes[0] == SSL3_MT_CERTIFICATE_REQUEST) session->CertificateRequested = true;
    } else if (type == SSL3_RT_ALERT && size == 2 && bytes[0] == SSL3_AL_FATAL) {
        session->AlertReceived = bytes[1];
    }
}

int FromAlert(const WynTlsSession* session, int alert)
{
    const bool ownAsked = session->CertificateRequested && session->HasClientCertificate;
    switch (alert) {
    case SSL_AD_PROTOCOL_VERSION:
        return WYN_TLS_FAILURE_PROTOCOL_VERSION;
    case SSL_AD_HANDSHAKE_FAILURE:
        // TLS 1.2 servers, and OpenSSL's on 1.3 too, answer a missing client certificate so.
        if (session->CertificateRequested && !session->HasClientCertificate)
            return WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REQUIRED;
        if (!session->ServerHello) return WYN_TLS_FAILURE_NO_SHARED_CIPHER;
        return ownAsked ? WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REFUSED : WYN_TLS_FAILURE_ALERT;
    case SSL_AD_INSUFFICIENT_SECURITY:
        return WYN_TLS_FAILURE_NO_SHARED_CIPHER;
    case TLS13_AD_CERTIFICATE_REQUIRED:
        return WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REQUIRED;
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_ACCESS_DENIED:
    case SSL_AD_DECRYPT_ERROR:
        return ownAsked ? WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REFUSED : WYN_TLS_FAILURE_ALERT;
    default:
        return WYN_TLS_FAILURE_ALERT;
    }
}

int FromReason(const WynTlsSession* session, int reason)
{
    switch (reason) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
        return WYN_TLS_FAILURE_PROTOCOL_VERSION;
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
    case SSL_R_RECORD_LENGTH_MISMATCH:
        return session->ServerHello ? WYN_TLS_FAILURE_INTERNAL : WYN_TLS_FAILURE_NOT_TLS;
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_NO_CIPHERS_AVAILABLE:
    case SSL_R_NO_SUITABLE_KEY_SHARE:
    case SSL_R_NO_SHARED_GROUPS:
        return WYN_TLS_FAILURE_NO_SHARED_CIPHER;
    default:
        return WYN_TLS_FAILURE_INTERNAL;
    }
}

// The outcome of a failed call, in the interface's terms.
int Outcome(WynTlsSession* session, int result)
{
    const int error = SSL_get_error(session->Ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return WYN_TLS_WANT_INPUT;
    }
    if (error == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        return WYN_TLS_CLOSED;
    }
    session->Failed = true;
    if (session->VerifyRejected) {
        session->Failure = session->Verify;
    } else if (session->AlertReceived >= 0) {
        SetFailure(&session->Failure, FromAlert(session, session->AlertReceived),
                   SSL_alert_desc_string_long(session->AlertReceived));
        session->Failure.alert = session->AlertReceived;
    } else {
        const unsigned long last = ERR_peek_last_error();
        SetFailure(&session->Failure,
                   last ? FromReason(session, ERR_GET_REASON(last)) : WYN_TLS_FAILURE_INTERNAL,
                   LibraryReason());
    }
    ERR_clear_error();
    return WYN_TLS_FAILED;
}

WynTlsContext* ContextNew()
{
    auto* context = new (std::nothrow) WynTlsContext;
    if (!context) return nullptr;
    context->Ctx = SSL_CTX_new(TLS_client_method());
    if (!context->Ctx) {
        delete context;
        return nullptr;
    }
    SSL_CTX* ctx = context->Ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, VerifyChain, nullptr);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    // The hashed folder (SSL_CERT_DIR overrides it, as for every OpenSSL program); an explicit
    // SSL_CERT_FILE is honoured too, but the default bundle is never parsed.
    if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
        const char* dir = std::getenv(X509_get_default_cert_dir_env());
        X509_LOOKUP_add_dir(lookup, dir && *dir ? dir : X509_get_default_cert_dir(), X509_FILETYPE_PEM);
    }
    const char* file = std::getenv(X509_get_default_cert_file_env());
    if (file && *file) X509_STORE_load_file(store, file);
    // A certificate the user added to the trusted ones is an anchor even when it is no root.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error();
    return context;
}

void ContextFree(WynTlsContext* context)
{
    if (!context) return;
    SSL_CTX_free(context->Ctx);
    delete context;
}

int ContextAddCaFile(WynTlsContext* context, const char* path, WynTlsFailure* failure)
{
    std::string bytes;
    if (!ReadFile(path, &bytes, failure)) return 0;
    BIO* bio = MemoryBio(bytes);
    STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    X509_STORE* store = SSL_CTX_get_cert_store(context->Ctx);
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i)
        if (X509* cert = sk_X509_INFO_value(infos, i)->x509) added += X509_STORE_add_cert(store, cert) == 1;
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error();
    if (added == 0) {
        SetFailure(failure, WYN_TLS_FAILURE_NO_CERTIFICATE);
        return 0;
    }
    return 1;
}

// Owners for what the library allocates, and bytes that are wiped when they go.
struct TFree {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
template <class T> using TOwned = std::unique_ptr<T, TFree>;

struct TSecretBytes {
    std::string Bytes;
    ~TSecretBytes() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
};

int ContextSetClientCertificate(WynTlsContext* context, const char* path, const char* keyPath,
                                WynTlsPassphrase ask, void* user, WynTlsFailure* failure)
{
    ERR_clear_error();
    TSecretBytes file;
    TSecretBytes keyFile;
    if (!ReadFile(path, &file.Bytes, failure)) return 0;
    if (keyPath && !ReadFile(keyPath, &keyFile.Bytes, failure)) return 0;
    TPassphrase passphrase;
    passphrase.Ask = ask;
    passphrase.User = user;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    STACK_OF(X509)* chain = sk_X509_new_null();
    bool opened = true;  // false: a PKCS#12 bundle the passphrase did not open
    if (LooksLikePem(file.Bytes)) {
        // The certificate, then the rest of its chain; the key in its own file or in this one.
        if (TOwned<BIO> bio{MemoryBio(file.Bytes)}) {
            cert = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr);
            while (X509* more = cert ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr)
                sk_X509_push(chain, more);
        }
        const std::string& keyBytes = keyPath ? keyFile.Bytes : file.Bytes;
        ERR_clear_error();
        if (cert && keyBytes.find("PRIVATE KEY-----") == std::string::npos) {
            SetFailure(failure, WYN_TLS_FAILURE_KEY, "it holds no private key");
            TOwned<X509> owned{cert};
            TOwned<STACK_OF(X509)> ownedChain{chain};
            return 0;
        }
        if (TOwned<BIO> bio{cert ? MemoryBio(keyBytes) : nullptr})
            key = PEM_read_bio_PrivateKey(bio.get(), nullptr, PemPassphrase, &passphrase);
    } else if (TOwned<PKCS12> bundle{[&] {
                   TOwned<BIO> bio{MemoryBio(file.Bytes)};
                   return bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr;
               }()}) {
        // A bundle without a passphrase opens with none (or the empty one); otherwise it is asked
        // for.
        const char* pass = nullptr;
        if (PKCS12_mac_present(bundle.get()) && PKCS12_verify_mac(bundle.get(), nullptr, 0) != 1) {
            if (PKCS12_verify_mac(bundle.get(), "", 0) == 1)
                pass = "";
            else if (passphrase.Get() &&
                     PKCS12_verify_mac(bundle.get(), passphrase.Bytes, passphrase.Size) == 1)
                pass = passphrase.Bytes;
            else
                opened = false;
        }
        if (opened && PKCS12_parse(bundle.get(), pass, &key, &cert, &chain) != 1) {
            SetFailure(failure, WYN_TLS_FAILURE_KEY, LibraryReason());
            TOwned<STACK_OF(X509)> ownedChain{chain};
            ERR_clear_error();
            return 0;
        }
    }
    TOwned<X509> ownedCert{cert};
    TOwned<EVP_PKEY> ownedKey{key};
    TOwned<STACK_OF(X509)> ownedChain{chain};
    if (!opened || (cert && !key && passphrase.Asked))
        SetFailure(failure,
                   passphrase.Given ? WYN_TLS_FAILURE_PASSPHRASE_WRONG : WYN_TLS_FAILURE_PASSPHRASE_NEEDED);
    else if (!cert)
        SetFailure(failure, WYN_TLS_FAILURE_NO_CERTIFICATE, LibraryReason());
    else if (!key)
        SetFailure(failure, WYN_TLS_FAILURE_KEY, LibraryReason());
    else if (X509_check_private_key(cert, key) != 1)
        SetFailure(failure, WYN_TLS_FAILURE_KEY_MISMATCH);
    else if (SSL_CTX_use_certificate(context->Ctx, cert) != 1 ||
             SSL_CTX_use_PrivateKey(context->Ctx, key) != 1)
        SetFailure(failure, WYN_TLS_FAILURE_KEY, LibraryReason());
    else {
        for (int i = 0; i < sk_X509_num(chain); ++i)
            SSL_CTX_add1_chain_cert(context->Ctx, sk_X509_value(chain, i));
        ERR_clear_error();
        return 1;
    }
    ERR_clear_error();
    return 0;
}

WynTlsSession* SessionNew(WynTlsContext* context, const char* host, int hostIsIp, const uint8_t* pins,
                          size_t pinCount)
{
    auto* session = new (std::nothrow) WynTlsSession;
    if (!session) return nullptr;
    session->Ssl = SSL_new(context->Ctx);
    session->In = BIO_new(BIO_s_mem());
    session->Out = BIO_new(BIO_s_mem());
    if (!session->Ssl || !session->In || !session->Out) {
        BIO_free(session->In);
        BIO_free(session->Out);
        SSL_free(session->Ssl);
        delete session;
        return nullptr;
    }
    // An empty buffer means "wait for more", never the end: the stream reports the end itself.
    BIO_set_mem_eof_return(session->In, -1);
    BIO_set_mem_eof_return(session->Out, -1);
    SSL_set_bio(session->Ssl, session->In, session->Out);
    SSL_set_connect_state(session->Ssl);
    SSL_set_app_data(session->Ssl, session);
    SSL_set_msg_callback(session->Ssl, OnMessage);
    SSL_set_msg_callback_arg(session->Ssl, session);
    if (pins && pinCount) session->Pins.assign(pins, pins + pinCount * KFingerprintSize);
    session->HasClientCertificate = SSL_CTX_get0_certificate(context->Ctx) != nullptr;
    // Server Name Indication is for names only (RFC 6066); an address is checked as an address.
    bool named;
    if (hostIsIp) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->Ssl), host) == 1;
    } else {
        SSL_set_hostflags(session->Ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set_tlsext_host_name(session->Ssl, host) == 1 && SSL_set1_host(session->Ssl, host) == 1;
    }
    if (!named) {
        session->Failed = true;
        SetFailure(&session->Failure, WYN_TLS_FAILURE_INTERNAL, LibraryReason());
    }
    ERR_clear_error();
    return session;
}

void SessionFree(WynTlsSession* session)
{
    if (!session) return;
    SSL_free(session->Ssl);
    X509_free(session->Leaf);
    delete session;
}

int Handshake(WynTlsSession* session)
{
    if (session->Failed) return WYN_TLS_FAILED;
    ERR_clear_error();
    const int result = SSL_do_handshake(session->Ssl);
    if (result == 1) return WYN_TLS_OK;
    const int outcome = Outcome(session, result);
    if (outcome != WYN_TLS_CLOSED) return outcome;
    // The peer's close_notify in the middle of the handshake.
    session->Failed = true;
    SetFailure(&session->Failure, WYN_TLS_FAILURE_ALERT, SSL_alert_desc_string_long(SSL_AD_CLOSE_NOTIFY));
    session->Failure.alert = SSL_AD_CLOSE_NOTIFY;
    return WYN_TLS_FAILED;
}

int Push(WynTlsSession* session, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int piece = int(std::min<size_t>(size, INT_MAX));
        if (BIO_write(session->In, bytes, piece) != piece) return 0;
        bytes += piece;
        size -= size_t(piece);
    }
    return 1;
}

size_t Pending(const WynTlsSession* session)
{
    return BIO_ctrl_pending(session->Out);
}

size_t Pull(WynTlsSession* session, void* data, size_t max)
{
    const int n = BIO_read(session->Out, data, int(std::min<size_t>(max, INT_MAX)));
    return n > 0 ? size_t(n) : 0;
}

int Write(WynTlsSession* session, const void* data, size_t size, size_t* written)
{
    *written = 0;
    if (session->Failed) return WYN_TLS_FAILED;
    ERR_clear_error();
    if (SSL_write_ex(session->Ssl, data, size, written) == 1) return WYN_TLS_OK;
    const int outcome = Outcome(session, 0);
    return outcome == WYN_TLS_CLOSED ? WYN_TLS_FAILED : outcome;
}

int Read(WynTlsSession* session, void* data, size_t max, size_t* got)
{
    *got = 0;
    if (session->Failed) return WYN_TLS_FAILED;
    ERR_clear_error();
    if (SSL_read_ex(session->Ssl, data, max, got) == 1) return WYN_TLS_OK;
    return Outcome(session, 0);
}

void Close(WynTlsSession* session)
{
    if (session->Failed) return;
    ERR_clear_error();
    SSL_shutdown(session->Ssl);
    ERR_clear_error();
}

void Failure(const WynTlsSession* session, WynTlsFailure* failure)
{
    if (session->Failed)
        *failure = session->Failure;
    else
        SetFailure(failure, WYN_TLS_FAILURE_NONE);
}

int PeerCertificate(WynTlsSession* session, WynTlsCertificate* out)
{
    X509* cert = session->Leaf ? session->Leaf : SSL_get0_peer_certificate(session->Ssl);
    if (!cert) return 0;
    session->Subject = NameLine(X509_get_subject_name(cert));
    session->Issuer = NameLine(X509_get_issuer_name(cert));
    session->Names = HostNames(cert);
    *out = WynTlsCertificate{};
    out->subject = session->Subject.c_str();
    out->issuer = session->Issuer.c_str();
    out->names = session->Names.c_str();
    out->not_before = Seconds(X509_get0_notBefore(cert));
    out->not_after = Seconds(X509_get0_notAfter(cert));
    unsigned int size = 0;
    X509_digest(cert, EVP_sha256(), out->sha256, &size);
    ERR_clear_error();
    return 1;
}

const char* Protocol(const WynTlsSession* session)
{
    return SSL_is_init_finished(session->Ssl) ? SSL_get_version(session->Ssl) : "";
}

}  // namespace

// The module's one export (WYN_TLS_ENGINE_ENTRY).
extern "C" __attribute__((visibility("default"))) const WynTlsEngine* wyn_tls_engine(uint32_t version);

const WynTlsEngine* wyn_tls_engine(uint32_t version)
{
    static const WynTlsEngine engine = {
        WYN_TLS_ENGINE_VERSION,
        sizeof(WynTlsEngine),
        OpenSSL_version(OPENSSL_VERSION),
        ContextNew,
        ContextFree,
        ContextAddCaFile,
        ContextSetClientCertificate,
        SessionNew,
        SessionFree,
        Handshake,
        Push,
        Pending,
        Pull,
        Write,
        Read,
        Close,
        Failure,
        PeerCertificate,
        Protocol,
    };
    return version == WYN_TLS_ENGINE_VERSION ? &engine : nullptr;
}
