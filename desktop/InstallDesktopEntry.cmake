# Run by `cmake --install`: writes the desktop entry for the prefix being
# installed into, which may differ from the one the build was configured with,
# and installs it. Expects TESSAROLL_DESKTOP_TEMPLATE, TESSAROLL_DESKTOP_STAGING,
# TESSAROLL_BINDIR and TESSAROLL_DATADIR (as GNUInstallDirs gives them).

function(full_install_path result dir)
  if(IS_ABSOLUTE "${dir}")
    set(${result} "${dir}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# A value of the string type: only the backslash needs escaping.
function(desktop_string result text)
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The program as the one argument of Exec: quoted when it holds a character
# that the Exec key reserves, and then with the four characters that stay
# special inside quotes escaped; a percent sign is doubled either way.
function(desktop_exec_argument result path)
  string(REPLACE "%" "%%" argument "${path}")
  if(argument MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" argument "${argument}")
    set(argument "\"${argument}\"")
  endif()
  desktop_string(argument "${argument}")
  set(${result} "${argument}" PARENT_SCOPE)
endfunction()

full_install_path(bindir "${TESSAROLL_BINDIR}")
full_install_path(datadir "${TESSAROLL_DATADIR}")
set(program "${bindir}/tessaroll")

desktop_exec_argument(TESSAROLL_EXEC "${program}")
desktop_string(TESSAROLL_TRY_EXEC "${program}")
# The program reads language.dat from the folder it starts in.
desktop_string(TESSAROLL_PATH "${datadir}/tessaroll")

# Installs may run at once from one build (a package made while a test
# installs elsewhere): each writes its entry in a folder of its own.
string(MD5 destination "$ENV{DESTDIR}${datadir}")
set(staging "${TESSAROLL_DESKTOP_STAGING}/${destination}")
configure_file("${TESSAROLL_DESKTOP_TEMPLATE}" "${staging}/tessaroll.desktop" @ONLY)
file(INSTALL "${staging}/tessaroll.desktop" DESTINATION "${datadir}/applications")
