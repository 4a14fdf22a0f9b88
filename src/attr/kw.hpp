// The ten words that begin the options of the argument list. They are plain
// identifiers, matched case-sensitively; a raw identifier never matches.
#pragma once

#include <string>

#include "syntax/parse.hpp"

namespace morvane::attr::kw {

SYNTAX_CUSTOM_KEYWORD(skip_all);
SYNTAX_CUSTOM_KEYWORD(follows_from);
SYNTAX_CUSTOM_KEYWORD(err);
SYNTAX_CUSTOM_KEYWORD(ret);
SYNTAX_CUSTOM_KEYWORD(name);
SYNTAX_CUSTOM_KEYWORD(skip);
SYNTAX_CUSTOM_KEYWORD(level);
SYNTAX_CUSTOM_KEYWORD(fields);
SYNTAX_CUSTOM_KEYWORD(parent);
SYNTAX_CUSTOM_KEYWORD(target);

}  // namespace morvane::attr::kw
