/*
 * Lets a test play every part around the pool by hand: time, wire bytes, the client's callbacks
 * and the saved port. Le and Frame build what a server would send, and SplitFrames takes apart
 * what the client sent, using the same four-byte header. The callbacks are plain functions that
 * find their FakeClient through one static pointer, so Entry has to run before the first of them.
 * They record under a lock, which lets a test read the lists while another thread is still
 * delivering.
 */
#pragma once
// Shared pieces of the file-server pool tests: a fake clock, a fake request
// side and a fake network that the test drives step by step.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Archive/FcSrv.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Time.h"

namespace fctest {

// Keeps its value from one test to the next in a process, so tests should measure from FakeMs
// instead of assuming the start value.
inline std::atomic<u32> g_now{1000000};
inline u32 FakeMs() {
    return g_now.load();
}
inline void Advance(u32 ms) {
    g_now += ms;
}

inline std::vector<u8> Le(std::initializer_list<u32> words) {
    std::vector<u8> out;
    for (u32 w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(w >> (8 * i)));
    return out;
}

// The length in the header counts the header too: an 8-byte payload gives 12, stored as 0C 00. A
// nonzero length argument replaces the computed one, so a test can send a header that disagrees
// with its payload; 0 means compute it.
inline std::vector<u8> Frame(u8 seq, u8 type, const std::vector<u8>& payload, u32 length = 0) {
    const u32 n = length ? length : u32(payload.size() + 4);
    std::vector<u8> f{seq, type, u8(n), u8(n >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

inline u32 Get32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// Frames the client sent, split at their headers.
struct SentFrame {
    u8 seq;
    u8 type;
    std::vector<u8> payload;
};
inline std::vector<SentFrame> SplitFrames(const std::vector<u8>& bytes) {
    std::vector<SentFrame> out;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const u32 n = u32(bytes[at + 2]) | u32(bytes[at + 3]) << 8;
        EXPECT_GE(n, 4u);
        // A length below four cannot cover its own header, and zero would keep the loop in place
        // for ever. One that runs past the end would read outside the buffer.
        if (n < 4 || at + n > bytes.size())
            break;
        out.push_back({bytes[at], bytes[at + 1], std::vector<u8>(bytes.begin() + long(at) + 4,
                                                                 bytes.begin() + long(at + n))});
        at += n;
    }
    // Leftover bytes fail the test here, but the frames already split are still returned.
    EXPECT_EQ(at, bytes.size());
    return out;
}

// The request side as the pool sees it.
struct FakeClient {
    struct Ready {
        u32 program, dependencies, third;
    };
    struct File {
        u32 id, checksum, uncompressed;
        std::vector<u8> data;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Ready> ready;
    std::vector<File> files;
    std::vector<u32> cancels;
    u32 accept = 1;  // the answer to a received file
    // Optional hook run inside onFileReceived (lock not held).
    u32 (*onFile)(const File& f) = nullptr;

    static FakeClient* s_current;
    static void OnReady(u32 p, u32 d, u32 t) {
        {
            std::lock_guard<std::mutex> g(s_current->lock);
            s_current->ready.push_back({p, d, t});
        }
        s_current->changed.notify_all();
    }
    // Takes ownership of data: the bytes are copied into f before the block is freed, so the
    // caller must not use it afterwards.
    static u32 OnFile(u32 id, u32 checksum, u32 uncompressed, u32 size, void* data) {
        File f{id, checksum, uncompressed, std::vector<u8>(static_cast<u8*>(data), static_cast<u8*>(data) + size)};
        MemFree(data);
        u32 result = s_current->accept;
        // The hook's answer replaces accept. It runs before the file is recorded, so FileCount
        // does not include that file yet.
        if (s_current->onFile)
            result = s_current->onFile(f);
        {
            std::lock_guard<std::mutex> g(s_current->lock);
            s_current->files.push_back(std::move(f));
        }
        s_current->changed.notify_all();
        return result;
    }
    static void OnCancel(u32 id) {
        std::lock_guard<std::mutex> g(s_current->lock);
        s_current->cancels.push_back(id);
    }
    FcSrvClient Entry() {
        s_current = this;
        return FcSrvClient{OnReady, OnFile, OnCancel};
    }
    Ready LastReady() {
        std::lock_guard<std::mutex> g(lock);
        // All ones marks that nothing was reported, since zeros could be a real report.
        return ready.empty() ? Ready{~0u, ~0u, ~0u} : ready.back();
    }
    size_t ReadyCount() {
        std::lock_guard<std::mutex> g(lock);
        return ready.size();
    }
    size_t FileCount() {
        std::lock_guard<std::mutex> g(lock);
        return files.size();
    }
};
inline FakeClient* FakeClient::s_current = nullptr;

// A scratch profile file in the system's temporary folder.
struct TempProfile {
    std::filesystem::path path;
    TempProfile() {
        static std::atomic<int> n{0};
        path = std::filesystem::temp_directory_path() /
               ("fcsrv-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" + std::to_string(n++) + ".ini");
        std::filesystem::remove(path);
    }
    ~TempProfile() { std::filesystem::remove(path); }
    std::u16string Path16() const {
        std::u16string out;
        for (char c : path.string())
            out += char16_t(u8(c));
        return out;
    }
    void Write(u32 port) {
        HProfile p = ProfileCreate();
        ProfileSetUInt(p, u"File", u"ClientPort", port, 0);
        ASSERT_EQ(ProfileSave(p, Path16().c_str()), 1);
        ProfileClose(p);
    }
    // Gives 0 for a missing file as well as for a missing value, so a test needs a nonzero port to
    // tell a saved one apart.
    u32 Read() {
        HProfile p = ProfileCreate();
        if (!ProfileAddFile(p, Path16().c_str())) {
            ProfileClose(p);
            return 0;
        }
        const u32 port = ProfileGetUInt(p, u"File", u"ClientPort", 0, 0);
        ProfileClose(p);
        return port;
    }
};

}  // namespace fctest
