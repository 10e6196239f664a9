#include <gtest/gtest.h>

#include "tests/Platform/display/DisplayScript.h"

namespace {

using display_script::Seen;

std::vector<std::pair<uint32_t, uintptr_t>> Messages(const std::vector<Seen>& seen) {
    std::vector<std::pair<uint32_t, uintptr_t>> out;
    for (const Seen& s : seen)
        out.emplace_back(s.msg, s.wParam);
    return out;
}

}  // namespace

// The headless half of the script: what the real display must match too.
TEST(PlatDisplay, ScriptMessagesHeadless) {
    ASSERT_EQ(PlatDisplayStart(false), PlatDisplayKind::Headless);
    const auto steps = display_script::Run(0);
    using V = std::vector<std::pair<uint32_t, uintptr_t>>;
    const V activate{{PLAT_WM_ACTIVATEAPP, 1}, {PLAT_WM_ACTIVATE, 1}, {PLAT_WM_SETFOCUS, 0}};
    const V deactivate{{PLAT_WM_ACTIVATE, 0}, {PLAT_WM_ACTIVATEAPP, 0}, {PLAT_WM_KILLFOCUS, 0}};
    auto join = [](V a, const V& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const V expected[] = {
        {{PLAT_WM_CREATE, 0}},
        {},
        join({{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}}, activate),
        {{PLAT_WM_MOVE, 0}},
        {{PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        deactivate,
        activate,
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_MOVE, 0}, {PLAT_WM_SIZE, PLAT_SIZE_RESTORED}},
        {{PLAT_WM_DESTROY, 0}},
    };
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(Messages(steps[i].seen), expected[i]) << steps[i].op;
}
