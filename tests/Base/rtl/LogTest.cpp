/*
 * Drives the logger and checks the text that listeners and queue readers receive. CaptureScope
 * registers Capture for the length of a test, and Capture appends each line to the shared g_seen,
 * which is cleared when a scope begins. Queue readers are separate positions in one shared queue,
 * and the tests destroy the ones they create. A fake clock lets the repeat filter be tested
 * without waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"

namespace {

std::vector<std::pair<u32, std::u16string>> g_seen;
void Capture(u32 level, const char16_t* text) {
    g_seen.emplace_back(level, text);
}
void Other1(u32, const char16_t*) {}
void Other2(u32, const char16_t*) {}
void Other3(u32, const char16_t*) {}
void Other4(u32, const char16_t*) {}

std::vector<std::u16string> Drain(LogQueueReader* reader) {
    std::vector<std::u16string> out;
    // 99 is not a level, so the check after the loop proves that the last read, the one returning
    // nullptr, wrote LOG_QUEUE_END.
    u32 level = 99;
    while (const char16_t* t = LogQueueRead(reader, &level))
        out.emplace_back(t);
    EXPECT_EQ(level, LOG_QUEUE_END);
    return out;
}

u32 g_now;
u32 FakeClock() {
    return g_now;
}

struct CaptureScope {
    CaptureScope() {
        g_seen.clear();
        LogAddListener(Capture);
    }
    // Runs even when a failed ASSERT returns early, so the listener does not keep its slot into
    // the next test.
    ~CaptureScope() { LogRemoveListener(Capture); }
};

}  // namespace

TEST(Log, FormatsIntoCutUtf16Lines) {
    CaptureScope scope;
    // The text holds a two-byte and a four-byte UTF-8 character; the second becomes a surrogate
    // pair in UTF-16.
    LogPrintfA(2, "Unable to create file '%s' (%u)", "caf\xC3\xA9\xF0\x9D\x84\x9E", 5u);
    // C3 opens a two-byte character but a space follows, and FF never occurs in UTF-8. Each bad
    // byte turns into one U+FFFD and the space is kept.
    LogPrintfA(0, "bad \xC3 utf8 \xFF");
    // %s takes text of the format's own width and %S the other width, so in this wide format %S
    // reads a narrow string.
    LogPrintfW(1, u"%s|%S|%5d|%-3c|%.2f|%x|%%|%.3s", u"wide", "narrow", 42, u'z', 2.5, 255u, u"abcdef");
    // A line holds at most 1023 units. The rest of the 2000 is dropped, not carried into a second
    // line, as the count of five lines shows.
    LogPrintfA(3, "%s", std::string(2000, 'a').c_str());
    std::u16string longWide(2000, u'b');
    LogPrintfW(3, u"%s", longWide.c_str());
    ASSERT_EQ(g_seen.size(), 5u);
    EXPECT_EQ(g_seen[0].first, 2u);
    EXPECT_EQ(g_seen[0].second, u"Unable to create file 'caf\u00e9\U0001D11E' (5)");
    EXPECT_EQ(g_seen[1].second, u"bad \uFFFD utf8 \uFFFD");
    EXPECT_EQ(g_seen[2].second, u"wide|narrow|   42|z  |2.50|ff|%|abc");
    EXPECT_EQ(g_seen[3].second, std::u16string(1023, u'a'));
    EXPECT_EQ(g_seen[4].second, std::u16string(1023, u'b'));
}

TEST(Log, ListenerTableHoldsFour) {
    CaptureScope scope;  // takes one slot
    LogAddListener(Other1);
    LogAddListener(Other2);
    LogAddListener(Other3);
    LogRemoveListener(Capture);
    LogAddListener(Capture);  // the freed slot
    LogAddListener(Other4);   // a fifth: ignored
    LogPrintfA(0, "x");
    EXPECT_EQ(g_seen.size(), 1u);
    LogRemoveListener(Other1);
    LogAddListener(Other4);
    // The listener table outlives the test, so slots left taken here would be missing in later
    // tests.
    LogRemoveListener(Other2);
    LogRemoveListener(Other3);
    LogRemoveListener(Other4);
    LogRemoveListener(Other4);  // absent: no-op
}

TEST(Log, QueueReadersSeeLinesInOrder) {
    // This reader exists before the first line, which makes the queue keep lines for the reader
    // that later starts from the beginning.
    LogQueueReader* startup = LogQueueCreate(0);
    LogPrintfA(0, "one");
    LogPrintfA(1, "two");
    LogPrintfA(2, "three");
    LogQueueReader* crash = LogQueueCreate(LOG_QUEUE_FROM_START);
    u32 level = 99;
    EXPECT_EQ(std::u16string(LogQueueRead(crash, &level)), u"one");
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(std::u16string(LogQueueRead(crash, &level)), u"two");
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(std::u16string(LogQueueRead(crash, &level)), u"three");
    EXPECT_EQ(LogQueueRead(crash, &level), nullptr);
    EXPECT_EQ(level, LOG_QUEUE_END);
    // Reaching the end is not final: a reader that got nullptr goes on with the next line logged.
    LogPrintfA(3, "four");
    EXPECT_EQ(std::u16string(LogQueueRead(crash, &level)), u"four");
    EXPECT_EQ(level, 3u);

    // A reader placed at the end sees only what comes later.
    LogQueueReader* late = LogQueueCreate(0);
    LogPrintfA(0, "five");
    std::vector<std::u16string> walked;  // the crash path's read: every line held
    // The walk moves no reader, so the drains below still return what each had left: one line,
    // five and one. The callback captures nothing and gets its vector through ctx.
    EXPECT_TRUE(LogQueueWalk([](void* ctx, u32, const char16_t* t) {
        static_cast<std::vector<std::u16string>*>(ctx)->emplace_back(t);
    }, &walked));
    EXPECT_EQ(walked, (std::vector<std::u16string>{u"one", u"two", u"three", u"four", u"five"}));
    EXPECT_EQ(Drain(late), std::vector<std::u16string>{u"five"});
    EXPECT_EQ(Drain(startup).size(), 5u);
    EXPECT_EQ(Drain(crash), std::vector<std::u16string>{u"five"});


    LogQueueDestroy(late);
    LogQueueDestroy(crash);
    LogQueueDestroy(startup);
    // Without readers nothing is kept.
    LogPrintfA(0, "lost");
    LogQueueReader* after = LogQueueCreate(LOG_QUEUE_FROM_START);
    EXPECT_TRUE(Drain(after).empty());
    LogQueueDestroy(after);
}

TEST(Log, QueueMemoryIsCapped) {
    LogQueueSetLimit(4096);
    LogQueueReader* startup = LogQueueCreate(0);  // never reads, like start-up's
    for (int i = 0; i < 5000; ++i)
        LogPrintfA(0, "line %d", i);
    LogQueueReader* crash = LogQueueCreate(LOG_QUEUE_FROM_START);
    std::vector<std::u16string> lines = Drain(crash);
    // Over the limit the oldest lines are dropped although startup has not read them, while the
    // newest line is kept.
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 200u);
    EXPECT_EQ(lines.back(), u"line 4999");
    // A line just handed out survives pruning until the next read.
    LogPrintfA(0, "held");
    u32 level;
    const char16_t* held = LogQueueRead(crash, &level);
    for (int i = 0; i < 500; ++i)
        LogPrintfA(0, "more %d", i);
    EXPECT_EQ(std::u16string(held), u"held");
    LogQueueDestroy(crash);
    LogQueueDestroy(startup);
    // The limit is shared by the whole process, so it has to be put back for later tests.
    LogQueueSetLimit(LOG_QUEUE_DEFAULT_LIMIT);
}

TEST(Log, OnceSuppressesRepeatsForTenSeconds) {
    CaptureScope scope;
    LogTestSetClock(FakeClock);
    g_now = 1000;
    static const char kFile[] = "Caller.cpp";
    LogOnceA(1, kFile, 10, "disk %d%%", 5);
    LogOnceA(1, kFile, 10, "disk %d%%", 5);
    LogOnceA(1, kFile, 10, "disk %d%%", 6);  // other text
    LogOnceA(1, kFile, 11, "disk %d%%", 5);  // other line
    // At 10999 the first report is 9999 old and the repeat is still held back. That attempt must
    // not restart the window, or the call at 11000 would be held back too.
    g_now += 9999;
    LogOnceA(1, kFile, 10, "disk %d%%", 5);
    g_now += 1;
    LogOnceA(1, kFile, 10, "disk %d%%", 5);  // window over
    LogOnceW(2, kFile, 12, u"100%s");        // not a format
    // The fake clock would otherwise stay in place for later tests.
    LogTestSetClock(nullptr);
    std::vector<std::u16string> texts;
    for (auto& [level, text] : g_seen)
        texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"disk 5%", u"disk 6%", u"disk 5%", u"disk 5%", u"100%s"}));
}

TEST(Log, ConcurrentWritersAndReader) {
    // Created before the writers start, so none of their 4 * 2000 lines can precede it.
    LogQueueReader* reader = LogQueueCreate(0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 2000; ++i)
                LogPrintfA(u32(t), "w%d %d", t, i);
        });
    size_t read = 0;
    std::thread consumer([&] {
        u32 level;
        while (!stop.load())
            while (LogQueueRead(reader, &level))
                ++read;
    });
    for (auto& w : writers)
        w.join();
    // Set only once the writers are done, yet the consumer may see it with lines still queued.
    // Drain collects those after the join, when the reader is used by one thread again.
    stop.store(true);
    consumer.join();
    read += Drain(reader).size();
    EXPECT_EQ(read, 8000u);
    LogQueueDestroy(reader);
}

TEST(LogDeathTest, ProgrammingErrorsAreFatal) {
    // Levels 0 to 3 are accepted, so 4 is the first bad one.
    EXPECT_EXIT(LogPrintfA(4, "x"), testing::ExitedWithCode(1), "level");
    EXPECT_EXIT(LogQueueDestroy(nullptr), testing::ExitedWithCode(1), "reader");
    EXPECT_EXIT(LogAddListener(nullptr), testing::ExitedWithCode(1), "listener");
}

TEST(Log, SourcePositionLeadsTheLine) {
    CaptureScope scope;
    LogPrintfSrc(1, "MdlApi.cpp", 77, "Model %S missing link location %#x", u"a.mdl", 0x12u);
    LOG_SRC(2, "%d", 5);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].first, 1u);
    EXPECT_EQ(g_seen[0].second, u"MdlApi.cpp(77): Model a.mdl missing link location 0x12");
    // Only the 12 characters up to the bracket are compared, because the line number after it
    // changes whenever this file is edited.
    EXPECT_EQ(g_seen[1].second.substr(0, 12), u"LogTest.cpp(");
}
