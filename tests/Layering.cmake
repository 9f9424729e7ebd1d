# Holds the code to its layers: the core knows no toolkit, so neither it nor
# the fuzz targets built on it include ui/, app/ or Qt; and nothing below the
# window's application includes app/.
#   cmake -DSOURCE_DIR=<the source tree> -P Layering.cmake
set(core_folders support os version jpeg traces lang analysis scan report fuzz)
set(problems "")

function(check_folders folders pattern what)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "${pattern}")
      foreach(line IN LISTS includes)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        string(APPEND problems "${name} ${what}: ${line}\n")
      endforeach()
    endforeach()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

check_folders("${core_folders}" "^[ \t]*#[ \t]*include[ \t]*[\"<](ui|app)/" "is core but includes the window")
check_folders("${core_folders}" "^[ \t]*#[ \t]*include[ \t]*<Q" "is core but includes Qt")
check_folders("ui" "^[ \t]*#[ \t]*include[ \t]*[\"<]app/" "lies below app/ but includes it")

if(problems)
  message(FATAL_ERROR "Includes that point up:\n${problems}")
endif()
