#!/usr/bin/env python3
"""Adds the demo interface data to a folder of start files.

Usage: build_uidata.py OUT_DIR LIST_ID

OUT_DIR holds files named by hexadecimal archive file id and the dependency
list LIST_ID (hexadecimal): u32 0, then {id, base, 0} triples. Writes, from
the formats alone:
  - the form file (96337): plain-text sections "[Form]" with
    "DefSize=width,height" and one "Name=x,y,width,height,anchors" line per
    child placed by name (anchors L, R, T, B: the sides the child keeps its
    distance to; y counts down from the parent's top);
  - the pre-game music stand-in (134812): one second of a soft 220 Hz tone,
    an MPEG audio stream (the music decoder reads nothing else), encoded by
    lame from a RIFF WAVE file of 16-bit mono PCM at 22050 Hz;
  - the shared interface art as small generated pictures: 32-bit BMP files
    with a V4 header (bit fields B, G, R, A), rows from the bottom up;
  - the string files of the pre-game screens' texts in language row 0
    (demo_strings.txt, built by tools/text/build_strings.py).
  - the agreement texts and the message-of-the-day profile (notices.py);
  - the compass's art (compass_art.py);
  - the NPC dialog's option icons (npc_art.py);
  - the store's shared art (store_art.py), and its background's five models
    and band picture (store_background.py);
  - the item icon's shared art (item_art.py);
  - the inventory slots' pictures and the element art (inventory_art.py);
  - the hero and pet commanders' button art (commander_art.py);
  - the party window's button sheets (party_art.py);
  - the agent status bars' fills, arrows, icons and buttons (status_art.py);
  - the skill lists' option icons and the stat lines' icons
    (skill_list_art.py);
  - the character panels' attribute buttons, medals and rank pictures
    (character_art.py);
  - the score boxes' icons and the vote dialog's pictures (score_art.py);
  - the pre-game scene's nine models (scene_models.py);
  - the account storage window's tab pictures (storage_art.py);
  - the titled windows' skins and title band (window_art.py).
Then a new dependency list holding the old entries and these, and prints two
lines in hexadecimal: the new list's id and the ids to add to the start list.
Running it again on the same folder gives the same files and list.
"""
import hashlib
import math
import os
import struct
import subprocess
import sys
import tempfile

import character_art
import commander_art
import compass_art
import item_art
import inventory_art
import notices
import npc_art
import score_art
import party_art
import scene_models
import skill_list_art
import status_art
import storage_art
import store_art
import store_background
import window_art

FORM_FILE = 96337
# The archive file of string file k of language row 0 (the demo tables' text
# file list names 0x30000 + k).
STRING_FILE_BASE = 0x30000
MUSIC_FILE = 134812
# The picture the demo's tutorial hint shows.
HINT_PICTURE = 190000

PIECES = ("Head", "Torso", "Legs", "Hands", "Feet")

# Designed at 1024 x 768; every screen fills its parent.
FORMS = [
    ("UiRoot", (1024, 768), [
        ("Game", (0, 0, 1024, 768, "LRTB")),
        ("BtnMin", (957, 2, 21, 21, "RT")),
        ("BtnRestore", (979, 2, 21, 21, "RT")),
        ("BtnExit", (1001, 2, 21, 21, "RT")),
    ]),
    ("UiPregame", (1024, 768), [
        ("DnStat", (0, 744, 1024, 24, "LRB")),
    ]),
    # The login screen: the dialog in the middle, the logo above it.
    ("ActFrLogin", (1024, 768), [
        ("HideUi", (8, 8, 24, 24, "LT")),
        ("Login", (357, 280, 310, 364, "")),
        ("OptionsBtn", (904, 716, 112, 36, "RB")),
        ("BottomBar", (0, 704, 1024, 64, "LRB")),
        ("Motd", (704, 120, 300, 300, "RT")),
        ("Eula", (262, 184, 500, 400, "")),
        ("MatrixCard", (362, 284, 300, 200, "")),
        ("Rename", (362, 284, 300, 200, "")),
        ("ValidationError", (362, 284, 300, 200, "")),
        ("ChooseAccount", (362, 284, 300, 200, "")),
        ("SecondaryAuth", (362, 284, 300, 200, "")),
    ]),
    # Padded labels keep half a line above and below their text: rows of
    # labels are two lines high.
    ("ActDlgLogin", (310, 364), [
        ("Login", (15, 30, 280, 224, "LRT")),
        ("BtnLogin", (105, 248, 100, 36, "B")),
        ("TxtTerritory", (15, 288, 110, 30, "LB")),
        ("DrpTerritory", (130, 293, 165, 20, "RB")),
        ("BtnCreate", (15, 322, 130, 16, "LB")),
        ("BtnForgot", (165, 322, 130, 16, "RB")),
        ("BtnNetDiag", (15, 342, 130, 16, "LB")),
        ("UrlSupport", (165, 342, 130, 16, "RB")),
    ]),
    ("ActCtlLogin", (280, 224), [
        ("TxtAccount", (0, 0, 280, 30, "LRT")),
        ("EditAccount", (0, 30, 280, 22, "LRT")),
        ("BtnRemember", (0, 56, 280, 20, "LRT")),
        ("TxtPassword", (0, 80, 280, 30, "LRT")),
        ("EditPassword", (0, 110, 280, 22, "LRT")),
        ("TxtSecurityTitle", (0, 136, 280, 30, "LRT")),
        ("TxtSecurityDesc", (0, 166, 280, 30, "LRT")),
        ("EditSecurity", (0, 200, 280, 22, "LRT")),
    ]),
    # Account creation: the wizard's pages and buttons to the right of the
    # login dialog, which stays drawn (disabled) while the wizard is open.
    ("ActCreate-Base", (1024, 768), [
        ("TopBarText", (312, 12, 400, 40, "T")),
        ("Login", (672, 150, 340, 300, "RT")),
        ("Address", (672, 90, 340, 420, "RT")),
        ("Email", (672, 90, 340, 420, "RT")),
        ("BtnCancel", (672, 560, 160, 36, "RT")),
        ("BtnPrev", (672, 560, 160, 36, "RT")),
        ("BtnNext", (852, 560, 160, 36, "RT")),
        ("BtnCreate", (852, 560, 160, 36, "RT")),
        ("BottomBar", (0, 704, 1024, 64, "LRB")),
    ]),
    ("ActCreate-CreateLogin", (340, 300), [
        ("BorderCreate", (0, 0, 340, 300, "LRTB")),
        ("Header", (20, 20, 300, 40, "LRT")),
        ("ImgBanner", (20, 70, 300, 64, "LRT")),
        ("BtnCreate", (70, 200, 200, 40, "B")),
    ]),
    ("ActCrAddress", (340, 420), [
        ("Border", (0, 0, 340, 420, "LRTB")),
        ("AddressExplainText", (10, 10, 320, 30, "LRT")),
        ("NameFirstText", (10, 50, 120, 30, "LT")),
        ("NameFirstEdit", (130, 54, 200, 22, "LRT")),
        ("NameLastText", (10, 90, 120, 30, "LT")),
        ("NameLastEdit", (130, 94, 200, 22, "LRT")),
        ("Address1Text", (10, 130, 120, 30, "LT")),
        ("Address1Edit", (130, 134, 200, 22, "LRT")),
        ("Address2Text", (10, 170, 120, 30, "LT")),
        ("Address2Edit", (130, 174, 200, 22, "LRT")),
        ("CityText", (10, 210, 120, 30, "LT")),
        ("CityEdit", (130, 214, 200, 22, "LRT")),
        ("PostalText", (10, 250, 120, 30, "LT")),
        ("PostalEdit", (130, 254, 200, 22, "LRT")),
        ("CountryText", (10, 290, 120, 30, "LT")),
        ("CountryDroplist", (130, 294, 200, 22, "LRT")),
        ("ErrorAddress", (10, 340, 280, 30, "LT")),
        ("ErrorAddressImg", (298, 340, 32, 32, "RT")),
    ]),
    ("ActCrEmail", (340, 420), [
        ("Border", (0, 0, 340, 420, "LRTB")),
        ("EmailExplain", (10, 10, 320, 30, "LRT")),
        ("EmailPolicyText", (10, 40, 320, 30, "LRT")),
        ("EmailText", (10, 80, 120, 30, "LT")),
        ("EmailEdit", (130, 84, 160, 22, "LRT")),
        ("ErrorEmailImg", (298, 80, 32, 32, "RT")),
        ("EmailVerifyText", (10, 120, 120, 30, "LT")),
        ("EmailVerifyEdit", (130, 124, 160, 22, "LRT")),
        ("ErrorEmailVerifyImg", (298, 120, 32, 32, "RT")),
        ("PasswordText", (10, 160, 120, 30, "LT")),
        ("PasswordEdit", (130, 164, 160, 22, "LRT")),
        ("ErrorPasswordImg", (298, 160, 32, 32, "RT")),
        ("PasswordVerifyText", (10, 200, 120, 30, "LT")),
        ("PasswordVerifyEdit", (130, 204, 160, 22, "LRT")),
        ("ErrorPasswordVerifyImg", (298, 200, 32, 32, "RT")),
        ("ErrorEmail", (10, 250, 320, 24, "LT")),
        ("ErrorEmailVerify", (10, 275, 320, 24, "LT")),
        ("ErrorPassword", (10, 300, 320, 24, "LT")),
        ("ErrorPasswordVerify", (10, 325, 320, 24, "LT")),
    ]),
    # The loading screen: the map's name under the title strip, the game
    # server's address on it at the right.
    ("Loading", (1024, 768), [
        ("Mission", (162, 110, 700, 80, "T")),
        ("ServerIp", (664, 20, 340, 40, "RT")),
    ]),
    ("DlgReconnect", (400, 200), [
        ("ImgIcon", (16, 16, 32, 32, "LT")),
        ("TxtMessage", (60, 16, 324, 110, "LRT")),
        ("TxtTimer", (16, 150, 100, 30, "LB")),
        ("BtnYes", (160, 150, 100, 30, "RB")),
        ("BtnNo", (284, 150, 100, 30, "RB")),
    ]),
    ("UiCharSelect", (1024, 768), [
        ("Title", (312, 12, 400, 40, "T")),
        ("Sort", (20, 70, 320, 30, "LT")),
        ("Info", (764, 70, 240, 120, "RT")),
        ("SlotCount", (362, 540, 300, 28, "B")),
        ("Selector", (0, 572, 1024, 60, "LRB")),
        ("StatusOverride", (824, 604, 180, 30, "RB")),
        ("CharCreate", (824, 648, 180, 36, "RB")),
        ("CharCreateNoChar", (824, 648, 180, 36, "RB")),
        ("Play", (824, 692, 180, 40, "RB")),
        ("PlayNoChar", (824, 692, 180, 40, "RB")),
        ("CharRename", (20, 604, 160, 36, "LB")),
        ("CharDelete", (20, 648, 160, 36, "LB")),
        ("EditAcct", (200, 692, 180, 36, "LB")),
        ("Logout", (20, 692, 160, 36, "LB")),
    ]),
    # A feature picker of character creation: the background under the whole
    # grid, the label over its top edge.
    ("CharCreate-AppearancePick", (308, 173), [
        ("Background", (0, 0, 308, 173, "LRTB")),
        ("Label", (12, 4, 200, 20, "LT")),
    ]),
] + [
    # Character creation: one placement of the window's pages for each of
    # its six states (a state shows only its own pages); the state buttons
    # at the bottom right, the preview doll to the right of the choices.
    ("CharCreate-State" + state, (1024, 768), [
        ("State", (262, 8, 500, 40, "T")),
        ("StateTitle", (312, 52, 400, 30, "T")),
        ("Chapter", (0, 90, 1024, 600, "LRTB")),
        ("Profession", (0, 90, 1024, 600, "LRTB")),
        ("Sex", (0, 90, 1024, 600, "LRTB")),
        ("Appearance", (16, 90, 340, 600, "LT")),
        ("BodyScale", (16, 90, 360, 90, "LT")),
        ("ItemColor", (16, 184, 360, 508, "LT")),
        ("Doll", (400, 90, 608, 600, "RT")),
        ("Name", (312, 610, 400, 80, "B")),
        ("CameraHelp", (16, 90, 300, 200, "LT")),
        ("StateCancel", (672, 700, 160, 36, "RB")),
        ("StatePrev", (672, 700, 160, 36, "RB")),
        ("StateNext", (852, 700, 160, 36, "RB")),
        ("StateCreate", (852, 700, 160, 36, "RB")),
    ]) for state in ("ChapterSelection", "Profession", "Sex", "Appearance", "Body", "Name")
] + [
    # The armour colours: a label over each piece's picker.
    (group, (336, 484), [
        (piece + "Label", (0, 96 * i, 200, 20, "LT")) for i, piece in enumerate(PIECES)
    ] + [
        (piece, (0, 96 * i + 20, 336, 76, "LT")) for i, piece in enumerate(PIECES)
    ]) for group in ("CharCreate-ItemColorGroup", "CharCreate-ItemColorGroupNoHelmColor")
] + [
    # A picker (inside its skin's margins, 322 x 58): the item's icon, the
    # eight dye colours beside it in two rows of four (29 units each), the
    # head's "ShowHead" check beside them.
    ("CharCreate-ItemColorPick", (322, 58), [
        ("ItemIcon", (0, 0, 48, 48, "LT")),
        ("Colors", (64, 0, 116, 58, "LT")),
    ]),
    ("CharCreate-ItemColorPickHead", (322, 58), [
        ("ItemIcon", (0, 0, 48, 48, "LT")),
        ("Colors", (64, 0, 116, 58, "LT")),
        ("ShowHead", (196, 19, 126, 20, "LT")),
    ]),
    ("CharCreate-ItemColorNoHelmColor", (322, 58), [
        ("ItemIcon", (0, 0, 48, 48, "LT")),
        ("ShowHead", (64, 19, 200, 20, "LT")),
    ]),
    # The doll's download indicator along its top edge.
    ("CharCreate-Doll", (608, 600), [
        ("Download", (8, 8, 400, 28, "LT")),
    ]),
    # The chat window: the log over the state button; with the input open
    # the filters above the log, the tabs and the edit lines below it.
    ("GmChat", (400, 200), [
        ("Log", (0, 0, 400, 166, "LRTB")),
        ("BtnStateSwitch", (0, 168, 40, 32, "LB")),
    ]),
] + [
    (form, (400, 200), [
        ("Filters", (0, 0, 400, 22, "LRT")),
        ("Log", (0, 24, 400, 118, "LRTB")),
        ("Tabs", (44, 144, 356, 26, "LRB")),
        ("BtnStateSwitch", (0, 168, 40, 32, "LB")),
    ] + edits) for form, edits in (
        ("GmChat-MessageOnly", [("EditMessage", (44, 174, 356, 24, "LRB"))]),
        ("GmChat-NameAndMessage", [("EditName", (44, 174, 120, 24, "LB")),
                                   ("EditMessage", (168, 174, 232, 24, "LRB"))]))
] + [
    # The gold edit: platinum box, arrows and coin, then the same for gold.
    ("GmGoldEdit", (170, 24), [
        ("EditPlat", (0, 0, 52, 24, "LTB")),
        ("SpinPlat", (52, 0, 12, 24, "LTB")),
        ("IconPlat", (64, 0, 20, 24, "LTB")),
        ("EditGold", (88, 0, 44, 24, "LRTB")),
        ("SpinGold", (132, 0, 12, 24, "RTB")),
        ("IconGold", (146, 0, 20, 24, "RTB")),
    ]),
    # The stack split dialog: prompt, number box with its spinner, then OK,
    # Max and Cancel.
    ("GmItemSplit", (260, 124), [
        ("TxtPrompt", (10, 10, 240, 40, "LRT")),
        ("EditValue", (80, 56, 84, 24, "T")),
        ("Spinner", (164, 56, 14, 24, "T")),
        ("BtnOk", (10, 90, 76, 26, "LB")),
        ("BtnMax", (92, 90, 76, 26, "B")),
        ("BtnCancel", (174, 90, 76, 26, "RB")),
    ]),
    # The gold amount dialog: prompt, gold edit, then Max, OK and Cancel.
    ("GmGoldSplit", (260, 124), [
        ("TxtPrompt", (10, 10, 240, 40, "LRT")),
        ("GoldEdit", (45, 56, 170, 24, "T")),
        ("BtnMax", (10, 90, 76, 26, "LB")),
        ("BtnOk", (92, 90, 76, 26, "B")),
        ("BtnCancel", (174, 90, 76, 26, "RB")),
    ]),
    # The inventory's bag bar: the five carried bags, then the trash.
    ("Inventory-Bags", (211, 44), [
        ("Slot1", (2, 2, 34, 40, "LT")),
        ("Slot2", (38, 2, 34, 40, "LT")),
        ("Slot3", (74, 2, 34, 40, "LT")),
        ("Slot4", (110, 2, 34, 40, "LT")),
        ("Slot5", (146, 2, 34, 40, "LT")),
        ("Trash", (183, 8, 26, 26, "LT")),
    ]),
    # The equipment pane: armour down the left, hands, costumes and cape
    # down the right, the doll between them; the visibility controls under
    # the doll, then the template control and gold, then the two buttons.
    ("Inventory-Equipment", (211, 318), [
        ("Background", (0, 0, 211, 318, "LRTB")),
        ("Helm", (4, 4, 39, 48, "LT")),
        ("ChestArmor", (4, 54, 39, 48, "LT")),
        ("Gloves", (4, 104, 39, 48, "LT")),
        ("LegArmor", (4, 154, 39, 48, "LT")),
        ("Boots", (4, 204, 39, 48, "LT")),
        ("PrimaryHand", (168, 4, 39, 48, "RT")),
        ("SecondaryHand", (168, 54, 39, 48, "RT")),
        ("Costume1", (168, 104, 39, 48, "RT")),
        ("Costume2", (168, 154, 39, 48, "RT")),
        ("Cape", (168, 204, 39, 48, "RT")),
        ("Doll", (47, 4, 117, 210, "LRT")),
        ("VisCape", (51, 222, 24, 24, "LT")),
        ("VisHelm", (79, 222, 24, 24, "LT")),
        ("VisCostume1", (107, 222, 24, 24, "LT")),
        ("VisCostume2", (135, 222, 24, 24, "LT")),
        ("SaveLoad", (4, 258, 24, 24, "LT")),
        ("Gold", (32, 258, 175, 24, "LRT")),
        ("ConfigEquipSets", (4, 288, 100, 26, "LT")),
        ("PvpItem", (107, 288, 100, 26, "RT")),
    ]),
    # The equip-set options: the explanation over the four boxes.
    ("Inventory-EquipSet", (260, 150), [
        ("Text", (10, 10, 240, 40, "LRT")),
        ("CheckF1", (10, 54, 240, 20, "LT")),
        ("CheckF2", (10, 76, 240, 20, "LT")),
        ("CheckF3", (10, 98, 240, 20, "LT")),
        ("CheckF4", (10, 120, 240, 20, "LT")),
    ]),
    # The auxiliary window: its places are laid out by the window, the
    # button along the bottom.
    ("Inventory-Aux", (164, 140), [
        ("AcceptAll", (4, 110, 156, 26, "LRB")),
    ]),
]

# The game view's HUD: chat and start menu bottom left, skills bottom
# centre, compass top right, target top centre; the mission status (a
# match's score boxes) top centre under the score summary, wide enough for
# the boxes' row.
GM_VIEW_CONTROLS = [
    ("Perf", (8, 8, 300, 200, "LT")),
    ("District", (8, 8, 200, 24, "LT")),
    ("Effects", (8, 40, 300, 32, "LT")),
    ("ObservedPartiesHud", (8, 40, 300, 400, "LT")),
    ("SkillMonitor", (8, 200, 200, 90, "L")),
    ("DamageMonitor", (8, 300, 200, 160, "L")),
    ("Chat", (8, 488, 400, 200, "LB")),
    ("StartMenuBar", (8, 696, 240, 64, "LB")),
    ("Target", (362, 8, 300, 40, "T")),
    ("MissionProgress", (362, 52, 300, 12, "T")),
    ("NotifyText", (262, 120, 500, 60, "T")),
    ("Blurb", (262, 200, 500, 100, "")),
    ("NpcDialogue1", (262, 300, 500, 200, "")),
    ("NpcDialogue2", (262, 300, 500, 200, "")),
    ("SkillWarmup", (412, 620, 200, 32, "B")),
    ("SkillUpkeep", (312, 656, 400, 32, "B")),
    ("LevelProgress", (312, 692, 400, 6, "B")),
    ("SkillBar", (312, 700, 400, 48, "B")),
    ("StatHealth", (312, 752, 196, 12, "B")),
    ("StatEnergy", (516, 752, 196, 12, "B")),
    ("BtnTrade", (720, 660, 96, 32, "B")),
    ("WeaponBar", (720, 708, 96, 40, "B")),
    ("Compass", (824, 8, 192, 192, "RT")),
    ("ObserveAuto", (824, 8, 192, 32, "RT")),
    ("MissionStatus", (279, 116, 466, 218, "T")),
    ("Bundle", (824, 340, 192, 60, "R")),
    ("Hint", (774, 420, 240, 120, "R")),
    ("DnStat", (996, 740, 24, 24, "RB")),
]

# The mercenary roster: the slot portraits along the top, the preview on the
# left, the slot's text, the chatter spinner and the buttons on the right.
FORMS += [
    ("GmView-MercenaryRoster", (720, 420), [
        ("RosterPicker", (8, 8, 704, 100, "LRT")),
        ("Preview", (8, 116, 280, 296, "LTB")),
        ("InfoText", (300, 116, 412, 60, "LRT")),
        ("SpinnerChatter", (300, 186, 60, 24, "LT")),
        ("CostText", (368, 190, 344, 24, "LRT")),
        ("Random", (300, 376, 130, 36, "LB")),
        ("Apply", (440, 376, 130, 36, "RB")),
        ("Cancel", (582, 376, 130, 36, "RB")),
    ]),
    ("GmView-StylistOptions", (704, 100), [
        ("Icons", (0, 0, 704, 100, "LRTB")),
    ]),
]

# The hair style window: the large preview on the left over the two check
# boxes, the four option strips with their labels on the right, the size
# slider under them, the texts and the buttons along the bottom.
FORMS += [
    ("GmView-Hair", (760, 600), [
        ("Preview", (8, 8, 260, 470, "LTB")),
        ("CheckboxGender", (8, 486, 260, 20, "LB")),
        ("CheckboxHelm", (8, 510, 260, 20, "LB")),
        ("StyleLabel", (280, 8, 472, 18, "LRT")),
        ("HairStylePicker", (280, 28, 472, 96, "LRT")),
        ("ColorLabel", (280, 128, 472, 18, "LRT")),
        ("HairColorPicker", (280, 148, 472, 96, "LRT")),
        ("FaceLabel", (280, 248, 472, 18, "LRT")),
        ("FacePicker", (280, 268, 472, 96, "LRT")),
        ("SkinColorLabel", (280, 368, 472, 18, "LRT")),
        ("SkinColorPicker", (280, 388, 472, 96, "LRT")),
        ("ScaleLabel", (280, 490, 100, 18, "LB")),
        ("SizeSlider", (390, 488, 362, 22, "LRB")),
        ("InfoText", (280, 516, 472, 36, "LRB")),
        ("CostText", (8, 536, 260, 20, "LB")),
        ("Random", (8, 560, 120, 32, "LB")),
        ("Apply", (500, 560, 120, 32, "RB")),
        ("Cancel", (632, 560, 120, 32, "RB")),
    ]),
]

# The score chart: the column choice over the history, the scroll bar
# along the bottom.
FORMS += [
    ("ScoreChart", (600, 400), [
        ("ScoreDroplist", (8, 8, 220, 24, "LT")),
        ("History", (8, 40, 584, 320, "LRTB")),
        ("Scrollbar", (8, 368, 584, 20, "LRB")),
    ]),
]

# The quest log's size; it places its children itself.
FORMS += [
    ("GmQuestLog", (420, 560), []),
]

# A party of the request lists: the leader's name and professions, the
# member count on the right (or the name alone), the selection over all.
FORMS += [
    ("PartyEntry", (240, 24), [
        ("Selection", (0, 0, 240, 24, "LRTB")),
        ("NameProf", (4, 2, 180, 20, "LRT")),
        ("TxtCount", (188, 2, 48, 20, "RT")),
    ]),
    ("PartyEntry-NoCount", (240, 24), [
        ("Selection", (0, 0, 240, 24, "LRTB")),
        ("NameProf", (4, 2, 232, 20, "LRT")),
    ]),
]

# The dye window: the preview above the four dye slots, the warning line and
# the buttons at the bottom.
FORMS += [
    ("GmView-Dye", (400, 600), [
        ("Preview", (8, 8, 384, 436, "LRTB")),
        ("Dye1", (8, 452, 52, 64, "LB")),
        ("Dye2", (68, 452, 52, 64, "LB")),
        ("Dye3", (128, 452, 52, 64, "LB")),
        ("Dye4", (188, 452, 52, 64, "LB")),
        ("MixWarning", (8, 524, 384, 20, "LRB")),
        ("Apply", (8, 556, 180, 36, "LB")),
        ("Cancel", (212, 556, 180, 36, "RB")),
    ]),
]

# The redirect pop-up: its line over the button.
FORMS += [
    ("PtRedirect", (300, 84), [
        ("TxtRedirect", (10, 8, 280, 32, "LRT")),
        ("BtnRedirect", (180, 48, 110, 28, "RB")),
    ]),
]

# The skill placement dialog: the title and texts over the new skill's card,
# the row of the eight bar slots under its border, the buttons at the bottom.
def _skill_place(not_owned):
    later = [("TxtLater", (10, 200, 400, 18, "LRT"))] if not_owned else []
    row = 222 if not_owned else 200
    return [
        ("TxtTitle", (10, 8, 400, 20, "LRT")),
        ("TxtLearned", (10, 32, 400, 18, "LRT")),
        ("SkillInfo", (10, 54, 400, 118, "LRT")),
        ("TxtNoRoom", (10, 178, 400, 18, "LRT")),
    ] + later + [
        ("IconBorder", (10, row + 44, 400, 52, "LT")),
    ] + [("SkillIcon%u" % (k + 1), (16 + 49 * k, row + 50, 44, 44, "LT")) for k in range(8)] + [
        ("BtnEquip", (186, row + 108, 110, 28, "RB")),
        ("BtnCancel", (300, row + 108, 110, 28, "RB")),
    ]


FORMS += [
    ("GmSkillPlace", (420, 344), _skill_place(False)),
    ("GmSkillPlace-NotOwned", (420, 366), _skill_place(True)),
]

# A skill list's group header (expand box and title) and its skill card:
# icon, name, optional tag and stat slots along the top, the description below.
_CARD_TOP = [
    ("ImgIcon", (4, 4, 48, 48, "LT")),
    ("TxtName", (58, 6, 200, 18, "LT")),
    ("SkillStat1", (270, 6, 36, 18, "RT")),
    ("SkillStat2", (306, 6, 36, 18, "RT")),
    ("SkillStat3", (342, 6, 36, 18, "RT")),
    ("SkillStat4", (378, 6, 36, 18, "RT")),
]
FORMS += [
    ("UiCtlGroupHeader", (300, 20), [
        ("CheckOpen", (0, 2, 16, 16, "LT")),
        ("TxtName", (20, 2, 280, 16, "LRT")),
    ]),
    ("GmCtlSkList-Description-NoTag", (420, 145), _CARD_TOP + [
        ("TxtDesc", (58, 30, 358, 111, "LRTB")),
    ]),
    ("GmCtlSkList-Description-Tag", (420, 145), _CARD_TOP + [
        ("TxtTag", (58, 26, 200, 16, "LT")),
        ("TxtDesc", (58, 46, 358, 95, "LRTB")),
    ]),
]

# The world map's information pane: title, picture with its frame, the
# holder's tabard and the district chooser beside it, the description, then
# Travel and Cancel; a port map lists the ports above, a guild hall has no
# district chooser.
def _map_info(top, district):
    return [
        ("TxtTitle", (10, top + 8, 340, 24, "LRT")),
        ("ImgThumb", (10, top + 36, 140, 100, "LT")),
        ("BorderThumb", (10, top + 36, 140, 100, "LT")),
        ("TabardAlliance", (160, top + 36, 48, 64, "LT")),
    ] + ([("District", (216, top + 36, 134, 24, "RT"))] if district else []) + [
        ("TxtDesc", (10, top + 144, 340, 110, "LRTB")),
        ("BtnTravel", (10, top + 266, 120, 26, "LB")),
        ("BtnCancel", (230, top + 266, 120, 26, "RB")),
    ]


FORMS += [
    ("GmMapInfo", (360, 300), _map_info(0, True)),
    ("GmMapInfo-GuildHall", (360, 300), _map_info(0, False)),
    ("GmMapInfo-UsingPortList", (360, 440), [
        ("TxtPorts", (10, 8, 340, 22, "LRT")),
        ("ListPorts", (10, 32, 340, 96, "LRT")),
        ("GapPorts", (10, 132, 340, 6, "LRT")),
    ] + _map_info(140, True)),
]

# The merchant's buy page: help on top, the goods on the left with the gold
# below, the chosen item's detail on the right, Buy and Exit at the bottom;
# a row of the goods, the detail and its quantity control.
FORMS += [
    ("VnBuy", (600, 500), [
        ("TxtHelp", (10, 40, 580, 30, "LRT")),
        ("ListItems", (10, 80, 270, 310, "LTB")),
        ("TxtGold", (10, 410, 110, 30, "LB")),
        ("GoldInv", (120, 410, 160, 30, "LB")),
        ("Detail", (290, 80, 300, 360, "LRTB")),
        ("BtnBuy", (300, 454, 130, 36, "RB")),
        ("BtnExit", (450, 454, 130, 36, "RB")),
    ]),
    ("VnBuy-Item", (266, 40), [
        ("Selection", (0, 0, 266, 40, "LRTB")),
        ("ImgItem", (4, 4, 32, 32, "LT")),
        ("TxtName", (40, 8, 140, 24, "LRT")),
        ("Gold", (180, 8, 86, 24, "RT")),
    ]),
    ("VnBuy-Item-Detail", (300, 360), [
        ("ImgItem", (10, 12, 48, 48, "LT")),
        ("TxtName", (66, 10, 224, 40, "LRT")),
        ("TxtDesc", (10, 70, 280, 180, "LRTB")),
        ("QuantityEdit", (10, 264, 280, 40, "LB")),
        ("Gold", (10, 318, 200, 32, "LB")),
    ]),
    ("VnQuantity", (280, 40), [
        ("TxtLabel", (0, 4, 110, 32, "LT")),
        ("Edit", (115, 4, 80, 32, "LT")),
        ("Spinner", (200, 4, 24, 32, "LT")),
    ]),
]

# The merchant's sell page: help on top, the character's bags on the left
# with his gold below, the chosen item's detail on the right, Sell and Exit
# where the buy page has Buy and Exit; a row of a bag with its count.
FORMS += [
    ("VnSell", (600, 500), [
        ("TxtHelp", (10, 40, 580, 30, "LRT")),
        ("PlayerInventory", (10, 80, 270, 360, "LTB")),
        ("ItemDetail", (290, 80, 300, 360, "LRTB")),
        ("BtnSell", (300, 454, 130, 36, "RB")),
        ("BtnExit", (450, 454, 130, 36, "RB")),
    ]),
    ("VnPlayerInventory", (270, 360), [
        ("ListItems", (0, 0, 270, 280, "LRTB")),
        ("BagSelect", (0, 284, 192, 32, "LB")),
        ("TxtGold", (0, 330, 110, 30, "LB")),
        ("GoldInv", (110, 330, 160, 30, "LB")),
    ]),
    ("VnSell-Item", (266, 40), [
        ("Selection", (0, 0, 266, 40, "LRTB")),
        ("ImgItem", (4, 4, 32, 32, "LT")),
        ("TxtName", (40, 8, 110, 24, "LRT")),
        ("TxtQuantity", (150, 8, 30, 24, "RT")),
        ("Gold", (180, 8, 86, 24, "RT")),
    ]),
    ("VnSell-Item-Detail", (300, 360), [
        ("ImgItem", (10, 12, 48, 48, "LT")),
        ("TxtName", (66, 10, 224, 40, "LRT")),
        ("TxtDesc", (10, 70, 280, 180, "LRTB")),
        ("QuantityEdit", (10, 264, 280, 40, "LB")),
        ("Gold", (10, 318, 200, 32, "LB")),
    ]),
]

# The attribute list's row: the name, the level, then lower and raise.
FORMS += [
    ("Attributes-ListItem", (284, 32), [
        ("Name", (4, 6, 150, 20, "LT")),
        ("Level", (160, 6, 40, 20, "LT")),
        ("BtnDec", (208, 0, 32, 32, "LT")),
        ("BtnInc", (244, 0, 32, 32, "LT")),
    ]),
]

# The observable game list: the selected game's card (teams with their
# tabards, the mission picture and its lines) and a row of the list, with an
# event line for special events.
FORMS += [
    ("ObGameCard", (320, 112), [
        ("TabardTeam1", (4, 4, 32, 40, "LT")),
        ("TxtTeam1", (40, 12, 110, 24, "LT")),
        ("TxtVersus", (150, 12, 20, 24, "LT")),
        ("TxtTeam2", (170, 12, 110, 24, "RT")),
        ("TabardTeam2", (284, 4, 32, 40, "RT")),
        ("ImgMission", (4, 52, 80, 56, "LT")),
        ("TxtMission", (92, 56, 224, 20, "LRT")),
        ("TxtTime", (92, 80, 224, 20, "LRT")),
    ]),
    ("ObGameEntry", (300, 28), [
        ("Select", (0, 0, 300, 28, "LRTB")),
        ("Icon", (4, 2, 24, 24, "LT")),
        ("TxtTitle", (32, 4, 264, 20, "LRT")),
    ]),
    ("ObGameEntry-SpecialEvent", (300, 40), [
        ("Select", (0, 0, 300, 40, "LRTB")),
        ("Icon", (4, 8, 24, 24, "LT")),
        ("TxtEvent", (32, 2, 264, 16, "LRT")),
        ("TxtTitle", (32, 20, 264, 18, "LRT")),
    ]),
]

# The game view takes its form by the screen mode on every resize, so each
# of its forms places the same HUD.
FORMS += [(name, (1024, 768), GM_VIEW_CONTROLS) for name in ("GmView", "GmView-FullScreen", "GmView-Windowed")]

# Where the game view's windows open before the player moves them: the
# friends list at the right below the compass, the map window and the deck
# builder in the middle, the template load windows (list, summary and
# buttons), the template code windows at the left, the battle guide right of
# the party window, the tournament and PvP item windows in the middle above
# the chat. The view's designed size stays that of its HUD form, which the
# same view's children are placed against.
FORMS += [
    ("GmView-Dialog", (1024, 768), [
        ("Friends", (756, 210, 260, 400, "RT")),
        ("MapWindow", (212, 134, 600, 500, "")),
        ("DeckBuilder", (232, 48, 560, 672, "")),
        ("TempltLoadSkill", (312, 120, 400, 460, "")),
        ("TempltLoadEquip", (312, 120, 400, 460, "")),
        ("TempltCodeSkill", (16, 200, 440, 330, "")),
        ("TempltCodeEquip", (16, 200, 440, 330, "")),
        ("ObserveSelect", (332, 100, 360, 520, "")),
        ("PartySearch", (112, 84, 800, 560, "")),
        ("PartyBattle", (302, 124, 420, 520, "")),
        # The first hero's commander above the skill bar, at the middle.
        ("AgentCommander0", (252, 420, 520, 170, "")),
        ("AutoTourn", (172, 40, 680, 600, "")),
        ("PvpItemCreate", (142, 40, 740, 600, "")),
    ]),
]


# The party window opens at the left below the effects, as wide as its
# roster's entries; its height follows the party.
FORMS += [
    ("GmView-Party", (1024, 768), [
        ("Party", (16, 80, 280, 420, "LT")),
    ]),
]


def form_text():
    lines = []
    for name, (w, h), controls in FORMS:
        lines.append("[%s]" % name)
        lines.append("DefSize=%d,%d" % (w, h))
        for key, (x, y, cw, ch, anchors) in controls:
            lines.append("%s=%d,%d,%d,%d,%s" % (key, x, y, cw, ch, anchors))
        lines.append("")
    return "\r\n".join(lines).encode("ascii")


def tone(seconds=1.0, rate=22050, hz=220.0, level=0.2):
    n = int(seconds * rate)
    samples = bytearray()
    for i in range(n):
        # A short fade at both ends keeps the loop free of clicks.
        fade = min(1.0, i / 512.0, (n - 1 - i) / 512.0)
        v = int(32767 * level * fade * math.sin(2 * math.pi * hz * i / rate))
        samples += struct.pack("<h", v)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(samples)) + bytes(samples)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def music():
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "tone.wav")
        mp3 = os.path.join(tmp, "tone.mp3")
        with open(wav, "wb") as f:
            f.write(tone())
        subprocess.run(["lame", "--quiet", "--noreplaygain", "-b", "64", "-m", "m", wav, mp3], check=True)
        with open(mp3, "rb") as f:
            return f.read()


def bmp(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with y counted from the top."""
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            rows += bytes((b, g, r, a))
    info = struct.pack("<IiiHHIIiiII", 108, width, height, 1, 32, 3, len(rows), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    info += b"BGRs" + bytes(36) + bytes(12)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + bytes(rows)


def frame_art(size, colour, width=2):
    """A square border of the colour, clear inside."""
    def pixel(x, y):
        edge = min(x, y, size - 1 - x, size - 1 - y)
        return colour + (255,) if edge < width else (0, 0, 0, 0)
    return pixel


def buttons(cell_w, cell_h, count, glyphs):
    """A row of cells: even ones released (dark), odd ones pressed (light);
    glyphs[i // 2](u, v) marks the symbol of a pair, u and v in 0..1."""
    def pixel(x, y):
        i = x // cell_w
        if i >= count or y >= cell_h:
            return (0, 0, 0, 0)
        u, v = (x % cell_w + 0.5) / cell_w, (y + 0.5) / cell_h
        base = 150 if i % 2 else 70
        if min(u, v, 1 - u, 1 - v) < 0.08:
            return (200, 170, 110, 255)
        if glyphs[i // 2](u, v):
            return (240, 230, 210, 255)
        return (base, base - 10, base - 25, 255)
    return pixel


GLYPHS = [
    lambda u, v: abs(u - v) < 0.1 and 0.25 < u < 0.75 or abs(u + v - 1) < 0.1 and 0.25 < u < 0.75,  # exit
    lambda u, v: 0.25 < u < 0.75 and 0.25 < v < 0.75 and min(u - 0.25, v - 0.25, 0.75 - u, 0.75 - v) < 0.08,
    lambda u, v: 0.25 < u < 0.75 and 0.62 < v < 0.72,  # minimise
]


def logo(x, y):
    """A gold plate with a dark band across, bevelled at the edges."""
    edge = min(x, y, 511 - x, 127 - y)
    if edge < 4:
        return (200, 170, 110, 255)
    if 52 <= y < 76 and 64 <= x < 448:
        return (60, 40, 25, 255)
    return (120 + y // 4, 90 + y // 5, 40, 200)


def download_icon(x, y):
    cx, cy = x % 32, y % 32
    if 4 <= cx < 28 and 4 <= cy < 28:
        arrow = (12 <= cx < 20 and cy < 18) or (cy >= 16 and abs(cx - 15.5) < 26 - cy)
        return (255, 140, 0, 255) if arrow else (40, 30, 20, 255)
    return (0, 0, 0, 0)


def start_menu_icons(x, y):
    """Image i of the start-menu sheet in cell i, ten to a row of 24 x 24
    cells: slot picture i // 4 in state i % 4 (normal, hovered, pressed,
    both), drawn in the cell's upper-left 21 x 21 texels. The picture's
    number shows as five bits of squares; the state as the body's colour."""
    col, row = x // 24, y // 24
    u, v = x % 24, y % 24
    i = row * 10 + col
    if col >= 10 or i >= 72 or u >= 21 or v >= 21:
        return (0, 0, 0, 0)
    if min(u, v, 20 - u, 20 - v) < 1:
        return (200, 170, 110, 255)
    if 8 <= v < 12 and 1 <= u < 21 and (u - 1) % 4 < 3:
        bit = (u - 1) // 4
        return (240, 230, 210, 255) if (i // 4) >> (4 - bit) & 1 else (20, 15, 10, 255)
    return ((50, 40, 30), (110, 90, 60), (30, 50, 90), (70, 110, 160))[i % 4] + (255,)


def skin(rim, body):
    """A 32 x 32 skin cut in thirds: a rim 2 texels wide inside a clear
    border of one, round a body."""
    def pixel(x, y):
        edge = min(x, y, 31 - x, 31 - y)
        if edge < 1:
            return (0, 0, 0, 0)
        return rim if edge < 3 else body
    return pixel


# The skin of described name plates: a gold rim around a dark, nearly
# opaque body.
plate_skin = skin((200, 170, 110, 255), (28, 24, 20, 235))


def party_icon(x, y):
    """The 16 x 16 party icon: three heads over shoulders."""
    for cx, cy in ((3, 6), (8, 3), (13, 6)):
        dx, dy = x - cx, y - cy
        if dx * dx + dy * dy <= 2:
            return (255, 255, 255, 255)
        if cy + 3 <= y <= cy + 8 and abs(dx) <= 2 - (y == cy + 3):
            return (120, 200, 255, 255)
    return (0, 0, 0, 0)


def bubble(x, y):
    """The 64 x 64 speech bubble: a light rim round a dark body in rows
    0-53, and in the 10-texel band below it an 8-texel tail in the middle."""
    rim, body = (230, 230, 230, 255), (30, 30, 45, 235)
    if y < 54:
        corner = max(0, 3 - min(x, 63 - x)) + max(0, 3 - min(y, 53 - y))
        if corner > 3:
            return (0, 0, 0, 0)
        edge = min(x, y, 63 - x, 53 - y)
        if edge < 2 and not (y >= 52 and 29 <= x <= 34):
            return rim
        return body
    half = (64 - y) * 0.4
    off = abs(x - 31.5)
    if off >= half:
        return (0, 0, 0, 0)
    return rim if off > half - 1.5 else body


# Seven segments of a digit cell: a top, b upper right, c lower right,
# d bottom, e lower left, f upper left, g middle; 10 minus, 11 plus.
SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg", "g", "g+"]


def digits(colour):
    """A 128 x 128 sheet of 4 x 4 cells of 32 x 32: glyph j in cell (j % 4,
    j // 4), drawn as segments 3 texels thick in the cell's middle 14 x 24
    texels (the quads overlap by half), with a dark rim around them."""
    def lit(j, x, y):
        if j >= len(SEGMENTS) or not (0 <= x < 32 and 0 <= y < 32):
            return False
        segs = SEGMENTS[j]
        boxes = {"a": (9, 4, 22, 6), "d": (9, 25, 22, 27), "g": (9, 14, 22, 16),
                 "f": (9, 4, 11, 16), "b": (20, 4, 22, 16), "e": (9, 14, 11, 27), "c": (20, 14, 22, 27),
                 "+": (14, 8, 16, 22)}
        return any(b[0] <= x <= b[2] and b[1] <= y <= b[3] for b in (boxes[c] for c in segs))

    def pixel(x, y):
        j = (y // 32) * 4 + x // 32
        cx, cy = x % 32, y % 32
        if lit(j, cx, cy):
            return colour + (255,)
        if any(lit(j, cx + dx, cy + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            return (10, 10, 10, 220)
        return (0, 0, 0, 0)
    return pixel


def key_labels(x, y):
    """The skill icons' 128 x 128 sheet of key labels, 24 x 24 cells five to a
    row: labels 0-8 the keys 1-9, 9 the key 0, 10-21 the function keys (an F),
    white segments on a dark plate in the cell's lower right."""
    j = (y // 24) * 5 + x // 24
    u, v = x % 24, y % 24
    if x >= 120 or j >= 22 or u < 10 or v < 6:
        return (0, 0, 0, 0)
    segs = SEGMENTS[(j + 1) % 10] if j < 10 else "aefg"
    boxes = {"a": (13, 8, 20, 9), "d": (13, 20, 20, 21), "g": (13, 14, 20, 15), "f": (13, 8, 14, 15),
             "b": (19, 8, 20, 15), "e": (13, 14, 14, 21), "c": (19, 14, 20, 21)}
    if any(b[0] <= u <= b[2] and b[1] <= v <= b[3] for b in (boxes[c] for c in segs)):
        return (255, 255, 255, 255)
    return (16, 16, 16, 200) if 11 <= u <= 22 and 7 <= v <= 22 else (0, 0, 0, 0)


def icon_overlays(x, y):
    """The 256 x 128 sheet of icon overlays, 56 x 56 cells: 0 the frame of a
    skill, 1 the empty slot, 2 the elite border, 3 and 4 corner marks."""
    i = x // 56
    u, v = x % 56, y
    if y >= 56 or i >= 5:
        return (0, 0, 0, 0)
    edge = min(u, v, 55 - u, 55 - v)
    if i == 0:
        return (200, 170, 110, 255) if edge < 3 else (0, 0, 0, 0)
    if i == 1:
        return (60, 60, 60, 255) if edge < 3 else (20, 20, 20, 160)
    if i == 2:
        return (250, 210, 60, 255) if edge < 5 else (0, 0, 0, 0)
    return (240, 240, 240, 255) if u + v < 12 and i == 3 or u > 43 and v > 43 and i == 4 else (0, 0, 0, 0)


def cell_marks(cell, sheet_w, count, colours, shape):
    """A sheet of `count` square cells of side `cell`, row by row, each a
    shape in its own colour; clear elsewhere."""
    per_row = sheet_w // cell

    def pixel(x, y):
        i = (y // cell) * per_row + x // cell
        if x // cell >= per_row or i >= count:
            return (0, 0, 0, 0)
        return shape(i, x % cell, y % cell, colours[i % len(colours)])
    return pixel


def ring(width):
    def shape(i, u, v, colour):
        return colour if min(u, v) < width or i < 0 else (0, 0, 0, 0)
    return shape


def disc(i, u, v, colour):
    """A filled circle with a notch that moves with the cell index."""
    c = 31.5
    du, dv = u - c, v - c
    r2 = du * du + dv * dv
    if r2 > 30 * 30:
        return (0, 0, 0, 0)
    angle = (math.degrees(math.atan2(dv, du)) + 360) % 360
    notch = (i * 22.5) % 360
    if abs(angle - notch) < 12 or abs(angle - notch) > 348:
        return (255, 255, 255, 230)
    return colour


def badge(i, u, v, colour):
    """A badge with bars counting its index, on its own colour."""
    if min(u, v) < 2 or u > 29 - 2 * i % 10 and v < 6:
        return (250, 250, 250, 255)
    return colour if u + v < 40 else (0, 0, 0, 0)


def strip(i, u, v, colour):
    """A weapon strip, 21 x 64, its index as notches down the side."""
    if u >= 21:
        return (0, 0, 0, 0)
    if u < 4 and (v // 6) <= i:
        return (250, 250, 250, 255)
    return colour


def capture_burst(x, y):
    """Two rings at the top left and a star at the bottom right."""
    if x < 104 and y < 104:
        d = math.hypot(x - 52, y - 52)
        return (250, 220, 120, 255) if 30 < d < 40 or d < 8 else (0, 0, 0, 0)
    if x >= 100 and y >= 96:
        dx, dy = abs(x - 180), abs(y - 176)
        return (140, 220, 250, 255) if dx < 6 or dy < 6 or abs(dx - dy) < 5 else (0, 0, 0, 0)
    return (0, 0, 0, 0)


def start_menu_bar(x, y):
    """The start-menu bar's four 128 x 27 images from the top: normal,
    hovered, checked, both; a gold rim round a body that lightens with the
    state, rounded toward the right (the bar mirrors it on the right)."""
    i, v = y // 27, y % 27
    if i >= 4:
        return (0, 0, 0, 0)
    if x > 110 and (x - 110) ** 2 + (v - 13) ** 2 > 196:
        return (0, 0, 0, 0)
    if v < 3 or v > 23 or x < 2 or (x > 110 and (x - 110) ** 2 + (v - 13) ** 2 > 144):
        return (200, 170, 110, 255)
    body = ((40, 32, 24), (70, 56, 40), (40, 60, 100), (70, 100, 150))[i]
    return body + (240,)


def start_menu_back(x, y):
    """The open start menu's 128 x 128 nine-grid: a thick gold rim on the
    left and top thirds' edges, a thin one elsewhere, round a dark body."""
    if x < 4 or y < 4:
        return (200, 170, 110, 255)
    if x > 125 or y > 125:
        return (120, 100, 70, 255)
    return (24, 20, 16, 235)


def chat_tab_highlight(x, y):
    """The 64 x 64 nine-grid of a chat tab's focus, corners of 32: a light
    rim with soft corners, clear inside."""
    edge = min(x, y, 63 - x, 63 - y)
    if edge < 3 and min(x, 63 - x) + min(y, 63 - y) >= 4:
        return (250, 230, 170, 255)
    return (0, 0, 0, 0)


def chat_state_button(x, y):
    """The chat's state button, two 40 x 32 pictures stacked in a 64 x 64
    sheet: 0 (passive) an arrow up to open, 1 an arrow down to fold."""
    i, v = y // 32, y % 32
    if x >= 40:
        return (0, 0, 0, 0)
    if min(x, v, 39 - x, 31 - v) < 2:
        return (200, 170, 110, 255)
    dy = (v - 9) if i == 0 else (22 - v)
    if 0 <= dy < 12 and abs(x - 19.5) < dy + 1:
        return (240, 230, 210, 255)
    return (40, 32, 24, 230)


def deck_toggle(x, y):
    """The deck builder's toggle: four 64 x 16 cells down the sheet
    (released, hovered, checked, checked and hovered), a rimmed bar with a
    box at its left, ticked in the checked cells, lighter when hovered."""
    cell, v = y // 16, y % 16
    edge = min(x, v, 63 - x, 15 - v)
    light = 30 if cell % 2 else 0
    if edge < 1:
        return (200, 170, 110, 255)
    if 3 <= x <= 12 and 3 <= v <= 12:
        if min(x - 3, v - 3, 12 - x, 12 - v) < 1:
            return (220, 200, 150, 255)
        if cell >= 2 and abs((x - 3) - (12 - v) // 2) <= 1 and x <= 11:
            return (240, 230, 190, 255)
        return (20 + light, 20 + light, 24 + light, 255)
    return (50 + light, 40 + light, 30 + light, 220)


def close_boxes(cells, rim):
    """A row of 16 x 16 close boxes: a cross in a square, lighter in each
    later cell (released, hovered, pressed)."""
    def pixel(x, y):
        i, u = x // 16, x % 16
        if i >= cells or y >= 16:
            return (0, 0, 0, 0)
        edge = min(u, y, 15 - u, 15 - y)
        light = 150 + 50 * i
        if edge < 1:
            return rim + (255,)
        if 3 <= u <= 12 and (abs(u - y) <= 1 or abs(u + y - 15) <= 1):
            return (light, light, light, 255)
        return (40, 20, 20, 200)
    return pixel


def check_boxes(x, y):
    """The toggles' check boxes, six 21 x 21 cells in a row: clear, pressed,
    checked, pressed and checked, checked and disabled, disabled. A box of
    15 in the cell's middle; the mark a light diagonal cross."""
    i, u, v = x // 21, x % 21 - 3, y - 3
    if i >= 6 or not (0 <= u < 15 and 0 <= v < 15):
        return (0, 0, 0, 0)
    disabled = i >= 4
    if min(u, v, 14 - u, 14 - v) < 1:
        return (120, 120, 120, 255) if disabled else (200, 170, 110, 255)
    if i in (2, 3, 4) and 3 <= u <= 11 and (abs(u - v) <= 1 or abs(u + v - 14) <= 1):
        return (150, 150, 150, 255) if disabled else (250, 235, 190, 255)
    return (60, 50, 40, 230) if i in (1, 3) else (24, 20, 18, 230)


def bullet(x, y):
    """The bullet sheet: two 13 x 13 cells, a gold dot (image 0) and a pale
    one (image 1)."""
    i, dx, dy = x // 13, x % 13 - 6, y - 6
    if i < 2 and y < 13 and dx * dx + dy * dy <= 9:
        return ((230, 190, 90, 255), (240, 230, 200, 255))[i]
    return (0, 0, 0, 0)


def map_picture(x, y):
    """A map's 128 x 128 picture: a lake in a green valley under a sky."""
    if y < 40:
        return (110 + y, 150 + y, 220, 255)
    dx, dy = (x - 64) / 40.0, (y - 84) / 18.0
    if dx * dx + dy * dy <= 1:
        return (40, 90, 170, 255)
    return (50 + (x * 3) % 40, 120 + (y % 16), 50, 255)


def hint_picture(x, y):
    """A tutorial hint's 128 x 128 picture: a mouse with its left button lit."""
    dx, dy = (x - 64) / 34.0, (y - 64) / 50.0
    if dx * dx + dy * dy > 1:
        return (0, 0, 0, 0)
    if y < 60 and x < 62:
        return (250, 200, 60, 255)
    if y in (59, 60) or (x in (63, 64) and y < 60):
        return (20, 20, 20, 255)
    return (200, 200, 210, 255)


def skill_border(x, y):
    """The skill icons' 256 x 256 border sheet: sixteen 56 x 56 cells, four
    to a row, each a 4-texel ring of its own colour, clear inside."""
    if x >= 224 or y >= 224:
        return (0, 0, 0, 0)
    cell, u, v = (y // 56) * 4 + x // 56, x % 56, y % 56
    if min(u, v, 55 - u, 55 - v) >= 4:
        return (0, 0, 0, 0)
    return (120 + 8 * cell, 200 - 6 * cell, 80 + (cell * 37) % 160, 255)


def skill_icon(x, y):
    """A skill's 64 x 64 icon: a white flame on crimson."""
    dx = abs(x - 32) / 14.0
    top = 10 + 30 * dx * dx
    if y > top and y < 54 and dx < 1:
        return (255, 240, 200, 255)
    return (150, 20 + y, 30, 255)


def weapon_slot(x, y):
    """The weapon bar's 128 x 64 slot sheet: the left half a dark back that
    lightens to the bottom, the whole a bronze rim with a clear inside."""
    if x < 64:
        return (28 + y // 2, 26 + y // 2, 30 + y // 3, 230)
    u = x - 64
    edge = min(u, y, 63 - u, 63 - y)
    return (190, 150, 90, 255) if edge < 4 else (0, 0, 0, 0)


def morale_arrow(colour, up):
    """A 64 x 64 morale picture: an arrow of the colour on a dark disc,
    pointing up for a boost, down for a loss."""
    def pixel(x, y):
        v = y if up else 63 - y
        if (x - 31.5) ** 2 + (y - 31.5) ** 2 > 30 ** 2:
            return (0, 0, 0, 0)
        head = 10 <= v < 32 and abs(x - 31.5) < (v - 8) * 0.9
        shaft = 32 <= v < 54 and abs(x - 31.5) < 7
        return colour + (255,) if head or shaft else (24, 22, 26, 230)
    return pixel


def value_badge(x, y):
    """The effect monitor's agent-value picture, 64 x 64: a blue gem with a
    light facet on a dark disc."""
    if (x - 31.5) ** 2 + (y - 31.5) ** 2 > 30 ** 2:
        return (0, 0, 0, 0)
    d = abs(x - 31.5) + abs(y - 31.5)
    if d < 20:
        return (170, 210, 250, 255) if x < 32 and y < 32 else (60, 110, 210, 255)
    return (24, 22, 26, 230)


def map_state_sheet(x, y):
    """The map-state pictures: two 56 x 56 cells on a 128 x 64 sheet, 0 a
    dim banner (no bonus), 1 a lit one."""
    cell, u, v = x // 56, x % 56, y
    if cell > 1 or v >= 56:
        return (0, 0, 0, 0)
    colour = (200, 160, 50) if cell == 1 else (90, 80, 70)
    if min(u, v, 55 - u, 55 - v) < 3:
        return (40, 34, 30, 255)
    banner = 14 <= u < 42 and 8 <= v < 48 - (abs(u - 27.5) < 6) * 8
    return colour + (255,) if banner else (30, 28, 32, 235)


def backdrop_clouds(x, y):
    """Soft bands that wrap on both axes: the ring's tinted base layer."""
    t = 0.5 + 0.25 * math.sin(2 * math.pi * x / 64) + 0.25 * math.sin(2 * math.pi * (x + 2 * y) / 32)
    v = int(70 + 120 * t)
    return (v, v, v, 255)


def backdrop_glints(x, y):
    """Faint specks, dark elsewhere (added over the base)."""
    if (x * 7 + y * 13) % 29 == 0:
        return (90, 90, 110, 255)
    return (0, 0, 0, 255)


def colour_swatches(x, y):
    """Four 32 x 32 cells: 0 a dim border, 2 a bright one (1 unused), 3 a
    saturated red disc the dyes turn to their colours, clear round it."""
    cell, u, v = x // 32, x % 32, y % 32
    edge = min(u, v, 31 - u, 31 - v)
    if cell == 0:
        return (110, 90, 60, 255) if edge < 2 else (0, 0, 0, 0)
    if cell == 2:
        return (250, 220, 140, 255) if edge < 3 else (0, 0, 0, 0)
    if cell == 3:
        return (200, 60, 50, 255) if (u - 15.5) ** 2 + (v - 15.5) ** 2 < 12.5 ** 2 else (0, 0, 0, 0)
    return (0, 0, 0, 0)


def coin_sheet(x, y):
    """The money coins' 64 x 32 sheet: a platinum coin, then a gold coin,
    each a rimmed disc lit from the top left."""
    cx, cy = 15.5 + 32 * (x // 32), 15.5
    d = math.hypot(x - cx, y - cy)
    if d > 13.5:
        return (0, 0, 0, 0)
    base = (200, 210, 225) if x < 32 else (235, 185, 60)
    if d > 11.5:
        base = tuple(c * 3 // 4 for c in base)
    lit = max(0.0, 1.0 - math.hypot(x - (cx - 5), y - (cy - 5)) / 14.0)
    return tuple(min(255, int(c + 60 * lit)) for c in base) + (255,)


def bag_buttons(x, y):
    """The bag buttons' 256 x 128 sheet: 20 cells of 32, four states (plain,
    pressed, checked, pressed and checked) of five kinds (bags 0 and 4, bags
    1, 2 and 3, the equipment), each a satchel on a rounded plate."""
    cell = (x // 32) + 8 * (y // 32)
    if cell >= 20:
        return (0, 0, 0, 0)
    kind, state = divmod(cell, 4)
    u, v = x % 32, y % 32
    edge = min(u, v, 31 - u, 31 - v)
    if edge < 1:
        return (0, 0, 0, 0)
    hue = ((150, 110, 60), (90, 130, 70), (80, 110, 160), (140, 80, 120), (170, 160, 150))[kind]
    if edge < 3:
        rim = (235, 200, 110) if state >= 2 else (90, 80, 70)
        return rim + (255,)
    shade = 0.6 if state in (1, 3) else 1.0
    body = 10 <= u <= 21 and 9 <= v <= 24 or (12 <= u <= 19 and 5 <= v <= 9 and not 14 <= u <= 17)
    base = hue if body else (40, 34, 28)
    return tuple(int(c * shade) for c in base) + (255,)


def emblem_cell_art(x, y):
    """The tabard emblem cells' 256 x 64 sheet: cell 1 a bright highlight
    rim, cell 2 the cell's dark frame with a bronze border; 0 and 3 clear."""
    cell, u, v = x // 64, x % 64, y
    edge = min(u, v, 63 - u, 63 - v)
    if cell == 1:
        return (255, 220, 90, 255) if edge < 4 else (0, 0, 0, 0)
    if cell == 2:
        return (150, 110, 60, 255) if edge < 2 else (30, 26, 22, 255)
    return (0, 0, 0, 0)


def emblem_picture(x, y):
    """A guild emblem of 64: a red cross in a ring on a clear ground, which
    the designer's fixed tint turns pale."""
    d = ((x - 31.5) ** 2 + (y - 31.5) ** 2) ** 0.5
    if 22 <= d <= 27 or (d < 22 and (abs(x - 31.5) < 5 or abs(y - 31.5) < 5)):
        return (200, 40, 40, 255)
    return (0, 0, 0, 0)


def arrow_sheet(x, y):
    """The arrow buttons' 128 x 64 sheet: cells of 21 in rows of six, pairs
    of released and pressed pictures: left large (0, 1), left (2, 3), right
    (4, 5), right large (6, 7) and zoom (8, 9); a pressed one is brighter."""
    col, row = x // 21, y // 21
    if col >= 6 or row >= 3:
        return (0, 0, 0, 0)
    cell = row * 6 + col
    if cell >= 10:
        return (0, 0, 0, 0)
    kind, pressed = divmod(cell, 2)
    u, v = x % 21 - 10, y % 21 - 10
    shade = (250, 225, 150) if pressed else (190, 160, 100)
    if kind == 4:
        inside = u * u + v * v <= 49 and not u * u + v * v <= 16 or (abs(v) <= 1 and abs(u) <= 3)
    else:
        point = -u if kind < 2 else u
        inside = abs(v) <= 7 - (point + 7) // 2 and abs(u) <= 7
        if kind in (0, 3):
            inside = inside or (abs(v) <= 6 and (point == -7 or point == -6))
    return shade + (255,) if inside else (0, 0, 0, 0)


def profession_sheet(x, y):
    """The profession icons' 256 x 128 sheet: 22 cells of 32, an icon and
    its pressed (darker) twin for each of 11 slots: a coloured diamond."""
    cell = (x // 32) + 8 * (y // 32)
    if cell >= 22:
        return (0, 0, 0, 0)
    slot, pressed = divmod(cell, 2)
    u, v = x % 32 - 15.5, y % 32 - 15.5
    if abs(u) + abs(v) > 13:
        return (0, 0, 0, 0)
    hue = colour_wheel(slot / 11.0)
    shade = 0.55 if pressed else 1.0
    if abs(u) + abs(v) > 11:
        shade *= 0.7
    return tuple(int(c * shade) for c in hue) + (255,)


def category_sheet(x, y):
    """The upgrade categories' 256 x 128 sheet: 24 cells of 32, an icon and
    its pressed (darker) twin for each of 12 categories: a coloured square
    with a lighter rim."""
    cell = (x // 32) + 8 * (y // 32)
    if cell >= 24:
        return (0, 0, 0, 0)
    kind, pressed = divmod(cell, 2)
    u, v = abs(x % 32 - 15.5), abs(y % 32 - 15.5)
    if max(u, v) > 12:
        return (0, 0, 0, 0)
    hue = colour_wheel(kind / 12.0)
    shade = 0.55 if pressed else 1.0
    if max(u, v) > 10:
        shade *= 1.25
    return tuple(min(255, int(c * shade)) for c in hue) + (255,)


def colour_wheel(t):
    """A bright colour at t (0-1) round the wheel."""
    r = 0.5 + 0.5 * math.cos(2 * math.pi * t)
    g = 0.5 + 0.5 * math.cos(2 * math.pi * (t - 1 / 3))
    b = 0.5 + 0.5 * math.cos(2 * math.pi * (t - 2 / 3))
    return (int(60 + 190 * r), int(60 + 190 * g), int(60 + 190 * b))


def book_paper(shade):
    """A page of the book: warm paper darkening toward its outer edge, a
    thin rule near the fold side; the lower 62 rows lie outside the page."""
    def pixel(x, y):
        if y >= 450:
            return (0, 0, 0, 0)
        edge = min(y, 449 - y)
        base = 226 - shade - (12 if edge < 6 else 0)
        return (base, base - 14, base - 44, 255)
    return pixel


def book_corner(x, y):
    """The folded top corner: a darker triangle in the cell's top right."""
    return (170, 150, 110, 255) if x > y + 24 else (0, 0, 0, 0)


def book_buttons(x, y):
    """Small buttons, 32 x 32 cells by kind and state: kind 3 a green tick,
    kind 4 an amber plus, kind 5 nothing; the sixteenth cell is blank."""
    cell = (y // 32) * 8 + x // 32
    cx, cy = x % 32 - 15.5, y % 32 - 15.5
    if cell >= 15 or cell // 3 == 5:
        return (0, 0, 0, 0)
    kind, state = divmod(cell, 3)
    lift = 30 * state
    colours = [(150, 150, 150), (150, 150, 150), (90, 140, 200), (70, 150, 70), (210, 150, 40)]
    r = (cx * cx + cy * cy) ** 0.5
    if r > 11:
        return (0, 0, 0, 0)
    c = colours[kind]
    mark = abs(cx) < 2 or abs(cy) < 2 if kind == 4 else abs(cx + cy) < 2 and r < 8
    if mark:
        return (250, 245, 230, 255)
    return (min(255, c[0] + lift), min(255, c[1] + lift), min(255, c[2] + lift), 255)


def book_turn(colour):
    """A corner button's three 64 x 36 cells: a tab, lighter when hovered
    and pressed."""
    def pixel(x, y):
        cell, cy = y // 36, y % 36
        if cell > 2 or not (6 <= cy < 30) or not (4 <= x < 60):
            return (0, 0, 0, 0)
        lift = 25 * cell
        return (colour[0] + lift, colour[1] + lift, colour[2] + lift, 255)
    return pixel


def book_missing(x, y):
    """The missing page: a torn sheet outline in the cell's top-left 101 x 103."""
    if x >= 101 or y >= 103:
        return (0, 0, 0, 0)
    edge = min(x, y, 100 - x, 102 - y)
    return (120, 100, 70, 255) if edge < 3 or abs(x - y) < 2 else (0, 0, 0, 0)


def book_shade(falling):
    """The shading beside a turning leaf's fold: dark at one side fading out."""
    def pixel(x, y):
        t = x / 127.0 if falling else 1 - x / 127.0
        return (0, 0, 0, int(150 * t))
    return pixel


def book_arrows(x, y):
    """The scroll bar's four arrow cells: up, up pressed, down, down pressed."""
    cell, cx, cy = x // 16, x % 16 - 7.5, y % 16
    up = cell < 2
    row = cy if up else 15 - cy
    shade = 150 if cell % 2 else 110
    return (shade, shade - 20, shade - 50, 255) if 3 <= row <= 12 and abs(cx) <= (row - 3) * 0.6 else (0, 0, 0, 0)


def book_cover(x, y):
    """A cover picture (its top-left 240 x 330 is shown): a red binding
    with a gold frame."""
    if x >= 240 or y >= 330:
        return (0, 0, 0, 0)
    edge = min(x, y, 239 - x, 329 - y)
    if 10 <= edge < 14:
        return (220, 180, 80, 255)
    return (120 - y // 8, 24, 30, 255)


def book_picture(x, y):
    """A page's picture (its top-left 240 x 330 is shown): a bell in ink on
    a pale wash, so the spread shows where the picture lies."""
    if x >= 240 or y >= 330:
        return (0, 0, 0, 0)
    cx, top = 120, 70
    dy = y - top
    if 0 <= dy < 170:
        half = 30 + dy * dy // 420
        if abs(x - cx) <= half and (abs(x - cx) >= half - 4 or dy < 4 or dy > 165):
            return (50, 40, 30, 255)
    if (x - cx) ** 2 + (y - 250) ** 2 <= 144:
        return (50, 40, 30, 255)
    return (200, 190, 160, 120)


def pulse_bar(colour):
    """A pulse bar's cell of 256 x 16: the filled part left of column 180, a
    bright end piece up to 186, the empty part after it."""
    r, g, b = colour

    def pixel(x, y):
        shade = 1.0 - abs(y - 7.5) / 12
        if x < 2 or x > 253:
            return (40, 36, 30, 255)  # a rim at both ends, which the sampler wraps into each other
        if x < 180:
            return (int(r * shade), int(g * shade), int(b * shade), 255)
        if x < 186:
            return (255, 250, 230, 255)
        return (20, 18, 16, 200)
    return pixel


def book_parchment(x, y):
    """The single page: parchment over the 400 x 500 that is shown, with a
    darker margin line; the rest of the cell is empty."""
    if x >= 400 or y >= 500:
        return (0, 0, 0, 0)
    edge = min(x, y, 399 - x, 499 - y)
    if edge < 4:
        return (150, 120, 80, 255)
    return (228, 214, 178, 255) if edge > 40 or edge < 38 else (180, 150, 110, 255)


def book_side(x, y):
    """The cipher book's side strip: a dark leather band with a gold rule
    near its inner edge; the lower 62 rows lie outside it."""
    if y >= 450:
        return (0, 0, 0, 0)
    if 116 <= x < 120:
        return (210, 170, 80, 255)
    return (70 + x // 8, 40, 30, 255)


def book_entry(x, y):
    """The cipher page's picture frame: a brown ring round a pale field."""
    edge = min(x, y, 63 - x, 63 - y)
    if edge < 4:
        return (110, 80, 50, 255)
    return (235, 225, 200, 255) if edge < 8 else (0, 0, 0, 0)


def book_grid_back(x, y):
    """The page grid's background (its top half is shown): slate with a
    lighter border; the lower half is a different tint, never shown."""
    if y >= 256:
        return (200, 0, 200, 255)
    edge = min(x, y, 255 - x, 255 - y)
    return (150, 140, 120, 255) if edge < 6 else (60, 70, 80, 255)


def book_page_icon(x, y):
    """A page icon: a sheet with a folded corner and three text lines."""
    if not (10 <= x < 54 and 4 <= y < 60):
        return (0, 0, 0, 0)
    if x - 10 > 34 and y - 4 < 10 and (x - 44) > (y - 4):
        return (0, 0, 0, 0)
    if y in (20, 28, 36) and 16 <= x < 48:
        return (90, 80, 60, 255)
    return (240, 232, 210, 255)
def tag_icon(cell_w, cell_h, colour, shape="disc"):
    """Location tag icons: a disc (or ring, or diamond) per cell of the
    colour, the second cell (hovered) brighter."""
    def pixel(x, y):
        cell = x // cell_w
        cx, cy = x % cell_w - (cell_w - 1) / 2, y % cell_h - (cell_h - 1) / 2
        radius = min(cell_w, cell_h) * 0.3
        if shape == "diamond":
            inside = abs(cx) + abs(cy) < radius
        elif shape == "ring":
            inside = radius * 0.6 < (cx * cx + cy * cy) ** 0.5 < radius
        else:
            inside = cx * cx + cy * cy < radius * radius
        if not inside:
            return (0, 0, 0, 0)
        lift = 60 if cell % 2 else 0
        return tuple(min(255, c + lift) for c in colour) + (255,)
    return pixel


def tag_markers(x, y):
    """The overview markers: sixteen small squares of 32, a hue apiece."""
    i = (y // 32) * 4 + x // 32
    if abs(x % 32 - 15.5) > 8 or abs(y % 32 - 15.5) > 8:
        return (0, 0, 0, 0)
    return (60 + i * 12, 200 - i * 8, 90 + (i * 37) % 160, 255)


def art():
    gold, blue = (230, 190, 90), (120, 180, 240)
    return {
        122679: bmp(16, 16, frame_art(16, blue)),                 # focused
        122681: bmp(16, 16, frame_art(16, gold)),                 # hovered
        122683: bmp(16, 16, frame_art(16, (250, 240, 200))),      # both
        192402: bmp(16, 16, lambda x, y: (230, 190, 90, 255) if abs(x - 7.5) < (y + 1) / 2 and y < 12
                    else (0, 0, 0, 0)),                           # marker
        164426: bmp(256, 64, lambda x, y: (60 + y, 40 + y // 2, 25, 230 if y < 60 else 255)),  # banner
        205455: bmp(256, 128, lambda x, y: (20 + y // 3, 15 + y // 4, 10 + y // 5, 255 - y)),  # shaded bar
        151338: bmp(128, 32, buttons(21, 21, 6, GLYPHS)),         # window buttons
        164437: bmp(64, 32, lambda x, y: ((90, 90, 90, 255), (150, 130, 90, 255), (60, 60, 60, 160))[x // 32]
                    if y < 16 and x < 96 and x // 32 < 2 or (y >= 16 and x < 32) else (0, 0, 0, 0)),  # toggle
        134737: bmp(512, 128, logo),                              # login logo
        # The loading screen's picture of region 0 (shown at 1024 x 768).
        134761: bmp(256, 128, lambda x, y: (40 + y // 2, 60 + x // 8, 90 + y // 4, 255)),
        143762: bmp(128, 128, lambda x, y: (200, 170, 110, 255) if min(x, y, 127 - x, 127 - y) < 3
                    else (25, 20, 18, 220)),                      # panel
        # The dialog skin of message and wait boxes: an opaque body, so
        # a box's text does not run into what lies under it.
        134710: bmp(128, 128, lambda x, y: (200, 170, 110, 255) if min(x, y, 127 - x, 127 - y) < 3
                    else (32, 26, 22, 250)),
        # The download indicator's icons, 32 x 32 cells: an orange arrow on a
        # dark square.
        122641: bmp(128, 64, download_icon),
        # The start-menu icon sheet: 72 images of 24 x 24.
        143781: bmp(256, 256, start_menu_icons),
        # The start-menu bar's sheet and the open menu's background.
        143780: bmp(128, 128, start_menu_bar),
        143778: bmp(128, 128, start_menu_back),
        # Over agents: the described name plate's skin, the party icon and
        # the speech bubble.
        143005: bmp(32, 32, plate_skin),
        # The progress bars: the mission bar's fill and second fill (white,
        # tinted by the bar's colours; the left half is the filled part) and
        # frame, and the experience fill.
        198581: bmp(16, 16, lambda x, y: (255, 255, 255, 255) if x < 8 else (0, 0, 0, 0)),
        198582: bmp(16, 16, lambda x, y: (255, 255, 255, 90) if x < 8 else (0, 0, 0, 0)),
        198583: bmp(32, 32, lambda x, y: (255, 255, 255, 255) if min(x, y, 31 - x, 31 - y) < 2 else (0, 0, 0, 0)),
        # The skill progress bar's looks: finished, stopped and filling (the
        # loading screen's look and the bars' frame stay plain).
        205419: bmp(256, 16, pulse_bar((230, 190, 90))),
        205421: bmp(256, 16, pulse_bar((200, 60, 50))),
        205422: bmp(256, 16, pulse_bar((90, 150, 230))),
        9125: bmp(16, 16, party_icon),
        144538: bmp(64, 64, bubble),
        # The digit sheets of the floating numbers: positive, colour kind 2,
        # hostile, friendly, colour kind 1; and the skill icons' overlays.
        265565: bmp(128, 128, digits((120, 230, 120))),
        265566: bmp(128, 128, digits((240, 200, 80))),
        265567: bmp(128, 128, digits((240, 80, 60))),
        265568: bmp(128, 128, digits((250, 240, 180))),
        265569: bmp(128, 128, digits((120, 180, 255))),
        104946: bmp(256, 128, icon_overlays),
        # The world map pane's frame around the holder's tabard.
        175175: bmp(32, 32, lambda x, y: (200, 170, 110, 255) if min(x, y, 31 - x, 31 - y) < 3
                    else (0, 0, 0, 0)),
        # The chat window's tab highlight and state button.
        134756: bmp(64, 64, chat_tab_highlight),
        143014: bmp(64, 64, chat_state_button),


        # The toggles' check boxes. The HUD notices: the tooltip's and the
        # hint's close boxes, the hint's skin, the blurb's bullet, the frame
        # over a hero's doll, a map's picture (the demo maps all show this
        # one), a hint picture, and the skill icons' border sheet, empty
        # slot, key labels and the icons of skills 5 and 11 (the demo bar's).
        134699: bmp(128, 32, check_boxes),
        134733: bmp(64, 16, close_boxes(3, (200, 170, 110))),
        # The deck builder's toggle button sheet.
        277152: bmp(64, 64, deck_toggle),
        151818: bmp(32, 16, close_boxes(2, (150, 200, 240))),
        151817: bmp(32, 32, skin((150, 200, 240, 255), (16, 28, 52, 240))),  # a pale rim, deep blue
        108147: bmp(32, 16, bullet),
        144524: bmp(32, 32, lambda x, y: (200, 170, 110, 255) if 1 <= min(x, y, 31 - x, 31 - y) < 3
                    else (0, 0, 0, 0)),
        # The hair style window's frame around the chosen option: drawn 4
        # units beyond the option, so its rim is wide and its inside tinted.
        257163: bmp(32, 32, lambda x, y: (240, 208, 80, 255) if min(x, y, 31 - x, 31 - y) < 8
                    else (240, 208, 80, 48)),
        164483: bmp(128, 128, map_picture),
        HINT_PICTURE: bmp(128, 128, hint_picture),
        265556: bmp(256, 256, skill_border),
        265559: bmp(64, 64, lambda x, y: (30, 30, 34, 255)),
        0x10005: bmp(64, 64, skill_icon),
        # The character preview's backdrop ring: a soft cloud layer and a
        # sparse glint layer scrolled over it.
        122669: bmp(64, 64, backdrop_clouds),
        122670: bmp(64, 64, backdrop_glints),
        # The colour swatches' sheet: resting and active borders, the
        # shape the dyes tint.
        175123: bmp(128, 32, colour_swatches),
        0x1000B: bmp(64, 64, skill_icon),
        143032: bmp(128, 128, key_labels),
        # The skill icon's overlays: corner marks, the charge fill's and the
        # spinner's sixteen cells, the capture burst, the veil, mark C, the
        # loading placeholder, the hover and ready glows, the three badge
        # sheets with the unmet veil, and the drop highlight.
        157942: bmp(64, 64, cell_marks(32, 64, 4, [(240, 200, 60, 255), (60, 200, 240, 255),
                                                   (200, 60, 240, 255), (240, 90, 60, 255)],
                                       lambda i, u, v, c: c if u + v < 14 else (0, 0, 0, 0))),
        143772: bmp(256, 256, cell_marks(64, 256, 16, [(40, 120, 230, 150)],
                                         lambda i, u, v, c: c if (v + 4 * i) % 16 < 12 else (60, 160, 250, 150))),
        85012: bmp(256, 256, capture_burst),
        122685: bmp(64, 64, lambda x, y: (10, 10, 20, 255)),
        265557: bmp(64, 64, cell_marks(56, 64, 1, [(250, 250, 250, 255)], ring(3))),
        257172: bmp(64, 64, cell_marks(56, 64, 1, [(120, 120, 120, 200)],
                                       lambda i, u, v, c: c if (u // 7 + v // 7) % 2 else (0, 0, 0, 0))),
        144753: bmp(64, 64, cell_marks(64, 64, 1, [(255, 255, 200, 255)], ring(4))),
        143774: bmp(256, 256, cell_marks(64, 256, 16, [(230, 230, 250, 220)], disc)),
        143776: bmp(64, 64, cell_marks(64, 64, 1, [(120, 250, 120, 255)], ring(6))),
        164476: bmp(128, 64, cell_marks(32, 128, 6, [(200, 40, 40, 255), (40, 160, 60, 255), (60, 60, 200, 255),
                                                    (200, 160, 40, 255), (160, 40, 200, 255), (40, 180, 180, 255)],
                                        badge)),
        164477: bmp(128, 64, cell_marks(32, 128, 6, [(230, 120, 40, 255), (120, 200, 40, 255), (40, 120, 200, 255),
                                                    (200, 40, 120, 255), (120, 120, 120, 255), (250, 250, 90, 255)],
                                        badge)),
        158160: bmp(128, 128, lambda x, y: strip((y // 64) * 6 + x // 21, x % 21, y % 64, (150, 110, 70, 255))
                    if x < 126 and (y // 64) * 6 + x // 21 < 9 else (0, 0, 0, 0)),
        158162: bmp(64, 64, cell_marks(56, 64, 1, [(200, 20, 20, 110)], lambda i, u, v, c: c)),
        265562: bmp(64, 64, cell_marks(56, 64, 1, [(255, 220, 0, 255)], ring(5))),
        # The weapon bar's shared slot art: the slot's back on the left half,
        # a bronze rim over the whole.
        144758: bmp(128, 64, weapon_slot),
        # The effect monitor's morale pictures: a boost and a loss.
        32745: bmp(64, 64, morale_arrow((90, 200, 110), True)),
        32746: bmp(64, 64, morale_arrow((220, 70, 60), False)),
        # Its agent-value picture and the map-state sheet.
        193167: bmp(64, 64, value_badge),
        293028: bmp(128, 64, map_state_sheet),
        # The money coins.
        122674: bmp(64, 32, coin_sheet),
        # The guild tabard's emblem cell frame and highlight, and the arrow
        # buttons of its pickers.
        61201: bmp(256, 64, emblem_cell_art),
        111776: bmp(128, 64, arrow_sheet),
        # The emblem the designer's picture chooses (emblem 120).
        327800: bmp(64, 64, emblem_picture),
        # The guild hall services' icons: fourteen notched discs of 64 on a
        # 256 x 256 sheet.
        175137: bmp(256, 256, cell_marks(64, 256, 14, [colour_wheel(i / 14.0) + (255,) for i in range(14)], disc)),
        # The vendor windows' bag buttons and their highlight; the profession
        # buttons' icons and their checked and hover overlays.
        116978: bmp(256, 128, bag_buttons),
        134700: bmp(32, 32, frame_art(32, (250, 240, 200))),
        152638: bmp(256, 128, profession_sheet),
        # The item unlock window's category buttons.
        152635: bmp(256, 128, category_sheet),
        152641: bmp(32, 32, frame_art(32, (235, 200, 110), 3)),
        152639: bmp(32, 32, frame_art(32, (150, 200, 240))),
        # The book window: the page papers (left with and without a picture,
        # right), the missing-page picture, the fold's shading, the corner mark,
        # the small and corner buttons, the scroll arrows and the cover of
        # book 24.
        329742: bmp(256, 512, book_paper(0)),
        329744: bmp(256, 512, book_paper(20)),
        329746: bmp(256, 512, book_paper(10)),
        329765: bmp(128, 128, book_missing),
        332766: bmp(128, 512, book_shade(True)),
        332768: bmp(128, 512, book_shade(False)),
        332770: bmp(64, 64, book_corner),
        332772: bmp(256, 64, book_buttons),
        332774: bmp(64, 128, book_turn((120, 40, 40))),
        332776: bmp(64, 128, book_turn((60, 80, 120))),
        332778: bmp(64, 16, book_arrows),
        346497: bmp(256, 512, book_cover),
        346499: bmp(256, 512, book_picture),
        # The cipher book's page, side strip and picture frame, the single
        # page's parchment, the page grid's background and its page icon.
        332762: bmp(256, 512, book_paper(5)),
        329763: bmp(128, 512, book_side),
        335309: bmp(64, 64, book_entry),
        329768: bmp(512, 512, book_parchment),
        332773: bmp(256, 512, book_grid_back),
        332775: bmp(64, 64, book_page_icon),
        # The world map's location tags: the overview markers and their
        # waiting marks, a town, a world-2 mission, a world-4 mission with
        # its three done marks and its waiting mark, the side badge (grey,
        # tinted by the team colour) and the last guild emblem.
        79517: bmp(128, 128, tag_markers),
        79518: bmp(128, 128, tag_markers),
        175147: bmp(128, 64, tag_icon(64, 64, (210, 180, 90))),
        175153: bmp(128, 64, tag_icon(64, 64, (170, 170, 170), "ring")),
        175155: bmp(256, 128, tag_icon(128, 128, (90, 160, 220), "diamond")),
        229448: bmp(256, 128, tag_icon(128, 128, (200, 90, 80))),
        229452: bmp(128, 128, tag_icon(128, 128, (240, 220, 120), "ring")),
        229454: bmp(128, 128, tag_icon(128, 128, (240, 240, 240), "ring")),
        229456: bmp(128, 128, tag_icon(128, 128, (120, 230, 120), "diamond")),
        265592: bmp(128, 128, tag_icon(128, 128, (255, 255, 160), "ring")),
        327853: bmp(64, 64, tag_icon(64, 64, (60, 120, 200), "diamond")),
    }


def strings():
    """The demo's string files of language row 0, by file id."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "text"))
    import build_strings
    by_id = {}
    with open(os.path.join(here, "demo_strings.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            row, tid, text = line.split("\t")
            if int(row) != 0:
                sys.exit("build_uidata.py: demo strings are of row 0 only")
            by_id[int(tid)] = (build_strings.unescape(text), None)
    # The countries of the demo tables by their codes.
    tables = os.path.join(here, "..", "tables", "demo", "addresses.txt")
    with open(tables, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 4 and parts[0] == "country":
                by_id.setdefault(int(parts[3]), ("Country " + parts[2], None))
    indexes = sorted({tid // build_strings.PER_FILE for tid in by_id})
    return {STRING_FILE_BASE + k: build_strings.build_file(by_id, k) for k in indexes}


def read_list(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 4 or (len(data) - 4) % 12:
        sys.exit("build_uidata.py: %s is not a dependency list" % path)
    return [struct.unpack_from("<III", data, 4 + 12 * i) for i in range((len(data) - 4) // 12)]


def add_start_files(out_dir, list_id, made, salt):
    """Writes the made files ({id: bytes}) to out_dir and a new dependency
    list of list_id's entries and these, named by the content and salt;
    prints the new list's id and the made ids in hexadecimal."""
    for fid, data in made.items():
        with open(os.path.join(out_dir, "%x" % fid), "wb") as f:
            f.write(data)
    entries = [e for e in read_list(os.path.join(out_dir, "%x" % list_id)) if e[0] not in made]
    start = sorted(made)
    entries += [(fid, fid, 0) for fid in start]
    stamp = hashlib.sha256(struct.pack("<I", list_id) + salt)
    for fid in start:
        stamp.update(made[fid])
    new_id = 0x10000000 | int(stamp.hexdigest()[:6], 16)
    deps = struct.pack("<I", 0) + b"".join(struct.pack("<III", *e) for e in entries)
    with open(os.path.join(out_dir, "%x" % new_id), "wb") as f:
        f.write(deps)
    print("%x" % new_id)
    print(" ".join("%x" % fid for fid in start))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: build_uidata.py OUT_DIR LIST_ID")
    out_dir, list_id = sys.argv[1], int(sys.argv[2], 16)
    files = {FORM_FILE: form_text(), MUSIC_FILE: music()}
    files.update(art())
    files.update(compass_art.files(bmp, tone))
    files.update(strings())
    files.update(notices.files())
    files.update(npc_art.files(bmp))
    files.update(store_art.files(bmp))
    files.update(store_background.files(bmp))
    files.update(item_art.files(bmp))
    files.update(inventory_art.files(bmp))
    files.update(commander_art.files(bmp))
    files.update(party_art.files(bmp))
    files.update(skill_list_art.files(bmp))
    files.update(character_art.files(bmp))
    files.update(score_art.files(bmp))
    files.update(scene_models.stored())
    files.update(storage_art.files(bmp))
    files.update(status_art.files(bmp))
    files.update(window_art.files(bmp))
    for fid, data in files.items():
        with open(os.path.join(out_dir, "%x" % fid), "wb") as f:
            f.write(data)
    entries = [e for e in read_list(os.path.join(out_dir, "%x" % list_id)) if e[0] not in files]
    entries += [(fid, fid, 0) for fid in sorted(files)]
    stamp = hashlib.sha256(struct.pack("<I", list_id))
    for data in files.values():
        stamp.update(data)
    new_id = 0x10000000 | int(stamp.hexdigest()[:6], 16)
    deps = struct.pack("<I", 0) + b"".join(struct.pack("<III", *e) for e in entries)
    with open(os.path.join(out_dir, "%x" % new_id), "wb") as f:
        f.write(deps)
    print("%x" % new_id)
    print(" ".join("%x" % fid for fid in sorted(files)))


if __name__ == "__main__":
    main()
