#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# The stream in every Unicode encoding, with and without a byte-order mark, and in a legacy code
# page; bytes that are not text and characters the output code page lacks are errors naming the
# file and line, unless --replace-invalid asks for substitutes.
# Usage: encodings.sh TRX
source "$(dirname "$0")/lib.sh"
make_fixture

# encoding, its byte-order mark, the options that read it
while read -r encoding mark options; do
  [ "$mark" = none ] && mark=""
  [ "$options" = "-" ] && options=""
  { printf "$mark"; iconv -f UTF-8 -t "$encoding" in.txt; } > "in.$encoding${mark:+.mark}"
  file="in.$encoding${mark:+.mark}"
  row "$encoding${mark:+ with mark}${options:+ $options} on standard input" 0 "" expected.txt "\"\$trx\" -g g.trx $options < $file"
  row "$encoding${mark:+ with mark}${options:+ $options} as a file" 0 "" expected.txt "\"\$trx\" -g g.trx $options $file"
done <<'TABLE'
UTF-8      none              -
UTF-8      \xef\xbb\xbf      -
UTF-8      \xef\xbb\xbf      --input-codepage UTF-8
UTF-16LE   \xff\xfe          -
UTF-16LE   \xff\xfe          --input-codepage UTF-16LE
UTF-16LE   none              --input-codepage UTF-16LE
UTF-16BE   \xfe\xff          -
UTF-16BE   none              --input-codepage UTF-16BE
UTF-16BE   \xfe\xff          --input-codepage UTF-16
UTF-32LE   \xff\xfe\x00\x00  -
UTF-32LE   none              --input-codepage UTF-32LE
UTF-32BE   \x00\x00\xfe\xff  -
UTF-32BE   none              --input-codepage UTF-32BE
ISO-8859-1 none              --input-codepage ISO-8859-1
TABLE

# Files read as one stream each have their own mark.
head -n 4 in.txt | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > part1
tail -n +5 in.txt | { printf '\xef\xbb\xbf'; cat; } > part2
row "files with different marks" 0 "" expected.txt '"$trx" -g g.trx part1 part2'

# The output code page.
iconv -f UTF-8 -t UTF-16LE expected.txt > expected.UTF-16LE
iconv -f UTF-8 -t ISO-8859-1 expected.txt > expected.ISO-8859-1
row "output UTF-16LE" 0 "" expected.UTF-16LE '"$trx" -g g.trx --output-codepage UTF-16LE in.txt'
row "output ISO-8859-1" 0 "" expected.ISO-8859-1 '"$trx" -g g.trx --output-codepage ISO-8859-1 in.txt'
sed 's/café/caf☺/' in.txt > smiley.txt
printf '"<la>"\n\t"la" DET\n"<caf\x1a>"\n\t"caf\x1a" N\n"<na\xefve>"\n\t"na\xefve" ADJ\n"<.>"\n\t"." PUNCT\n\n' > substituted.txt
row "output without the character" 1 \
  "Error: cannot write standard output: U+263A cannot be written in ISO-8859-1 (--replace-invalid writes a substitute)" "*" \
  '"$trx" -g g.trx --output-codepage ISO-8859-1 smiley.txt'
row "output without the character, to a file" 1 \
  "Error: cannot write out.txt: U+263A cannot be written in ISO-8859-1 (--replace-invalid writes a substitute)" "" \
  '"$trx" -g g.trx --output-codepage ISO-8859-1 -O out.txt smiley.txt'
row "output without the character, replaced" 0 "" substituted.txt \
  '"$trx" -g g.trx --output-codepage ISO-8859-1 --replace-invalid smiley.txt'

# Bytes that are not text. The message names the line of the file they are on.
printf '"<la>"\n\t"la" DET\n"<caf\xe9>"\n\t"caf\xe9" N\n\t"caf\xe9" V\n"<.>"\n\t"." PUNCT\n' > latin1.txt
printf '"<la>"\n\t"la" DET\n"<caf\xef\xbf\xbd>"\n\t"caf\xef\xbf\xbd" N\n"<.>"\n\t"." PUNCT\n\n' > replaced.txt
printf '"<la>"\n\t"la" DET\n"<caf\xc3\xa9>"\n\t"caf\xc3' > cut.txt
printf '"<la>"\n\t"la" DET\n"<caf\xc3\xa9>"\n\t"caf\xc3\xa9" N\n\t"x\x00y" V\n"<.>"\n\t"." PUNCT\n' > nul.txt
printf '"<la>"\n\t"la" DET\n"<caf\xc3\xa9>"\n\t"caf\xc3\xa9" N\n;\t"x\xef\xbf\xbdy" V REMOVE:5\n"<.>"\n\t"." PUNCT\n\n' > nul-replaced.txt
printf '"<\xae>"\n' > greek.txt
# What comes out is the annotation of every line before the bad one.
printf '"<la>"\n\t"la" DET\n\n' > before-line3.txt
printf '"<la>"\n\t"la" DET\n"<caf\xc3\xa9>"\n\n' > before-line4.txt
printf '"<la>"\n\t"la" DET\n"<caf\xc3\xa9>"\n\t"caf\xc3\xa9" N\n\n' > before-line5.txt
iconv -f UTF-8 -t UTF-16LE in.txt > unmarked.UTF-16LE
{ cat unmarked.UTF-16LE; printf 'x'; } > odd.UTF-16LE
bytes_hint="; --replace-invalid reads them as U+FFFD"
nul_hint="; --replace-invalid reads it as U+FFFD"
row "invalid UTF-8" 1 "Error: cannot read latin1.txt: line 3 has bytes E9 that are not valid UTF-8$bytes_hint" before-line3.txt \
  '"$trx" -g g.trx latin1.txt'
row "invalid UTF-8 on standard input" 1 \
  "Error: cannot read standard input: line 3 has bytes E9 that are not valid UTF-8$bytes_hint" before-line3.txt \
  '"$trx" -g g.trx < latin1.txt'
row "invalid UTF-8 in the second file" 1 \
  "Error: cannot read latin1.txt: line 3 has bytes E9 that are not valid UTF-8$bytes_hint" "*" '"$trx" -g g.trx in.txt latin1.txt'
row "invalid UTF-8 replaced" 0 "" replaced.txt '"$trx" -g g.trx --replace-invalid latin1.txt'
row "input ends inside a character" 1 \
  "Error: cannot read cut.txt: line 4 has bytes C3 that end the input inside a UTF-8 character$bytes_hint" before-line4.txt \
  '"$trx" -g g.trx cut.txt'
row "NUL in a line" 1 "Error: cannot read nul.txt: line 5 has a NUL character, which a line cannot hold$nul_hint" before-line5.txt \
  '"$trx" -g g.trx nul.txt'
row "NUL in a line replaced" 0 "" nul-replaced.txt '"$trx" -g g.trx -t --replace-invalid nul.txt'
# A line longer than the blocks the input is read in arrives whole, and a NUL in a later block of it is
# found on its line.
long=$(head -c 200000 /dev/zero | tr '\0' a)
printf '"<la>"\n\t"la" DET %s\n"<.>"\n\t"." PUNCT\n' "$long" > long.txt
{ cat long.txt; printf '\n'; } > long-expected.txt
printf '"<la>"\n\t"la" DET %s\x00b\n\t"la" N\n' "$long" > long-nul.txt
printf '"<la>"\n\t"la" DET %s\xef\xbf\xbdb\n\t"la" N\n\n' "$long" > long-nul-replaced.txt
row "a line of many blocks" 0 "" long-expected.txt '"$trx" -g g.trx long.txt'
row "NUL in a later block of a line" 1 \
  "Error: cannot read long-nul.txt: line 2 has a NUL character, which a line cannot hold$nul_hint" "*" \
  '"$trx" -g g.trx long-nul.txt'
row "NUL in a later block of a line replaced" 0 "" long-nul-replaced.txt '"$trx" -g g.trx --replace-invalid long-nul.txt'
row "UTF-16 without a mark is not UTF-8" 1 \
  "Error: cannot read unmarked.UTF-16LE: line 1 has a NUL character, which a line cannot hold$nul_hint" "*" \
  '"$trx" -g g.trx unmarked.UTF-16LE'
row "UTF-16 with an odd byte" 1 \
  "Error: cannot read odd.UTF-16LE: line 10 has bytes 78 that end the input inside a UTF-16LE character$bytes_hint" "*" \
  '"$trx" -g g.trx --input-codepage UTF-16LE odd.UTF-16LE'
row "byte without a character in the code page" 1 \
  "Error: cannot read greek.txt: line 1 has bytes AE that stand for no character in ISO-8859-7$bytes_hint" "*" \
  '"$trx" -g g.trx --input-codepage ISO-8859-7 greek.txt'
row "unknown input code page" 2 "trx: unknown code page 'UTF-9' for --input-codepage (see trx --help)" "" \
  '"$trx" -g g.trx --input-codepage UTF-9 in.txt'
row "unknown output code page" 2 "trx: unknown code page 'latin-99' for --output-codepage (see trx --help)" "" \
  '"$trx" -g g.trx --output-codepage latin-99 in.txt'
finish
