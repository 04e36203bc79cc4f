#!/bin/sh
# comment_filter.sh HEADER: the header as the reference generator reads it.
# The kit's comments are plain // comments written for whoever reads the
# header; here they become Doxygen's: the comment before #pragma once
# describes the file, a comment above a declaration describes it, and one
# after a member on its line describes that member.
# The comments' text is the kit's, not Doxygen's markup: the characters
# Doxygen would take for commands or tags (\ @ < > &) are escaped.
exec awk '
    function plain(text) {
        gsub(/\\/, "\\\\\\\\", text)
        gsub(/[@<>&]/, "\\\\&", text)
        return text
    }
    BEGIN { before_pragma = 1; file_comment = 0 }
    /^#pragma once/ { before_pragma = 0 }
    {
        line = $0
        if (before_pragma && line ~ /^\/\//) {
            if (!file_comment) { print "/// @file"; file_comment = 1 }
            line = "///" plain(substr(line, 3))
        } else if (line ~ /^[[:space:]]*\/\/[^\/]/ || line ~ /^[[:space:]]*\/\/$/) {
            at = index(line, "//")
            line = substr(line, 1, at - 1) "///" plain(substr(line, at + 2))
        } else if (line ~ /[;,{][[:space:]]+\/\/ / && line !~ /^[[:space:]]*}/) {
            at = index(line, "// ")
            code = substr(line, 1, at - 1)
            sub(/[[:space:]]+$/, "", code)
            line = code "  ///< " plain(substr(line, at + 3))
        }
        print line
    }' "$1"
