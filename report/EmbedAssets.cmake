# Writes the page's style, code and body into a C++ file as raw strings, so
# that the program carries them and the page needs nothing beside it.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P EmbedAssets.cmake
set(text "// Made by the build from report/page.css, page.js and page.html.\n")
string(APPEND text "#include \"report/PageAssets.h\"\n\nnamespace report {\n")
foreach(pair "kPageStyle;page.css" "kPageScript;page.js" "kPageBody;page.html")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${SOURCE_DIR}/${file}" content)
  string(FIND "${content}" ")tessaroll_asset\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's end")
  endif()
  string(APPEND text "const char ${name}[] = R\"tessaroll_asset(${content})tessaroll_asset\";\n")
endforeach()
string(APPEND text "\n}  // namespace report\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
