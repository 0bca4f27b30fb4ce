# SPDX-License-Identifier: GPL-3.0-or-later
# Finds the simavr library for osci-avr; sets OSCI_HAVE_SIMAVR and the
# imported target simavr::simavr. Debian's simavr.pc requires libelf.pc
# (libelf-dev) although the shared library brings its own dependency, so
# where pkg-config cannot resolve it the headers and library are looked up
# directly.
pkg_check_modules(SIMAVR QUIET IMPORTED_TARGET simavr)
if(SIMAVR_FOUND)
  add_library(simavr::simavr ALIAS PkgConfig::SIMAVR)
  set(OSCI_HAVE_SIMAVR ON)
else()
  find_path(SIMAVR_INCLUDE_DIR sim_avr.h PATH_SUFFIXES simavr)
  find_library(SIMAVR_LIBRARY simavr)
  if(SIMAVR_INCLUDE_DIR AND SIMAVR_LIBRARY)
    add_library(simavr::simavr UNKNOWN IMPORTED)
    set_target_properties(simavr::simavr PROPERTIES
      IMPORTED_LOCATION "${SIMAVR_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${SIMAVR_INCLUDE_DIR}")
    set(OSCI_HAVE_SIMAVR ON)
  else()
    set(OSCI_HAVE_SIMAVR OFF)
  endif()
endif()
