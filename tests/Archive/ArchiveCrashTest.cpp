#include <gtest/gtest.h>

#include <functional>

#include "Archive/ExeArchive.h"
#include "ArchiveTestKit.h"

using namespace archive_test;

namespace {

// One step of the sequence: its operations, applied to engine and model.
// `between` delivers one completion between the operations, so later ones
// land while a commit runs.
struct Step {
    std::vector<std::function<void(ExeArchive*, Model*)>> ops;
    bool batch = false;
    bool between = false;
};

auto W(u32 id, u32 stream, size_t n, u32 seed) {
    return [=](ExeArchive* a, Model* m) {
        std::string d = Bytes(n, seed);
        ExeArchiveWrite(a, id, stream, d.data(), u32(d.size()), 0);
        m->Write(id, stream, d);
    };
}
auto D(u32 id) {
    return [=](ExeArchive* a, Model* m) {
        ExeArchiveDelete(a, id);
        m->Delete(id);
    };
}
auto A(u32 id, u32 existing) {
    return [=](ExeArchive* a, Model* m) {
        ExeArchiveAlias(a, id, existing);
        m->Alias(id, existing);
    };
}

std::vector<Step> Sequence() {
    return {
        {{W(100, 0, 700, 1)}},
        {{W(101, 0, 3000, 2), W(101, 1, 20, 3)}, true},
        {{A(200, 100)}},
        {{W(100, 0, 1500, 4)}},
        {{W(102, 0, 100, 5), D(101), W(103, 2, 4000, 6)}, true},
        {{D(100)}},
        {{W(104, 0, 600, 7), W(105, 0, 900, 8), W(104, 0, 50, 9)}, false, true},
        {{D(200), W(106, 0, 0, 10), A(107, 103)}, false, true},
        {{W(103, 2, 5000, 11)}},
    };
}

// Small rewrites, deletes and aliases landing while commits run, so that
// freed extents are asked for again soon.
std::vector<Step> RandomSteps(u32 seed) {
    std::mt19937 rng(seed);
    std::vector<Step> steps;
    for (int s = 0; s < 4; ++s) {
        Step step;
        step.between = true;
        for (int i = 0; i < 12; ++i) {
            u32 id = 100 + rng() % 8;
            u32 r = rng() % 10;
            if (r < 7)
                step.ops.push_back(W(id, rng() % 2, 1 + rng() % 1100, rng()));
            else if (r < 9)
                step.ops.push_back(D(id));
            else
                step.ops.push_back(A(200, id));
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

const std::vector<u32> kIds = {100, 101, 102, 103, 104, 105, 106, 107, 200};

// At every logged operation of every step, several crash images: each must
// hold the state before the step or one reached within it, with every CRC
// valid, both as stored and after a reopen for writing.
TEST(ArchiveCrashTest, EveryCrashPointKeepsACommittedState) {
    MemOwner o;
    Model m;
    o.Open(true);
    o.Pump();
    std::mt19937 rng(2024);
    int images = 0;
    std::vector<Step> steps = Sequence();
    for (Step& s : RandomSteps(99))
        steps.push_back(std::move(s));
    for (const Step& step : steps) {
        o.ClearLog();
        std::vector<View> allowed = {m.View()};
        if (step.batch)
            ExeArchiveSetAutoCommit(o.archive, false);
        for (auto& op : step.ops) {
            op(o.archive, &m);
            if (!step.batch)
                allowed.push_back(m.View());
            if (step.between)
                o.PumpOne();
        }
        if (step.batch)
            ExeArchiveSetAutoCommit(o.archive, true);
        o.Pump();
        allowed.push_back(m.View());
        ASSERT_TRUE(ExeArchiveIsIdle(o.archive));

        for (size_t n = 0; n <= o.log.size(); ++n) {
            for (int trial = 0; trial < 4; ++trial) {
                Image img = o.CrashImage(n, &rng);
                View stored;
                ASSERT_EQ(ReadImage(img, nullptr, &stored), "") << "crash point " << n;
                ASSERT_NE(std::find(allowed.begin(), allowed.end(), stored), allowed.end())
                    << "crash point " << n;
                MemOwner re;
                re.disk = img;
                ASSERT_TRUE(re.Open(true));
                re.Pump();
                EXPECT_EQ(Summary(EngineView(&re, kIds)), Summary(stored));
                re.Close();
                View after;
                ASSERT_EQ(ReadImage(re.disk, nullptr, &after), "");
                EXPECT_EQ(Summary(after), Summary(stored));
                if (trial == 0 && n % 5 == 0)
                    Dump("crash" + std::to_string(images++), img);
            }
        }
    }
}

}  // namespace
