#pragma once
/* The TLS engine as our module wyn-tls-openssl offers it: a small C interface over buffers, so
   that a module for another TLS library (the system's own on Windows) can take its place, and so
   that the TLS library is loaded only on the first https connection. The engine never touches a
   socket and never blocks: the stream pushes the ciphertext the socket received, pulls the
   ciphertext to send, and writes and reads plaintext. Certificates are verified inside the
   engine, which reports what failed in library-neutral terms. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WYN_TLS_ENGINE_VERSION 1
/* The module's one export: const WynTlsEngine* wyn_tls_engine(uint32_t version), which returns
   NULL when the module does not offer that version of this interface. */
#define WYN_TLS_ENGINE_ENTRY "wyn_tls_engine"

typedef struct WynTlsContext WynTlsContext;
typedef struct WynTlsSession WynTlsSession;

/* Results of the session calls. */
enum {
    WYN_TLS_OK = 0,
    WYN_TLS_WANT_INPUT = 1, /* more ciphertext from the peer is needed; pull what is pending first */
    WYN_TLS_CLOSED = 2,     /* the peer ended the session in order (close_notify) */
    WYN_TLS_FAILED = -1     /* failure() says why; the session is of no further use */
};

/* What failed. */
enum {
    WYN_TLS_FAILURE_NONE = 0,
    WYN_TLS_FAILURE_INTERNAL = 1,          /* reason: the library's words */
    WYN_TLS_FAILURE_FILE = 2,              /* a file cannot be read; subject: its path, reason: why */
    WYN_TLS_FAILURE_NO_CERTIFICATE = 3,    /* a CA or client certificate file holds no certificate */
    WYN_TLS_FAILURE_KEY = 4,               /* the client key cannot be read; reason says why */
    WYN_TLS_FAILURE_PASSPHRASE_NEEDED = 5, /* the key is protected and no passphrase was given */
    WYN_TLS_FAILURE_PASSPHRASE_WRONG = 6,  /* the passphrase does not open the key */
    WYN_TLS_FAILURE_KEY_MISMATCH = 7,      /* the key does not belong to the certificate */

    /* The server's certificate, checked against the trust store and the host. subject names the
       certificate concerned: for an unknown issuer or a missing intermediate, that issuer. */
    WYN_TLS_FAILURE_SELF_SIGNED = 10,
    WYN_TLS_FAILURE_UNKNOWN_ISSUER = 11,       /* the chain the server sent ends at an untrusted CA */
    WYN_TLS_FAILURE_MISSING_INTERMEDIATE = 12, /* the server sent its certificate alone, and its
                                                  issuer is not in the trust store */
    WYN_TLS_FAILURE_EXPIRED = 13,              /* time: the end of its validity */
    WYN_TLS_FAILURE_NOT_YET_VALID = 14,        /* time: the start of its validity */
    WYN_TLS_FAILURE_NAME_MISMATCH = 15,        /* the certificate names other hosts */
    WYN_TLS_FAILURE_UNTRUSTED = 16,            /* another certificate failure; reason says which */

    /* The handshake. */
    WYN_TLS_FAILURE_PROTOCOL_VERSION = 20,            /* the server speaks no TLS 1.2 or later */
    WYN_TLS_FAILURE_NO_SHARED_CIPHER = 21,            /* no cipher suite or key exchange in common */
    WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REQUIRED = 22, /* asked for one, and none was set */
    WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REFUSED = 23,  /* alert: the server's reason */
    WYN_TLS_FAILURE_ALERT = 24,                       /* another fatal alert; reason: its name */
    WYN_TLS_FAILURE_NOT_TLS = 25                      /* the peer's answer is no TLS at all */
};

typedef struct WynTlsFailure {
    int kind;          /* WYN_TLS_FAILURE_* */
    int alert;         /* the fatal alert the peer sent (TLS numbering), -1 when none */
    int verify_error;  /* the library's number of a certificate failure, 0 when none */
    int depth;         /* of the certificate concerned, 0 for the server's own */
    int64_t time;      /* see the kinds; seconds since 1970 UTC */
    char subject[512]; /* see the kinds; one line, UTF-8 */
    char reason[256];  /* see the kinds; UTF-8 */
} WynTlsFailure;

typedef struct WynTlsCertificate {
    const char* subject; /* "CN=host, O=...", UTF-8 */
    const char* issuer;
    const char* names;  /* the host names and addresses it holds, one per line */
    int64_t not_before; /* seconds since 1970 UTC */
    int64_t not_after;
    uint8_t sha256[32]; /* the fingerprint: SHA-256 of the certificate's DER bytes */
} WynTlsCertificate;

/* Writes the passphrase into buffer (at most size bytes) and returns its length, or -1 when there
   is none. Called only when a key needs one; the engine wipes the buffer after use. */
typedef int (*WynTlsPassphrase)(void* user, char* buffer, int size);

typedef struct WynTlsEngine {
    uint32_t version;    /* WYN_TLS_ENGINE_VERSION */
    uint32_t size;       /* sizeof(WynTlsEngine) as the module was built */
    const char* library; /* the TLS library and its version */

    /* A context trusting the system's store, which is read lazily (never parsed whole); NULL when
       out of memory. Sessions keep what they need: the context may be freed before them. */
    WynTlsContext* (*context_new)(void);
    void (*context_free)(WynTlsContext* context);
    /* Trusts the certificates of a PEM file as well. 0 on failure. */
    int (*context_add_ca_file)(WynTlsContext* context, const char* path, WynTlsFailure* failure);
    /* The client certificate and its key: PEM files (key_path NULL: the key is in the certificate
       file) or a PKCS#12 bundle (key_path NULL). 0 on failure. */
    int (*context_set_client_certificate)(WynTlsContext* context, const char* path, const char* key_path,
                                          WynTlsPassphrase passphrase, void* user, WynTlsFailure* failure);

    /* A client session to host: a DNS name in ASCII, or an IP address literal when host_is_ip (no
       SNI is sent then, and the address is checked against the certificate's IP names). pins:
       pin_count fingerprints of 32 bytes each, of server certificates trusted as they are when
       they do not verify. NULL when out of memory. */
    WynTlsSession* (*session_new)(WynTlsContext* context, const char* host, int host_is_ip,
                                  const uint8_t* pins, size_t pin_count);
    void (*session_free)(WynTlsSession* session);
    /* Drives the handshake: WYN_TLS_OK once it is done and the server verified, else WANT_INPUT or
       FAILED. Pull the pending ciphertext after every call. */
    int (*handshake)(WynTlsSession* session);
    /* Ciphertext received from the peer. 0 when out of memory. */
    int (*push)(WynTlsSession* session, const void* data, size_t size);
    /* Ciphertext waiting to be sent, and taking up to max bytes of it. */
    size_t (*pending)(const WynTlsSession* session);
    size_t (*pull)(WynTlsSession* session, void* data, size_t max);
    /* Encrypts plaintext: OK with *written set, WANT_INPUT or FAILED. */
    int (*write)(WynTlsSession* session, const void* data, size_t size, size_t* written);
    /* Decrypts received plaintext into data: OK with *got above 0, WANT_INPUT, CLOSED or FAILED. */
    int (*read)(WynTlsSession* session, void* data, size_t max, size_t* got);
    /* Queues the close_notify alert. */
    void (*close)(WynTlsSession* session);
    void (*failure)(const WynTlsSession* session, WynTlsFailure* failure);
    /* The server's certificate once received, also when it did not verify; 0 when none has been.
       The strings live as long as the session. */
    int (*peer_certificate)(WynTlsSession* session, WynTlsCertificate* certificate);
    /* The protocol agreed, "TLSv1.3" or "TLSv1.2"; "" before. */
    const char* (*protocol)(const WynTlsSession* session);
} WynTlsEngine;

typedef const WynTlsEngine* (*WynTlsEntry)(uint32_t version);

#ifdef __cplusplus
}
#endif
