// The game screen's seam to the mission client as the program links it.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCli.h"
#include "Net/Login/GcReq.h"
#include "Program/ClientProgram.h"
#include "Ui/Pregame/UiGame.h"

namespace ProgramMissionTest {

// The character that plays carries the id of its record in the login
// server's list (what transfers and the resume record send); a name the list
// does not hold leaves no id of another character behind.
TEST(ProgramMission, ThePlayingCharacterCarriesItsRecordsId) {
    ClientProgramModules();
    ClientPlugScreens();
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    std::vector<GcCharacter>& list = *GcAccount().characters;
    const std::vector<GcCharacter> kept = list;
    GcCharacter aldo{};
    std::memset(aldo.id, 0x5A, sizeof aldo.id);
    std::memcpy(aldo.name, u"Aldo Brenn", sizeof u"Aldo Brenn");
    list = {aldo};
    const u8 none[16] = {};
    const struct {
        const char16_t* name;
        const u8* id;
    } rows[] = {{u"Aldo Brenn", aldo.id}, {u"Mira Tosk", none}};
    for (const auto& r : rows) {
        UiGameNeighboursInUse()->missionSetCharacterName(r.name);
        EXPECT_EQ(std::memcmp(MsCliGetCharacterId(), r.id, 16), 0);
        EXPECT_EQ(std::u16string(MsCliGetCharacterName()), std::u16string(r.name));
    }
    list = kept;
    PropSetContext(previous);
    PropContextDestroy(context);
}

}  // namespace ProgramMissionTest
