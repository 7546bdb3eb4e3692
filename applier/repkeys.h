// The one table of the rep file's keys: name, index, kind, limit, family and
// whether the writers quote the value. The parser, MorwickCheck and the
// README's key reference read it.
#pragma once

#include "applier/repkinds.h"

#include <cstddef>
#include <span>
#include <string_view>

enum class RepLimit {
    None,      // a number or a mode: read, never stored as text
    AtMost,    // a longer value is refused
    First,     // only the first `limit` characters are kept
};

struct RepKey {
    const char* name;
    bool indexed;          // key[N]=
    bool list;             // comma-separated items, one slot each
    const char* kind;      // what the value is, for the reader
    bool checked;          // the value is checked by `valueKind` before any writer
    ValueKind valueKind;
    std::size_t limit;     // characters (of one item for a list); 0 for none
    RepLimit limitRule;
    const char* family;
    bool quoted;           // every writer that writes it quotes it (or passes it as one argument)
};

std::span<const RepKey> repKeys();
const RepKey* findRepKey(std::string_view name);
