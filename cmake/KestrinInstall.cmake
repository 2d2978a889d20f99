# `cmake --install`: the public headers under include/kestrin, the shared libraries (the
# platform, the common core, the two packages, the record manager and the administration
# library the core loads at run time), a CMake package (find_package(Kestrin) with the targets
# Kestrin::platform, Kestrin::common, Kestrin::record, Kestrin::sql) and pkg-config files.
# The ODBC driver installs with engines/odbc; it is registered with unixODBC only when
# KX_REGISTER_ODBC_DRIVER is on.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kestrin)
set(KX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrin)

set(_kx_exported kxplatform kxcommon kxrecord kxsql rcx)
set_target_properties(kxplatform PROPERTIES EXPORT_NAME platform)
set_target_properties(kxcommon PROPERTIES EXPORT_NAME common)
set_target_properties(kxrecord PROPERTIES EXPORT_NAME record)
set_target_properties(kxsql PROPERTIES EXPORT_NAME sql)
set_target_properties(rcx PROPERTIES EXPORT_NAME rcx)
foreach(_t ${_kx_exported} mgicli78)
  # Installed libraries find each other (and the administration library, loaded by name)
  # in their own folder.
  set_target_properties(${_t} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()
foreach(_t ${_kx_exported})
  # The source tree's root while building; the installed include folder afterwards.
  set_property(TARGET ${_t} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>;$<INSTALL_INTERFACE:${KX_INSTALL_INCLUDEDIR}>")
endforeach()
if(KX_SANITIZE)
  # Sanitized libraries need the sanitizer runtimes in whatever program links them.
  target_link_options(kxplatform INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

install(TARGETS ${_kx_exported} EXPORT KestrinTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${KX_INSTALL_INCLUDEDIR})
install(TARGETS mgicli78 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

foreach(_dir platform common record sql)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${_dir}/ DESTINATION ${KX_INSTALL_INCLUDEDIR}/${_dir}
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/engines/rcx/rcx.h DESTINATION ${KX_INSTALL_INCLUDEDIR}/engines/rcx)

install(EXPORT KestrinTargets NAMESPACE Kestrin:: DESTINATION ${KX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestrinConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KestrinConfig.cmake INSTALL_DESTINATION ${KX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestrinConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KestrinConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KestrinConfigVersion.cmake
        DESTINATION ${KX_INSTALL_CMAKEDIR})

# pkg-config: one file per package, each requiring what it builds on. The prefix is found from
# the file's own place, so `cmake --install --prefix` anywhere gives working files.
file(RELATIVE_PATH KX_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
set(KX_PC_EXTRA_LIBS "")
if(KX_SANITIZE)
  set(KX_PC_EXTRA_LIBS "-fsanitize=address,undefined")
endif()
function(kx_pkgconfig name library description requires)
  set(KX_PC_NAME ${name})
  set(KX_PC_LIBRARY ${library})
  set(KX_PC_DESCRIPTION ${description})
  set(KX_PC_REQUIRES ${requires})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/kestrin.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
kx_pkgconfig(kestrin-platform kxplatform "Kestrin host framework: run-time library, datasets, forms" "")
kx_pkgconfig(kestrin-common kxcommon "Kestrin data-access common core" "kestrin-platform")
kx_pkgconfig(kestrin-record kxrecord "Kestrin record-level package (tables, keys, ranges)" "kestrin-common")
kx_pkgconfig(kestrin-sql kxsql "Kestrin SQL package over ODBC (queries, stored procedures)" "kestrin-common odbc")

# The data desk, with the libraries it runs on.
if(TARGET kxdesk)
  install(TARGETS kxdesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
