file(READ ${IN} content)
# A raw string literal with a delimiter that a script never contains.
file(WRITE ${OUT} "#pragma once\n#include <string_view>\ninline constexpr std::string_view ${SYMBOL} = R\"hd_embed(${content})hd_embed\";\n")
