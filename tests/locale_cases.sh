#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Runs every end-to-end case under locales that group digits or write other digits, where the
# output must stay byte for byte what it is in the C locale. ICU reads LC_ALL itself, so the
# locales need not be installed.
# Usage: locale_cases.sh TRX CASES_DIR
set -u
here=$(dirname "$0")
status=0
for locale in C en_US.UTF-8 ar_EG.UTF-8; do
  echo "== LC_ALL=$locale"
  LC_ALL=$locale bash "$here/run_cases.sh" "$1" "$2" || status=1
done
exit $status
