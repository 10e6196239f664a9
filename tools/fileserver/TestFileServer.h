#pragma once
// A loopback file server for tests, written from the wire protocol alone.
// Each host listens on its own loopback address (127.0.0.N) at the given
// ports, checks the connection prefix and hello, announces itself after a
// delay, answers requests with a file header and data frames (compressed,
// against the old version when the client names one it has) within the
// client's acknowledgement window, and can be told to misbehave.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testfs {

// One fault per host; each is meant to make the client drop the host.
enum class Fault {
    kNone,
    kWrongSequence,    // a data frame two sequence numbers ahead
    kBadLength,        // a frame header with length 3
    kEmptyData,        // a data frame without payload
    kDataPastSize,     // the last data frame carries bytes beyond the size
    kSecondHeader,     // another file header in the middle of a file
    kUnrequestedId,    // a file nobody asked for, ahead of the first answer
    kDuplicateFile,    // the first file is sent twice
    kBadChecksumOnce,  // the first sending of each file has a wrong checksum
    kBadChecksumTwice, // the first two sendings of each file do
    kDisconnect,       // closes after the first data frame
    kCloseBeforeInfo,  // closes right after the hello
    kSilence,          // never announces itself, never answers
    kSilentAfterInfo,  // announces itself, then ignores everything
    kSizeBelowPacked,  // the first header announces fewer bytes unpacked than it sends
    kLast = kSizeBelowPacked,
};
const char* FaultName(Fault fault);

constexpr int kInfoManual = -1;  // announce only on ReleaseInfo

struct HostConfig {
    uint32_t addr = 0;            // network order, a loopback address
    std::vector<uint16_t> ports;  // listened on; a port left out refuses
    int infoDelayMs = 0;          // or kInfoManual
    uint32_t programId = 0x1006;
    uint32_t dependencyId = 0x1001;
    uint32_t third = 7;
    uint32_t programOverride = 0;  // the word at offset 28
    Fault fault = Fault::kNone;
    bool once = false;  // serves one connection, then refuses
    // Files answered only delayMs after their first request, while others
    // requested later go ahead of them.
    std::set<uint32_t> delayedIds;
    int delayMs = 0;
    // While set, the delayed files wait on past delayMs until it is cleared;
    // meanwhile a note frame goes every noteEveryMs, so that the client does
    // not take the wait for a dead server.
    std::shared_ptr<std::atomic<bool>> holdDelayed;
    int noteEveryMs = 5000;
};

// What a host saw, for the tests' checks.
struct HostLog {
    std::map<uint16_t, int> accepted;  // connections per port
    std::vector<std::vector<uint8_t>> connectData;  // first 21 bytes of each
    int badPrefix = 0;
    std::vector<std::string> clientErrors;  // protocol faults of the client
    std::vector<std::pair<uint32_t, uint32_t>> requests;  // {file id, old version id}
    int requestFrames = 0;
    int acksAheadOfRequest = 0;  // ack and request in one arrival
    std::vector<uint32_t> acks;
    std::vector<uint32_t> windows;  // set-parameter values
    int pings = 0;
    int cancels = 0;
    int sequenceSteps = 0;
    std::vector<uint32_t> filesSent;  // file ids whose last byte left
    uint32_t compressedAgainstOld = 0;
    uint32_t maxOutstanding = 0;  // unacknowledged payload bytes
    uint32_t maxFrame = 0;
    int infosSent = 0;
    int notesSent = 0;
};

class TestFileServer {
public:
    TestFileServer();
    ~TestFileServer();
    TestFileServer(const TestFileServer&) = delete;
    TestFileServer& operator=(const TestFileServer&) = delete;

    void AddFile(uint32_t fileId, std::vector<uint8_t> content);
    // An old version the server can diff against when a request names it.
    void AddOldVersion(uint32_t oldFileId, std::vector<uint8_t> content);
    // Files named by hexadecimal id ("3005" or "0x3005"); old versions in old/.
    int AddFolder(const std::string& path);
    // count files of mixed sizes from firstId on, the same for the same seed.
    void AddGenerated(uint32_t firstId, uint32_t count, uint32_t seed);

    // Packed payloads are kept in this folder (made owner-only when missing)
    // and taken from it again by servers in any process, once per process:
    // later servers of the process keep them in memory. An entry that does
    // not unpack to the content is packed again. An empty name keeps none;
    // false (packing every file) when the folder is refused: not this
    // user's own, or open to others.
    bool UsePackCache(const std::string& folder);

    // Index of the host, or -1 when a port cannot be bound.
    int AddHost(const HostConfig& config);
    void Start();
    void Stop();

    void ReleaseInfo(int host);
    HostLog Log(int host);

    // The checksum the client expects: CRC-32 of the content continued over
    // the four bytes of the file id.
    static uint32_t Checksum(uint32_t fileId, const std::vector<uint8_t>& content);

    struct Host;

private:
    friend struct Host;
    std::mutex m_lock;
    std::map<uint32_t, std::vector<uint8_t>> m_files;
    std::map<uint32_t, std::vector<uint8_t>> m_old;
    std::vector<std::unique_ptr<Host>> m_hosts;
    std::string m_cacheDir;
    bool m_started = false;
};

// The cache folder the test kits share: $TL_FILESERVER_CACHE, or one in the
// build tree.
std::string PackCacheFolder();

// Drops the payloads this process holds in memory: its next servers take
// them from the cache folder, as those of a new process do.
void ForgetPackedPayloads();

// A free port on 127.0.0.1, for picking the client's port pair.
uint16_t PickPort();

}  // namespace testfs
