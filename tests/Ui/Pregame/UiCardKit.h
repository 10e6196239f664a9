#pragma once
// Frames over the real graphics engine on the recording back end for the
// card selection and the dialogs built on it: art files open as blank
// textures, interface sounds are recorded by file id, and a parent frame
// records the notifications its children raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

struct UiNeighbours;

namespace cardtest {

struct Note {
    u32 sender;
    u32 code;
    FrParam first;
    // The records behind the codes of the card control, copied.
    u32 a, b;
    u32 parentShownChild;  // the sender's shown state when it arrived
};

struct Log {
    std::vector<Note> notes;
    std::vector<u32> sounds;  // archive file ids
    std::vector<u32> textColours;  // of every text model built
    std::vector<std::vector<HandleRecord*>> drawn;  // each list the device rendered
};
Log& L();

// The parent's procedure: records notifications 6 and up.
u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

class CardKit : public GrTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A parent at the root of the given size, and a child of it.
    FrHandle Parent(float width, float height);
    // Every frame whose layout is pending gets its size now.
    void Layout();
    HGrDevice device = nullptr;
    PropContext* m_context = nullptr;
    FakeFileLayer m_noFiles;
    FileLayer* m_files = nullptr;
};

// The interface neighbours in use during the test, for tests to change.
UiNeighbours& Neighbours();

// File id of a sound name, 0 when it is not one.
u32 SoundFileId(const char16_t* name);

}  // namespace cardtest
