# Platform choices of the build: which platform folder is compiled, how the
# library exports its operations, which system libraries it needs.
if(QUILLON_OPENSSL_INSIDE)
  set(OPENSSL_USE_STATIC_LIBS ON)
endif()
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

if(WIN32)
  set(QUILLON_PLATFORM_DIR win32)
  set(QUILLON_EXPORT_ATTRIBUTE "__declspec(dllexport)")
  # WinInet for the transport plugin; an import library adds its DLL only
  # when something calls into it.
  set(QUILLON_PLATFORM_LIBS ws2_32 wininet gdi32 crypt32)
  # windows.h leaves out the old winsock.h, so winsock2.h may come after it.
  add_compile_definitions(WIN32_LEAN_AND_MEAN)
  # -static: the C++ run-time and winpthreads go inside, so the DLL needs
  # no mingw DLL beside it.
  # quillon.def lists the exports, for hosts whose linker wants an import
  # library of its own (MSVC: lib /def:quillon.def /machine:x64).
  set(QUILLON_SHARED_LINK_OPTIONS -static -Wl,--output-def,${CMAKE_BINARY_DIR}/quillon.def)
  install(FILES ${CMAKE_BINARY_DIR}/quillon.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # quillon.dll and tarn.dll, with the import libraries libquillon.dll.a and
  # libtarn.dll.a.
  set(CMAKE_SHARED_LIBRARY_PREFIX "")
  set(QUILLON_SHARED_PROPERTIES)
else()
  set(QUILLON_PLATFORM_DIR posix)
  set(QUILLON_EXPORT_ATTRIBUTE "__attribute__((visibility(\"default\")))")
  set(QUILLON_PLATFORM_LIBS Threads::Threads ${CMAKE_DL_LIBS})
  # Nothing of the static OpenSSL inside is exported.
  set(QUILLON_SHARED_LINK_OPTIONS -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  # The installed library finds libtarn beside itself.
  set(QUILLON_SHARED_PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
