# What the program's version record says. The window title is read from it at
# run time: product name, file version and company name.

# tessaroll_program_version_record(<target>): gives <target> the program's record.
function(tessaroll_program_version_record target)
  set(product_name "Tessaroll")
  set(company_name "Brenmoor")
  # The texts are held for Russian (0x0419) in code page 1251.
  set(language 0x0419)
  set(code_page 1251)

  tessaroll_string_table_name(table ${language} ${code_page})
  tessaroll_version_record(${target}
    FILE_VERSION ${PROJECT_VERSION}
    PRODUCT_VERSION ${PROJECT_VERSION}
    FILE_FLAGS_MASK 0x3F
    FILE_FLAGS 0
    FILE_OS 0x4    # 32-bit Windows, as the record has always said
    FILE_TYPE 0x1  # an application
    TRANSLATION ${language} ${code_page}
    STRINGS
      "${table}/CompanyName=${company_name}"
      "${table}/FileDescription="
      "${table}/FileVersion=${PROJECT_VERSION}"
      "${table}/InternalName="
      "${table}/LegalCopyright="
      "${table}/LegalTrademarks="
      "${table}/OriginalFilename="
      "${table}/ProductName=${product_name}"
      "${table}/ProductVersion=${PROJECT_VERSION}"
      "${table}/Comments=")
endfunction()
