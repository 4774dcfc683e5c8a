# SPDX-License-Identifier: LGPL-3.0-or-later
# Sourced by the printed-grammar round trips. A grammar read back from its printed text has its rules
# on other lines, and trace entries name rules by line (SELECT:12, MAP:7:name, ADDRELATION(r):9).

# without_rule_lines FILE TRACED: FILE with the rule lines of trace entries as # when TRACED is 1,
# else FILE as it is.
without_rule_lines() {
  if [ "$2" = 1 ]; then
    sed -E 's/([A-Z][A-Z-]*(\([^)]*\))?):[0-9]+/\1:#/g' "$1"
  else
    cat "$1"
  fi
}

# is_traced ARGS...: whether the options trace (-t, --trace, --trace-...).
is_traced() {
  grep -qE -- '(^| )(-t|--trace[a-z-]*)( |$)' <<< "$*"
}
