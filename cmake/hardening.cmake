# SPDX-License-Identifier: MIT
# Build flags as distributions build network daemons: checked buffer calls, stack canaries,
# read-only relocations bound at start, position-independent programs. A builder that brings
# its own set (dpkg-buildflags, which always names a fortify level) keeps it as it is.
# Fortify needs optimisation, and the sanitizers bring checks of their own.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  if(NOT TVN_SANITIZE)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  add_compile_options(-fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
