#pragma once
// The root frame over the recording graphics back end: a device on it runs
// the frame framework's graphics, the root is created under the framework's
// own root, and a neighbours table records the root's other calls as lines,
// answering from what the test sets.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "Ui/Pregame/UiRoot.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace roottest {

using Words = std::vector<TextWord>;
inline Words W(const TextWord* coded) {
    Words out;
    for (; coded && *coded; ++coded)
        out.push_back(*coded);
    return out;
}

struct Box {
    u32 id, style, checkLabel;
    Words text;
    std::map<u32, Words> labels;  // class message -> coded label
};

struct Root {
    std::vector<std::string> log;
    std::map<u32, u32> flags, values, options;
    std::map<u32, i32> choices;
    u32 missionState = 0, chat = 1, observing = 0, selfTest = 1, checked = 0;
    u32 sent = 0, received = 0, pingNow = 0, pingAverage = 0;
    u32 minutes = 0, playStart = 0, lastNotice = 0;
    i32 home = 0, scale = 0;
    std::map<u32, u32> details;
    std::map<u32, EvtHandler> handlers;
    EvtTimerFn timer = nullptr;
    std::vector<std::pair<u32, Words>> chatLines;
    std::vector<Box> boxes;
    std::vector<std::string> opened;
    std::map<HGrPerfGraph, std::vector<std::vector<u32>>> samples;
    std::vector<std::string> graphs;
    std::vector<std::pair<u32, u64>> timeWrites;
    std::string documents;
    std::function<void()> onReport;
    void L(const std::string& line) { log.push_back(line); }
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
};
Root& R();
const UiRootNeighbours* RecorderTable();

class RootTest : public GrTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Delivers a message to the root's procedure chain as the framework does.
    u32 Send(u32 id, FrParam wparam = 0, FrParam lparam = 0);
    void Key(u32 id, u32 key, u32 modifiers);
    FrHandle Child(u32 id) const { return FrFrameGetChild(root, id); }
    HGrDevice device = nullptr;
    FrHandle root = 0;
    PropContext* m_context = nullptr;
};

}  // namespace roottest
