#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# bench/same-output.sh is what proves that a speed change kept the output: it must pass a build
# against itself and catch a command whose output differs by one line. Only the end-to-end cases
# are compared here (no corpora), to stay quick.
# Usage: same_output.sh TRX
source "$(dirname "$0")/../command/lib.sh"
same_output="$here/../../bench/same-output.sh"
export TRX_CORPORA=$work/no-corpora same_output

# A stand-in for a changed build: the same command, with a line added to every traced output. The
# path is written into it: the environment's $trx is not this build's inside same-output.sh.
cat > changed <<WRAPPER
#!/usr/bin/env bash
if [[ " \$* " == *" --trace "* ]]; then "$trx" "\$@"; status=\$?; echo "added by the stand-in"; exit \$status; fi
exec "$trx" "\$@"
WRAPPER
chmod +x changed

row "a build against itself: everything identical" 0 "" "" \
  '"$same_output" "$trx" "$trx" > report 2> /dev/null || { cat report; exit 1; }; grep -q " 0 different" report || cat report'
row "a changed output is reported, with the changed line, and fails" 1 "" "" \
  '"$same_output" "$trx" ./changed > report 2> /dev/null; status=$?
   grep -q "^DIFF case .* --trace$" report && grep -q "^    > added by the stand-in$" report || cat report; exit $status'
row "compiled grammars against their text: everything identical" 0 "" "" \
  '"$same_output" --binary "$trx" > report 2> /dev/null || { cat report; exit 1; }; grep -q " 0 different" report || cat report'
finish
