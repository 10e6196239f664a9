#pragma once
// What the option pages' tests start alike besides the control tests' frame
// system: language files and the preference store with quiet neighbours.
#include <gtest/gtest.h>

#include "App/PrApi.h"
#include "Engine/Frame/FrKey.h"
#include "Text/ConstChar.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace dlgtest {

class DlgPageTest : public ctltest::TextFrameTest {
protected:
    // Every language names `count` files from `firstId` on, 64 ids apart.
    void SetLanguageFiles(u32 firstId, u32 count) {
        ASSERT_LE(count, kMaxFiles);
        for (u32 row = 0; row < kRows; ++row) {
            const char16_t* names[kMaxFiles];
            for (u32 i = 0; i < count; ++i) {
                FileIdToName(firstId + row * 64 + i, m_names[row][i]);
                names[i] = m_names[row][i];
            }
            TextSetLanguageFiles(row, count, names);
        }
        TextSetLanguage(0);
    }
    // broadcast: null for none. With keys the key page reads and writes the
    // bindings as the game's.
    static void StartPreferences(void (*broadcast)(u32, const void*, u32), bool keys) {
        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        n.broadcast = broadcast ? broadcast : [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        if (keys) {
            n.defaultKeyBindings = ConstKeyDefaultBindings;
            n.setKeyBindings = [](u32 count, const u32* bindings) { FrKeySetBindings(count, bindings); };
        }
        PrSetNeighbours(&n);
        PrTestReset();  // load again, with these neighbours
        PrLoad();
    }
    // After the test's own frames are gone.
    void StopAll() {
        PrSetNeighbours(nullptr);
        PrTestReset();
        StopFramesAndText();
    }
    void Deliver() { DeliverWithin(40); }

    static constexpr u32 kRows = DLG_OPTGEN_LANGUAGE_NAMES;
    static constexpr u32 kMaxFiles = 70;
    char16_t m_names[kRows][kMaxFiles][FILE_NAME_CHARS];
};

}  // namespace dlgtest
