# SPDX-License-Identifier: MIT
# Removes every file that install_manifest.txt, written by the last `cmake --install` of this
# build, lists (under $DESTDIR when it is set).
if(NOT EXISTS install_manifest.txt)
  message(FATAL_ERROR "No install_manifest.txt here: nothing was installed from this build")
endif()
file(STRINGS install_manifest.txt installed_files)
foreach(installed IN LISTS installed_files)
  set(path "$ENV{DESTDIR}${installed}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()
