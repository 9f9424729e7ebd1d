# Version records. An executable given one carries it in a section of its own
# (laid out as version/VersionRecord.h says), written while building from the
# values passed here, and reads it in place at run time.

# tessaroll_string_table_name(<variable> <language> <code-page>)
# The name of the string table for a translation: the language identifier and
# then the code page, each as four upper-case hexadecimal digits.
function(tessaroll_string_table_name variable language code_page)
  math(EXPR number "((${language}) << 16) | (${code_page})" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${number}" 2 -1 digits)
  string(TOUPPER "${digits}" digits)
  string(LENGTH "${digits}" length)
  if(length GREATER 8)
    message(FATAL_ERROR "${language} and ${code_page} are not two 16-bit words")
  endif()
  math(EXPR padding "8 - ${length}")
  string(REPEAT "0" ${padding} zeros)
  set(${variable} "${zeros}${digits}" PARENT_SCOPE)
endfunction()

# tessaroll_version_record(<target>
#   FILE_VERSION <a.b.c.d> PRODUCT_VERSION <a.b.c.d>
#   FILE_FLAGS_MASK <n> FILE_FLAGS <n> FILE_OS <n> FILE_TYPE <n>
#   [TRANSLATION <16-bit word>...]        left out: the record has no "VarFileInfo"
#   [STRINGS <table>/<key>=<value>...])   a value may be empty but hold no ';'
# Call it in the folder that defines <target>.
function(tessaroll_version_record target)
  set(fields FILE_VERSION PRODUCT_VERSION FILE_FLAGS_MASK FILE_FLAGS FILE_OS FILE_TYPE)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${fields}" "TRANSLATION;STRINGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessaroll_version_record: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  set(content "# The version record of ${target}, written by CMake.\n")
  foreach(field IN LISTS fields)
    if(NOT DEFINED arg_${field})
      message(FATAL_ERROR "tessaroll_version_record: ${field} is missing for ${target}")
    endif()
    string(TOLOWER "${field}" name)
    string(APPEND content "${name} ${arg_${field}}\n")
  endforeach()
  if(DEFINED arg_TRANSLATION)
    list(JOIN arg_TRANSLATION " " words)
    string(APPEND content "translation ${words}\n")
  endif()
  foreach(entry IN LISTS arg_STRINGS)
    string(FIND "${entry}" "/" slash)
    if(slash LESS 1)
      message(FATAL_ERROR "tessaroll_version_record: \"${entry}\" is not <table>/<key>=<value>")
    endif()
    string(SUBSTRING "${entry}" 0 ${slash} table)
    math(EXPR after "${slash} + 1")
    string(SUBSTRING "${entry}" ${after} -1 string)
    string(APPEND content "string ${table} ${string}\n")
  endforeach()

  # Rewritten only when it changes, so an unchanged record is not rebuilt.
  set(description "${CMAKE_CURRENT_BINARY_DIR}/${target}.version")
  file(WRITE "${description}.new" "${content}")
  file(COPY_FILE "${description}.new" "${description}" ONLY_IF_DIFFERENT)
  file(REMOVE "${description}.new")

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp")
  add_custom_command(OUTPUT "${source}"
    COMMAND tessaroll_version_record "${description}" "${source}"
    DEPENDS tessaroll_version_record "${description}"
    COMMENT "Writing the version record of ${target}"
    VERBATIM)
  set_source_files_properties("${source}" PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE "${source}")
endfunction()
