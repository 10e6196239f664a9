/*
 * Turns the command line into fixed tables of switches, texts and numbers that the rest of the
 * program reads by slot. ParamParseCommandLine runs the parser once over the option table, copies
 * each value out and drops the parser and the stored arguments. The getters read those static
 * arrays without a lock, and before the parse they give zeros and empty strings.
 */
#include "App/AppOptions.h"

#include "App/AppOptionsCmd.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Assert.h"

namespace {

constexpr u32 kText = CMD_TYPE_TEXT;
constexpr u32 kNumber = CMD_TYPE_INTEGER;

// Kind, option name and slot. The slot must lie in the range for its kind, since the parse uses it
// to pick the cell; the asserts there check this.
const CmdOption kOptions[] = {
    {kText, u"authsrv", PARAM_AUTHSRV},
    {0, u"bmp", PARAM_BMP},
    {kText, u"character", PARAM_CHARACTER},
    {0, u"diag", PARAM_DIAG},
    {0, u"dsound", PARAM_DSOUND},
    {0, u"dx8", PARAM_DX8},
    {kText, u"email", PARAM_EMAIL},
    {0, u"exit", PARAM_EXIT},
    {kNumber, u"fps", PARAM_FPS},
    {0, u"fqdn", PARAM_FQDN},
    {0, u"lodfull", PARAM_LODFULL},
    {0, u"image", PARAM_IMAGE},
    {kText, u"map", PARAM_MAP},
    {0, u"mce", PARAM_MCE},
    {0, u"mute", PARAM_MUTE},
    {0, u"newauth", PARAM_NEWAUTH},
    {0, u"oldauth", PARAM_OLDAUTH},
    {kText, u"password", PARAM_PASSWORD},
    {0, u"perf", PARAM_PERF},
    {kNumber, u"port", PARAM_PORT},
    {kText, u"portal", PARAM_PORTAL},
    {kText, u"portaldll", PARAM_PORTALDLL},
    {0, u"repair", PARAM_REPAIR},
    {0, u"resetmap", PARAM_RESETMAP},
    {0, u"nofqdn", PARAM_NOFQDN},
    {0, u"noshaders", PARAM_NOSHADERS},
    {0, u"nosound", PARAM_NOSOUND},
    {0, u"noui", PARAM_NOUI},
    {0, u"sndasio", PARAM_SNDASIO},
    {0, u"sndfastbuf", PARAM_SNDFASTBUF},
    {0, u"sndwinmm", PARAM_SNDWINMM},
    {0, u"uninstall", PARAM_UNINSTALL},
    {0, u"update", PARAM_UPDATE},
    {0, u"windowed", PARAM_WINDOWED},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(sizeof kOptions / sizeof kOptions[0] == 34);

// Flags are indexed by the slot itself, texts and numbers by the slot less the first of their
// range.
u32 s_flags[PARAM_FLAG_COUNT];
char16_t s_texts[PARAM_TEXT_LAST - PARAM_TEXT_FIRST + 1][PARAM_TEXT_CHARS];
i32 s_ints[PARAM_INT_LAST - PARAM_INT_FIRST + 1];
bool s_parsed;

}  // namespace

void ParamParseCommandLine() {
    if (s_parsed)
        return;
    // Set before parsing, so later calls return at once and do not overwrite flags changed with
    // ParamSetFlag.
    s_parsed = true;
    CmdParser* parser = CmdParserCreate(kOptions, sizeof kOptions / sizeof kOptions[0]);
    CmdParserParse(parser, nullptr, nullptr, nullptr, nullptr);
    for (const CmdOption& row : kOptions) {
        switch (row.kind & CMD_TYPE_MASK) {
        case CMD_TYPE_SWITCH:
            ASSERT(row.slot < PARAM_FLAG_COUNT);
            s_flags[row.slot] = CmdParserGetFlag(parser, row.slot);
            break;
        case CMD_TYPE_TEXT: {
            ASSERT(row.slot >= PARAM_TEXT_FIRST && row.slot <= PARAM_TEXT_LAST);
            const char16_t* text = CmdParserGetText(parser, row.slot);
            char16_t* out = s_texts[row.slot - PARAM_TEXT_FIRST];
            u32 n = 0;
            // Copied so that the value does not depend on the parser, which is destroyed below. A
            // longer text is cut to PARAM_TEXT_CHARS - 1 characters, leaving room for the zero.
            for (; text[n] && n + 1 < PARAM_TEXT_CHARS; ++n)
                out[n] = text[n];
            out[n] = 0;
            break;
        }
        case CMD_TYPE_INTEGER:
            ASSERT(row.slot >= PARAM_INT_FIRST && row.slot <= PARAM_INT_LAST);
            s_ints[row.slot - PARAM_INT_FIRST] = CmdParserGetInt(parser, row.slot);
            break;
        default:
            AssertFatal("known option kind", TL_FILE, __LINE__);
        }
    }
    CmdParserDestroy(parser);
    // The rebuilt command line may hold the password: it is not kept.
    CmdSetProcessArgs(0, nullptr);
}

u32 ParamGetFlag(u32 slot) {
    ASSERT(slot < PARAM_FLAG_COUNT);
    return s_flags[slot];
}

// Replaces the value from the command line. The result is 1 whatever the flag held before.
u32 ParamSetFlag(u32 slot, u32 value) {
    ASSERT(slot < PARAM_FLAG_COUNT);
    s_flags[slot] = value;
    return 1;
}

// Points into the static table, so a caller that still holds the pointer sees an empty string
// after ParamWipeString.
const char16_t* ParamGetString(u32 slot) {
    ASSERT(slot >= PARAM_TEXT_FIRST && slot <= PARAM_TEXT_LAST);
    return s_texts[slot - PARAM_TEXT_FIRST];
}

i32 ParamGetInt(u32 slot) {
    ASSERT(slot >= PARAM_INT_FIRST && slot <= PARAM_INT_LAST);
    return s_ints[slot - PARAM_INT_FIRST];
}

void ParamWipeString(u32 slot) {
    ASSERT(slot >= PARAM_TEXT_FIRST && slot <= PARAM_TEXT_LAST);
    // Clears the whole row and not just its first character, so no part of a password stays behind
    // in it.
    MemZero(s_texts[slot - PARAM_TEXT_FIRST], sizeof s_texts[0]);
}

void ParamTestReset() {
    MemZero(s_flags, sizeof s_flags);
    MemZero(s_texts, sizeof s_texts);
    MemZero(s_ints, sizeof s_ints);
    // Lets the next parse run again. The previous parse dropped the process arguments, so they
    // must be set anew before it.
    s_parsed = false;
}
