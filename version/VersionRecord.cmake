# What the program's version record says. The window title is read from it at
# run time: product name, file version and company name. The build writes it
# as constant tables into each program that calls for it.

# A text as a C++ string literal.
function(tessaroll_cxx_literal variable text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()

# tessaroll_program_version_record(<target>): gives <target> the program's record.
function(tessaroll_program_version_record target)
  set(product_name "Tessaroll")
  set(company_name "Brenmoor")
  # The texts are held for Russian (0x0419) in code page 1251 (0x04E3); the
  # string table is named by both in eight upper-case hexadecimal digits.
  set(language 0x0419)
  set(code_page 1251)
  set(table "041904E3")
  set(strings
    "CompanyName=${company_name}"
    "FileDescription="
    "FileVersion=${PROJECT_VERSION}"
    "InternalName="
    "LegalCopyright="
    "LegalTrademarks="
    "OriginalFilename="
    "ProductName=${product_name}"
    "ProductVersion=${PROJECT_VERSION}"
    "Comments=")

  set(VERSION_STRINGS "")
  foreach(entry IN LISTS strings)
    string(FIND "${entry}" "=" equals)
    string(SUBSTRING "${entry}" 0 ${equals} key)
    math(EXPR after "${equals} + 1")
    string(SUBSTRING "${entry}" ${after} -1 text)
    tessaroll_cxx_literal(key "${key}")
    tessaroll_cxx_literal(text "${text}")
    string(APPEND VERSION_STRINGS "    {${key}, ${text}},\n")
  endforeach()
  set(VERSION_TABLE "\"${table}\"")
  set(VERSION_TRANSLATION "${language}, ${code_page}")
  # a.b.c.d as (a << 16 | b, c << 16 | d)
  math(EXPR VERSION_HIGH "(${PROJECT_VERSION_MAJOR} << 16) | ${PROJECT_VERSION_MINOR}"
       OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR VERSION_LOW "(${PROJECT_VERSION_PATCH} << 16) | ${PROJECT_VERSION_TWEAK}"
       OUTPUT_FORMAT HEXADECIMAL)
  set(VERSION_FILE_FLAGS_MASK 0x3F)
  set(VERSION_FILE_FLAGS 0)
  set(VERSION_FILE_OS 0x4)    # 32-bit Windows, as the record has always said
  set(VERSION_FILE_TYPE 0x1)  # an application

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/version/OwnRecord.cpp.in" "${source}" @ONLY)
  set_source_files_properties("${source}" PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE "${source}")
endfunction()
