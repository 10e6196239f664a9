"""The agreement texts and the message-of-the-day profile of the demo data.

Agreement 0 in three text languages, from the format alone, under the
file references of the demo game tables (tools/tables/demo/eula.txt):
language 0 (file 900) and language 2 (file 902) as UTF-16 little-endian
text with a byte-order mark, language 5 (file 905) as UTF-8 with its own
mark. The message-of-the-day profile (archive file 10) is INI text in
UTF-16 with a byte-order mark: one section per entry with the keys
"exact", "partial" (flag tokens), "header" and "text" (markup), a
"ChatFilter" section that is no entry, a section with an unknown token and
quoted tokens in every letter case.
"""

AGREEMENT_FILES = {0: 900, 2: 902, 5: 905}
PROFILE_FILE = 10

PARAGRAPH = ("By playing you agree to treat other players with respect, to keep your "
             "account details to yourself and to follow the rules of conduct. ")

AGREEMENTS = {
    0: "TERMS OF PLAY\n\n" + PARAGRAPH * 6 + "\n\nThank you for playing.\n",
    2: "CONDITIONS DE JEU\n\nEn jouant, vous acceptez de respecter les autres joueurs. " * 3 + "\n",
    5: "CONDICIONES DE JUEGO\n\nAl jugar aceptas respetar a los demás jugadores y "
       "guardar tu contraseña para ti. Mañana habrá más.\n",
}

CHAT_FILTER_WORDS = ["darn", "heck"]

# (section, exact, partial, header, text); None leaves the key out.
SECTIONS = [
    ("Welcome", None, None, "Welcome back", "The <b>new season</b> starts soon."),
    ("EuropeEnglish", "LangEnglish LocEurope", None, "Europe, English",
     "Servers in <a=1>https://example.org/eu</a> are up."),
    ("FrenchOrGerman", None, "LangFrench LangGerman", "Francais ou Deutsch", "Bonjour, hallo."),
    ("Never", "LangEnglish LangFrench", None, "Never shown", "Two languages at once."),
    ("ChatFilter", None, None, None, None),
    ("Broken", "LangEnglish LangKlingon", None, "Broken section", "Skipped."),
    ("Quoted", '"langkorean"', '"LOCKOREA" LocJPN', "Korea", "Quoted tokens in any case."),
    ("Asia", None, "LangCHT LangCHS LangJPN LocCHT LocCHS LocCHN", "Asia", "Every Asian token."),
    ("East", None, "LangPolish LangRussian LangItalian LangSpanish", "East and south", "More tokens."),
    ("America", "LocAmerica", "LangEnglish LangSpanish", "America", "American servers."),
]


def agreement(language):
    text = AGREEMENTS[language]
    if language == 5:
        return b"\xef\xbb\xbf" + text.encode("utf-8")
    return b"\xff\xfe" + text.encode("utf-16-le")


def profile_text():
    lines = ["; message of the day"]
    for name, exact, partial, header, body in SECTIONS:
        lines.append("[%s]" % name)
        if name == "ChatFilter":
            lines += ["%s=1" % w for w in CHAT_FILTER_WORDS]
        for key, value in (("exact", exact), ("partial", partial), ("header", header), ("text", body)):
            if value is None:
                continue
            # Values with commas are quoted, as the profile splits at them.
            if "," in value and not value.startswith('"'):
                value = '"%s"' % value
            lines.append("%s = %s" % (key, value))
        lines.append("")
    return "\r\n".join(lines)


def profile():
    return b"\xff\xfe" + profile_text().encode("utf-16-le")


def files():
    out = {fid: agreement(lang) for lang, fid in AGREEMENT_FILES.items()}
    out[PROFILE_FILE] = profile()
    return out
