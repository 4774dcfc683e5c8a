# SPDX-License-Identifier: LGPL-3.0-or-later
# Writes the C++ block of the section "A complete example" of docs/library.md to OUT, so that the
# example is built and run from the page itself: cmake -DDOC=... -DOUT=... -P extract_example.cmake
file(READ "${DOC}" page)
string(FIND "${page}" "## 5. A complete example" section)
if(section EQUAL -1)
  message(FATAL_ERROR "${DOC} has no section '## 5. A complete example'")
endif()
string(SUBSTRING "${page}" ${section} -1 page)
string(FIND "${page}" "```cpp\n" start)
string(SUBSTRING "${page}" ${start} -1 page)
string(LENGTH "```cpp\n" fence)
string(SUBSTRING "${page}" ${fence} -1 page)
string(FIND "${page}" "\n```" end)
string(SUBSTRING "${page}" 0 ${end} code)
file(WRITE "${OUT}" "${code}\n")
