#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# usage.sh - the answer to -h/--help and to a wrong argument, the same in
# every script under scripts/.
#
# Sourced, not run, before the script does anything else:
#   . "$(dirname "$0")/usage.sh"
#   want_help "$@"         -h or --help anywhere: the usage, status 0
#   bad_argument ARG       one line on standard error, status 2
#   is_count ARG           true for a whole number above 0
# The usage is the script's opening comment: the lines after "#!/bin/bash"
# up to the first one that is not a comment, less the licence's line.

usage_text() {
    sed -n '2,/^\([^#]\|$\)/{/SPDX-License-Identifier/d;/^#/{s/^# \{0,1\}//;p;};}' "$0"
}

want_help() {
    local a
    for a in "$@"; do
        case "$a" in
            -h|--help) usage_text; exit 0 ;;
        esac
    done
}

bad_argument() {
    echo "$(basename "$0"): unknown argument '$1' (see --help)" >&2
    exit 2
}

is_count() {
    case "$1" in
        ''|*[!0-9]*) return 1 ;;
    esac
    [ "$1" -gt 0 ] 2>/dev/null
}
