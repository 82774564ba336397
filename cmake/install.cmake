# Installing: the header, both libraries, a pkg-config file and a CMake
# package (find_package(quillon)).
include(CMakePackageConfigHelpers)

install(TARGETS quillon tarn EXPORT quillonTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The earlier revision in a folder of its own, under the same file name.
set(QUILLON_EARLIER_LIBDIR ${CMAKE_INSTALL_LIBDIR}/quillon-earlier)
install(TARGETS quillon_earlier EXPORT quillonTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/quillon-earlier
  LIBRARY DESTINATION ${QUILLON_EARLIER_LIBDIR}
  ARCHIVE DESTINATION ${QUILLON_EARLIER_LIBDIR})
if(WIN32)
  # What the earlier DLL loads, beside it.
  install(FILES ${QUILLON_OPENSSL_DLLS} $<TARGET_FILE:tarn>
    DESTINATION ${CMAKE_INSTALL_BINDIR}/quillon-earlier)
  install(FILES ${QUILLON_EARLIER_DIR}/quillon.def DESTINATION ${QUILLON_EARLIER_LIBDIR})
endif()
install(FILES include/quillon.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT quillonTargets NAMESPACE quillon:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quillon)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quillonConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quillonConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quillon)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quillonConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillonConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/quillonConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quillon)

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH QUILLON_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QUILLON_PC_TO_PREFIX "${QUILLON_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillon.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quillon.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillon-earlier.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quillon-earlier.pc
  @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillon.pc ${CMAKE_CURRENT_BINARY_DIR}/quillon-earlier.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
