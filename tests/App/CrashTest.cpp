/*
 * Checks crash reports by letting child processes fail and reading what they leave behind. Most
 * tests run StartUp in the child of an EXPECT_EXIT, provoke an assertion, signal or stuck thread
 * there, and then examine the exit status and Tolvanir.log in the parent. Settings, hooks and
 * flags changed in a child vanish with it, so results come back only through the exit status, its
 * error output, the log file and, for the mail test, the receiver. The last test runs in the test
 * process itself and so has to put its state back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "App/AppCrash.h"
#include "App/AppCrashMail.h"
#include "Base/os/ExeIo.h"
#include "Base/os/ExeThread.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatCrash.h"
#include "Platform/PlatThread.h"
#include "TestSupport.h"
#include "Text/Const.h"

using testsupport::ReadFile;
using testsupport::SmtpReceiver;
using testsupport::TempDir;

namespace {

// What start-up does before anything can fail.
void StartUp(const TempDir& dir) {
    CrashSetTextSource(ConstTxtEmbGet, 42);  // the program's embedded texts
    CrashInstall();
    CrashSetDataDir(dir.path.c_str());
    LogQueueCreate(0);
}

// Being volatile, the flag hides from the compiler that the recursion never ends. Adding pad[0]
// after the call keeps it from becoming a jump, so every level really uses up at least 512 bytes
// of stack.
volatile bool g_forever = true;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    return g_forever ? Recurse(depth + 1) + pad[0] : 0;
}

// The address lies in the unmapped first page, so the write raises SIGSEGV. The pointer itself is
// volatile too, which keeps the compiler from using the known address to drop or change the store.
void WriteToAddress0x10() {
    volatile int* volatile p = reinterpret_cast<int*>(uintptr_t(0x10));
    *p = 1;
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count as well: "aa" is found
    // twice in "aaa".
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

struct CrashDeathTest : testing::Test {
    TempDir dir;
    std::string Log() { return ReadFile(dir.path / "Tolvanir.log"); }
};

}  // namespace

TEST_F(CrashDeathTest, AssertionAppendsReportAndExitsWithOne) {
    // Both runs use the same directory, so the second child finds the first one's log and has to
    // add to it. Every heading below is therefore expected twice.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EXIT(
            {
                StartUp(dir);
                LogPrintfA(1, "before the crash %d", run);
                for (int i = 0; i < 5; ++i)
                    LogPrintfA(0, "same line");
                LogPrintfA(2, "multi\nline");
                LogPrintfA(0, "same line");
                CrashReportAddText("Device", "gpu: test adapter");
                CrashReportAddText("Archive", "open: data.dat");
                // A later login's account replaces the first.
                CrashSetAccountName(u"first@example.com");
                CrashSetAccountName(u"tester@example.com");
                if (run == 0)
                    AssertFatal("count == 1", "Caller.cpp", 42);
                AssertFatal("", nullptr, 7);
            },
            testing::ExitedWithCode(1), "Assertion");
    }
    std::string log = Log();
    EXPECT_EQ(Count(log, "*--> Crash <--*\r\n"), 2u);  // appended, not replaced
    EXPECT_NE(log.find("*--> Crash <--*\r\nAssertion: count == 1\r\nCaller.cpp(42)\r\nApp: Kv.exe\r\nProgramId: 1\r\n"),
              std::string::npos);
    // The second run passes an empty expression and a null file name. The report prints nothing
    // after "Assertion: " and puts EdError where the file name would be.
    EXPECT_NE(log.find("Assertion: \r\nEdError(7)\r\n"), std::string::npos);
    for (const char* heading : {"*--> System <--*\r\nName: ", "Thread 0x", "*--> Code <--*", "*--> Trace <--*\r\nPc:",
                                "*--> Stack <--*", "*--> Memory <--*", "*--> LogQueue <--*"})
        EXPECT_EQ(Count(log, heading), 2u) << heading;
    EXPECT_NE(log.find(" -8 "), std::string::npos);  // register memory rows
    EXPECT_NE(log.find("+12 "), std::string::npos);
    // This is the first run's queue. Of the six "same line" entries one is listed, even though
    // another line came before the sixth, and the line feed in "multi\nline" has become a space so
    // that each entry stays on one line.
    EXPECT_NE(log.find("*--> LogQueue <--*\r\n(1) before the crash 0\r\n(0) same line\r\n(2) multi line\r\n\r\n"
                       "*--> Device <--*\r\ngpu: test adapter\r\n*--> Archive <--*\r\nopen: data.dat\r\n"
                       "*--> Account <--*\r\ntester@example.com\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("first@example.com"), std::string::npos);
    // Only CRLF line ends, and no zero byte.
    for (size_t i = 0; i < log.size(); ++i) {
        ASSERT_NE(log[i], '\0') << i;
        if (log[i] == '\n') {
            ASSERT_EQ(log[i - 1], '\r') << i;
        }
    }
}

// The report shows the signal number in hexadecimal: SIGSEGV is 11, hence 0000000b. After
// reporting, the process must still die by that signal and not by a normal exit, so that its
// parent sees the real cause.
TEST_F(CrashDeathTest, FatalSignalsAreReported) {
    EXPECT_EXIT(
        {
            StartUp(dir);
            LogPrintfA(3, "about to fault");
            WriteToAddress0x10();
        },
        testing::KilledBySignal(SIGSEGV), "SIGSEGV");
    std::string log = Log();
    EXPECT_NE(log.find("*--> Crash <--*\r\nException: 0000000b SIGSEGV\r\n"
                       "Memory at address 0000000000000010 could not be written\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("(3) about to fault\r\n"), std::string::npos);
    EXPECT_NE(log.find(" -8 "), std::string::npos);

    // Reports are appended, so the first child's log goes away before the next one runs. Otherwise
    // the search could meet text from both.
    std::filesystem::remove(dir.path / "Tolvanir.log");
    EXPECT_EXIT(
        {
            StartUp(dir);
            std::raise(SIGFPE);
        },
        testing::KilledBySignal(SIGFPE), "");
    EXPECT_NE(Log().find("Exception: 00000008 SIGFPE\r\n"), std::string::npos);
}

// A handler running on the used-up stack would fault again at once and leave no report. A log with
// a trace and the queued line shows that the handler had other stack space to work on.
TEST_F(CrashDeathTest, StackOverflowIsReportedFromTheAlternateStack) {
    EXPECT_EXIT(
        {
            StartUp(dir);
            LogPrintfA(0, "deep");
            Recurse(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    std::string log = Log();
    EXPECT_NE(log.find("Exception: 0000000b stack overflow\r\n"), std::string::npos);
    EXPECT_NE(log.find("*--> Trace <--*\r\nPc:"), std::string::npos);
    EXPECT_NE(log.find("(0) deep\r\n"), std::string::npos);
    EXPECT_EQ(log.find(" -8 "), std::string::npos);  // no register rows
}

TEST_F(CrashDeathTest, FailureInsideTheReportStillEnds) {
    EXPECT_EXIT(
        {
            StartUp(dir);
            CrashTestFailInsideReport(1);
            AssertFatal("first", "a.cpp", 1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            StartUp(dir);
            CrashTestFailInsideReport(2);
            AssertFatal("first", "a.cpp", 1);
        },
        testing::ExitedWithCode(1), "");
    // The crash starts as a bad write here, yet the expected end is exit code 1 and not SIGSEGV: a
    // failure inside the report replaces the usual end by signal.
    EXPECT_EXIT(
        {
            StartUp(dir);
            CrashTestFailInsideReport(1);
            WriteToAddress0x10();
        },
        testing::ExitedWithCode(1), "");
    // A second thread failing meanwhile waits; the first ends the process.
    EXPECT_EXIT(
        {
            StartUp(dir);
            std::thread other([] { AssertFatal("second", "b.cpp", 2); });
            AssertFatal("first", "a.cpp", 1);
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(CrashDeathTest, OutOfMemoryIsReportedWithoutTheHeap) {
    // The log line and the extra text go in before allocations start to fail. The report then has
    // to bring out both, although any allocation it tried would fail too.
    EXPECT_EXIT(
        {
            StartUp(dir);
            LogPrintfA(2, "heap low");
            CrashReportAddText("Device", "gpu");
            MemTestFailFrom(1);  // every allocation from now on fails
            MEMALLOC(64, 0);
        },
        testing::ExitedWithCode(1), "Out of memory");
    std::string log = Log();
    // The message names the file and line of the MEMALLOC call. The search stops at the bracket,
    // so moving that line does not break the test.
    EXPECT_NE(log.find("Assertion: Out of memory\r\nCrashTest.cpp("), std::string::npos);
    EXPECT_NE(log.find("(2) heap low\r\n"), std::string::npos);
    EXPECT_NE(log.find("*--> Device <--*\r\ngpu\r\n"), std::string::npos);
}

std::atomic<bool> g_insideLogLock{false};
// Installed as the log's clock, this function never returns, so the thread that asked for the time
// stays inside the log for good. The flag tells the main thread when that point is reached.
u32 BlockingClock() {
    g_insideLogLock.store(true);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST_F(CrashDeathTest, LogLockHeldElsewhereDoesNotStopTheReport) {
    // Waiting for the flag makes sure the lock is taken before the assertion fires. The holder
    // thread is never joined, which works only because AssertFatal ends the process before the
    // thread object would be destroyed.
    EXPECT_EXIT(
        {
            StartUp(dir);
            LogTestSetClock(BlockingClock);
            std::thread holder([] { LogOnceA(0, "x.cpp", 1, "never"); });  // stalls under the log lock
            while (!g_insideLogLock.load())
                std::this_thread::yield();
            AssertFatal("while the log is busy", "a.cpp", 1);
        },
        testing::ExitedWithCode(1), "");
    std::string log = Log();
    // The report cannot get at the queue, so it writes this note in place of the lines and carries
    // on with its later parts.
    EXPECT_NE(log.find("*--> LogQueue <--*\r\n(log busy)\r\n"), std::string::npos);
    EXPECT_NE(log.find("No minidump"), std::string::npos);
}

// int3 raises SIGTRAP, which by default kills the process. The child must instead run on to its
// own exit code 3 and leave no log file at all. The instruction exists on x86 only.
TEST_F(CrashDeathTest, BreakpointIsNoCrash) {
    EXPECT_EXIT(
        {
            StartUp(dir);
            __asm__ volatile("int3");
            std::_Exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "Tolvanir.log"));
}

TEST_F(CrashDeathTest, ExtraTextIsCutAtTheReportSize) {
    EXPECT_EXIT(
        {
            StartUp(dir);
            std::string big(600 * 1024, 'x');
            CrashReportAddText("Big", big.c_str());
            AssertFatal("big", "a.cpp", 1);
        },
        testing::ExitedWithCode(1), "");
    std::string log = Log();
    // The text is 600 * 1024 = 614400 bytes, more than the limit of 0x80000 = 524288. The log must
    // end within 4096 bytes below that limit, which shows that the text was cut and not dropped.
    EXPECT_LT(log.size(), 0x80000u);
    EXPECT_GT(log.size(), 0x7F000u);
}

TEST_F(CrashDeathTest, MailedCopyLeavesOutRawMemory) {
    SmtpReceiver rx;
    ASSERT_NE(rx.port, 0);
    // The receiver lives outside the child, which reaches it by this host entry. Its transcript
    // can therefore still be read after the child has ended.
    std::string host = rx.HostEntry();
    EXPECT_EXIT(
        {
            StartUp(dir);
            CrashMailSetHost(host.c_str());
            CrashMailSetSender("noreply@crash.example");
            CrashMailSetRecipients("bugs@crash.example");
            PlatCrashDialogSetTestAnswer(PLAT_CRASH_SEND, false, "clicked save");
            AssertFatal("mailed", "Mailer.cpp", 9);
        },
        testing::ExitedWithCode(1), "has been sent");
    std::string mail = rx.Transcript();
    std::string log = Log();
    // The log on disk keeps the raw stack, while the loop at the end checks that the mail has no
    // stack, code or register memory rows.
    EXPECT_NE(log.find("*--> Stack <--*"), std::string::npos);
    EXPECT_NE(mail.find("Subject: Error:Assertion "), std::string::npos);
    EXPECT_NE(mail.find("(Mailer.cpp:9) (notes)\r\n"), std::string::npos);
    EXPECT_NE(mail.find("Assertion: mailed\r\nMailer.cpp(9)\r\n"), std::string::npos);
    EXPECT_NE(mail.find("*--> Trace <--*"), std::string::npos);
    EXPECT_NE(mail.find("*--> LogQueue <--*"), std::string::npos);
    EXPECT_NE(mail.find("User notes:\r\nclicked save\r\n"), std::string::npos);
    for (const char* raw : {"*--> Stack <--*", "*--> Code <--*", " -8 ", "+12 "})
        EXPECT_EQ(mail.find(raw), std::string::npos) << raw;
}

// The body needs a function of its own: commas inside braces, as in the lists below, would split
// the macro arguments of EXPECT_EXIT.
[[noreturn]] void DumpTwoWorkers(const TempDir& dir) {
    StartUp(dir);
    std::atomic<u64> ids[2] = {0, 0};
    std::atomic<u64> ticks{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i)
        workers.emplace_back([&, i] {
            ids[i].store(PlatCrashThreadId());
            while (!stop.load())
                ticks.fetch_add(1);
        });
    // An id of 0 means that the worker has not stored its own yet, and the list below needs both
    // real ids.
    while (!ids[0].load() || !ids[1].load())
        std::this_thread::yield();
    // The calling thread is in the list as well, so the dump has to cover the thread that writes
    // it. The last id belongs to no thread here and tests the "(not stopped)" entry.
    CrashDumpThread list[] = {{ids[0].load(), u"W9xWorker"}, {PlatCrashThreadId(), u"Main"},
                              {ids[1].load(), u"ExeTimer"}, {999999999, u"Gone"}};
    CrashWriteThreadDump(list, 4);
    u64 before = ticks.load();
    // If the dump left both workers stopped, ticks would stand still and this loop would never
    // end.
    while (ticks.load() == before)  // the workers run again
        std::this_thread::yield();
    stop.store(true);
    for (auto& w : workers)
        w.join();
    std::_Exit(7);
}

TEST_F(CrashDeathTest, ThreadDumpStopsEachThreadAndGoesOn) {
    EXPECT_EXIT(DumpTwoWorkers(dir), testing::ExitedWithCode(7), "");
    std::string log = Log();
    EXPECT_EQ(log.find("*--> Crash <--*\r\nCheck Deadlock\r\nApp: Kv.exe\r\n"), 0u);
    for (const char* name : {"*--> W9xWorkerThread 0x", "*--> MainThread 0x", "*--> ExeTimerThread 0x"})
        EXPECT_NE(log.find(name), std::string::npos) << name;
    // 0x3b9ac9ff is 999999999, the made-up id. That entry has no registers, so the counts below
    // are 3 for a list of 4.
    EXPECT_NE(log.find("*--> GoneThread 0x3b9ac9ff <--*\r\n(not stopped)\r\n"), std::string::npos);
    EXPECT_EQ(Count(log, "\r\nrip="), 3u);
    EXPECT_EQ(Count(log, "*--> Stack <--*"), 3u);
    EXPECT_EQ(log.find("No minidump"), std::string::npos);  // no dialog, no finish
}

std::atomic<bool> g_release{false};
std::atomic<bool> g_parked{false};
// The thread takes no notice of a shutdown and ends only when g_release is set, which makes it
// reliably stuck.
u32 Parked(ExeThreadRecord*) {
    g_parked.store(true);
    while (!g_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

[[noreturn]] void ShutDownWithAStuckThread(const TempDir& dir) {
    StartUp(dir);
    ExeIoInit();
    PlatThread* t = ThreadCreate(Parked, 0, "Stuck");
    // Shutdown must not begin before the thread is inside its loop, or it might be over before it
    // counts as stuck. It is released only after the dump, so that the join can succeed.
    while (!g_parked.load())
        std::this_thread::yield();
    ExeThreadSetShutdownLimit(200);
    ExeThreadShutdown(1000);
    g_release.store(true);
    PlatThreadJoin(t, 10000);
    std::_Exit(7);
}

[[noreturn]] void OverflowOnARegisteredThread(const TempDir& dir) {
    StartUp(dir);
    // On POSIX systems an alternate signal stack belongs to a single thread, so the main thread's
    // does not help here. ThreadCreate has to provide for the new thread. Exit code 7 would mean
    // that no crash took place, and fails the test.
    PlatThread* t = ThreadCreate([](ExeThreadRecord*) -> u32 { return u32(Recurse(0)); }, 0, "Deep");
    PlatThreadJoin(t, 60000);
    std::_Exit(7);
}

TEST_F(CrashDeathTest, StackOverflowOnARegisteredThreadIsReported) {
    EXPECT_EXIT(OverflowOnARegisteredThread(dir), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(Log().find("Exception: 0000000b stack overflow\r\n"), std::string::npos);
}

TEST_F(CrashDeathTest, RegistryShutdownWritesTheThreadDump) {
    EXPECT_EXIT(ShutDownWithAStuckThread(dir), testing::ExitedWithCode(7), "");
    std::string log = Log();
    EXPECT_EQ(log.find("*--> Crash <--*\r\nCheck Deadlock\r\n"), 0u);
    EXPECT_NE(log.find("*--> StuckThread 0x"), std::string::npos);
    // One set of registers means that only the stuck thread was dumped, not the thread running the
    // shutdown.
    EXPECT_EQ(Count(log, "\r\nrip="), 1u);
}

// The texts belong to the whole process, so the test starts from a null source and sets it back at
// the end. A null text removes the override and brings back the source's default, while slot 10
// stays empty even after a set.
TEST(Crash, TextsHaveDefaultsAndSlotsBeyondNineAreIgnored) {
    CrashSetTextSource(nullptr, 0);
    EXPECT_STREQ(CrashGetText(1), "");
    CrashSetTextSource(ConstTxtEmbGet, 42);  // as the program does
    EXPECT_STREQ(CrashGetText(1), "Don't send");
    EXPECT_STREQ(CrashGetText(8), "Cancel send:%u");
    CrashSetText(1, "Nicht senden");
    CrashSetText(10, "ignored");
    EXPECT_STREQ(CrashGetText(1), "Nicht senden");
    EXPECT_STREQ(CrashGetText(10), "");
    CrashSetText(1, nullptr);
    EXPECT_STREQ(CrashGetText(1), "Don't send");
    CrashSetTextSource(nullptr, 0);
}
