# SPDX-License-Identifier: LGPL-3.0-or-later
# Sourced by the printed-grammar round trips. A grammar read back from its printed text has its rules
# on other lines, and trace entries name rules by line (SELECT:12, MAP:7:name, ADDRELATION(r):9), as
# the JSON Lines output does ("keyword":"SELECT","line":12).

# without_rule_lines FILE TRACED: FILE with the rule lines of trace entries as # when TRACED is 1,
# else FILE as it is.
without_rule_lines() {
  if [ "$2" = 1 ]; then
    sed -E -e 's/([A-Z][A-Z-]*(\([^)]*\))?):[0-9]+/\1:#/g' -e 's/("keyword":"[A-Z-]+","line":)[0-9]+/\1#/g' "$1"
  else
    cat "$1"
  fi
}

# is_traced ARGS...: whether the options trace (-t, --trace, --trace-...) or write JSON Lines, which name
# the rules that acted.
is_traced() {
  grep -qE -- '(^| )(-t|--trace[a-z-]*|--out[ =]jsonl)( |$)' <<< "$*"
}
