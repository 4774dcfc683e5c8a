#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# The option summary, the manual page and docs/command.md cannot drift from the command's table
# of options: the manual page is what trx writes, and the option tables of docs/command.md list
# the options of trx --help, each under its heading, in the same order.
# Usage: docs_in_step.sh TRX
source "$(dirname "$0")/lib.sh"
docs=$here/../../docs

row "docs/trx.1 is what trx --help=man writes (regenerate it with: trx --help=man > docs/trx.1)" 0 "" \
  "$docs/trx.1" '"$trx" --help=man'

# "Heading<TAB>cell" for every option: from the help, with the option in the form the tables write
# it ("-t, --trace" as "`-t`, `--trace`"), and from the tables of section 2 of docs/command.md.
"$trx" --help | awk '
  /^[A-Z][a-z ]*( \(.*\))?:$/ { heading = $0; sub(/( \(.*\))?:$/, "", heading); next }
  /^ +(-., )?--/ {
    synopsis = $0; sub(/^ */, "", synopsis); sub(/  .*$/, "", synopsis)
    if (synopsis ~ /^-., /) cell = "`" substr(synopsis, 1, 2) "`, `" substr(synopsis, 5) "`"
    else cell = "`" synopsis "`"
    print heading "\t" cell
  }' > from-help.txt
awk '
  /^## / { inOptions = ($0 ~ /^## 2\. /) }
  inOptions && /^### / { heading = substr($0, 5) }
  inOptions && /^\| `-/ { cell = $0; sub(/^\| /, "", cell); sub(/ \|.*$/, "", cell); print heading "\t" cell }
' "$docs/command.md" > from-docs.txt
row "docs/command.md lists the options of trx --help under their headings, in order" 0 "" from-help.txt \
  'cat from-docs.txt'
# The comparison above means nothing if the help could not be read at all.
row "the help was read" 0 "" "" 'grep -qxF "Actions	\`-g\`, \`--grammar FILE\`" from-help.txt || cat from-help.txt'
finish
