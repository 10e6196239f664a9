#pragma once
// The file of a sound whose name is a URL: an HTTP/1.1 connection, direct or
// through the engine's proxy, whose body is served forward only, with the
// Shoutcast metadata blocks taken out and turned, with the stream's headers,
// into tags. Reads end after a time-out, so a stalled server never holds a
// thread for good.
#include <cstdint>

#include "Sound/Engine/src/SndLibFile.h"

struct SndLibTagList;

// What the network file talks through: a socket, or bytes a test supplies.
class SndLibNetLink {
public:
    virtual ~SndLibNetLink() = default;
    virtual SndLibResult Send(const void* data, uint32_t length) = 0;
    // At least one byte, or 22 closed, 53 timed out, 51 error.
    virtual SndLibResult Receive(void* buffer, uint32_t size, uint32_t* received) = 0;
};

// Makes the link to a host and port (null: sockets). Returns the previous.
using SndLibNetConnector = SndLibResult (*)(const char* host, uint16_t port, SndLibNetLink** link);
SndLibNetConnector SndLibFileNetSetConnector(SndLibNetConnector connector);
// How long a socket read may wait (5000 ms unless set).
void SndLibFileNetSetTimeout(uint32_t ms);

// The engine-wide proxy: host (empty: none), port and an authorisation
// already in Base64 (empty: none).
SndLibResult SndLibFileNetSetProxy(const char* host, uint16_t port, const char* authorisation);
// The system's setter of it: every system of the engine shares the one.
inline SndLibResult SndLibSystemSetNetworkProxy(class SndLibSystem*, const char* host, uint16_t port,
                                                const char* authorisation) {
    return SndLibFileNetSetProxy(host, port, authorisation);
}

// 37 when the output does not fit (terminator included).
SndLibResult SndLibBase64Encode(const char* text, char* out, uint32_t outSize);
// Fills what is asked; the authorisation is the user information in Base64.
// "https" and "mms" give `secure` and `mms` so the caller can refuse them.
SndLibResult SndLibParseUrl(const char* url, char* host, uint32_t hostSize, char* auth, uint32_t authSize,
                            uint16_t* port, char* path, uint32_t pathSize, bool* mms, bool* secure);
// The status code of "HTTP/1.0", "HTTP/1.1" or "ICY" lines; 37 otherwise.
SndLibResult SndLibParseStatusLine(const char* line, int32_t* status);

constexpr uint32_t kSndLibNetLineMax = 8191;
constexpr uint32_t kSndLibNetHeaderBytesMax = 65536;
constexpr uint32_t kSndLibNetMetaBufferSize = 4081;

class SndLibNetFile final : public SndLibFile {
public:
    SndLibNetFile();
    ~SndLibNetFile() override;
    SndLibResult GetTag(SndLibTag** tag) override;
    SndLibResult DeviceOpen(const void* name, uint32_t* size) override;
    SndLibResult DeviceClose() override;
    SndLibResult DeviceRead(void* buffer, uint32_t count, uint32_t* read) override;
    SndLibResult DeviceSeek(uint32_t position) override;

    SndLibNetLink* m_link = nullptr;
    int32_t m_protocol = -1;  // 1 HTTP, 2 Shoutcast, 3 Icecast
    uint32_t m_bodyPosition = 0;
    uint32_t m_bodyLength = kSndLibFileUnknownLength;  // Content-Length
    int32_t m_status = 0;
    uint32_t m_metaInterval = 0;
    uint32_t m_metaLeft = 0;
    char* m_meta = nullptr;
    int32_t m_hint = 0;  // 3 Ogg, 4 MP3
    SndLibTagList* m_tags = nullptr;
    bool m_chunked = false;
    bool m_chunkSeen = false;
    bool m_chunkEnded = false;
    uint32_t m_chunkLeft = 0;

private:
    SndLibResult HttpOpen(const char* url, char* host, char* path, const char* auth, uint16_t port);
    SndLibResult Header(const char* line);
    SndLibResult ReadLine(char* line, uint32_t size, uint32_t* total);
    SndLibResult ReceiveSome(void* buffer, uint32_t size, uint32_t* got);
    SndLibResult ReceiveExact(void* buffer, uint32_t size);
    SndLibResult NextChunk();
    SndLibResult Metadata(bool parse);
    void CloseLink();

    uint8_t m_in[4096] = {};
    uint32_t m_inAt = 0;
    uint32_t m_inHave = 0;
};
