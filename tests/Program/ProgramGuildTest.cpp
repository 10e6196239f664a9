// The program's module table carries the guild client: contexts made after
// start-up's table hold the guild slot.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Client/Guild/GuCli.h"
#include "Program/ClientProgram.h"

namespace ProgramGuildTest {

TEST(ProgramGuild, ContextsCarryTheGuildSlot) {
    ClientProgramModules();
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    EXPECT_NE(GuCliGetContext(), nullptr);
    PropSetContext(previous);
    PropContextDestroy(context);
}

}  // namespace ProgramGuildTest
