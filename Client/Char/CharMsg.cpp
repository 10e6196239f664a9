/*
 * Registers the character message tables on the game channel and the functions that create and
 * destroy the context in slot 11.
 */
#include "Client/Char/CharMsg.h"

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliContext.h"

void CharMsgRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, 0, CharMsgSendTable(), CHAR_MSG_SEND_COUNT, CharMsgRecvTable(),
                       CHAR_MSG_RECV_COUNT);
}

void CharMsgRegisterSlot() {
    PropRegisterCreate(CHAR_PROP_SLOT, ChCliContextCreate);
    PropRegisterDestroy(CHAR_PROP_SLOT, ChCliContextDestroy);
}
