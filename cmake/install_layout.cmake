# SPDX-License-Identifier: MIT
# Where an install puts things (GNU layout), and how installed programs find libTVNSRV.so:
# through the system's library path when it is installed there, else relative to themselves
# so that an install under any prefix or DESTDIR runs as it is.
include(GNUInstallDirs)
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" tvn_system_libdir)
if(tvn_system_libdir EQUAL -1)
  file(RELATIVE_PATH tvn_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${tvn_bin_to_lib}")
endif()
