# cmake --install puts the module, the header, the licence and a package
# config in place, so a host project can find_package(tolm_udg_sph) and
# link or load it (the workbench installs itself beside it, in bin/).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tolm_udg_sph
  EXPORT tolm_udg_sphTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/tolm_udg_sph.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(tolm_udg_sph_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tolm_udg_sph)
install(EXPORT tolm_udg_sphTargets
  NAMESPACE tolm_udg_sph::
  DESTINATION ${tolm_udg_sph_config_dir})
configure_package_config_file(cmake/tolm_udg_sphConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tolm_udg_sphConfig.cmake
  INSTALL_DESTINATION ${tolm_udg_sph_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tolm_udg_sphConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/tolm_udg_sphConfig.cmake
  ${PROJECT_BINARY_DIR}/tolm_udg_sphConfigVersion.cmake
  DESTINATION ${tolm_udg_sph_config_dir})
