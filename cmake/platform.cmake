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
  set(QUILLON_PLATFORM_LIBS ws2_32 bcrypt)
  # WinInet (and the desktop window its dialogs belong to) for the
  # transport plugin of the current revision.
  set(QUILLON_WININET_LIBS wininet user32)
  # What OpenSSL's static libraries need from the system.
  set(QUILLON_OPENSSL_INSIDE_LIBS gdi32 crypt32)
  # windows.h leaves out the old winsock.h, so winsock2.h may come after it.
  add_compile_definitions(WIN32_LEAN_AND_MEAN)
  # The current revision links with -static: the C++ run-time and
  # winpthreads go inside, so the DLL needs no mingw DLL beside it
  # (build/CMakeLists.txt).
  install(FILES ${CMAKE_BINARY_DIR}/quillon.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # quillon.dll and tarn.dll, with the import libraries libquillon.dll.a and
  # libtarn.dll.a.
  set(CMAKE_SHARED_LIBRARY_PREFIX "")
  set(QUILLON_SHARED_PROPERTIES)
else()
  set(QUILLON_PLATFORM_DIR posix)
  set(QUILLON_EXPORT_ATTRIBUTE "__attribute__((visibility(\"default\")))")
  set(QUILLON_PLATFORM_LIBS Threads::Threads ${CMAKE_DL_LIBS})
  # The transport plugin loads a WinInet provider when one is installed.
  set(QUILLON_WININET_LIBS ${CMAKE_DL_LIBS})
  set(QUILLON_OPENSSL_INSIDE_LIBS)
  # Shared libraries are linked with every symbol resolved, except in a
  # clang sanitizer build: clang puts the sanitizer runtime into the
  # executable alone, and a shared library takes its symbols from the host.
  if(QUILLON_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(QUILLON_NO_UNDEFINED)
  else()
    set(QUILLON_NO_UNDEFINED -Wl,--no-undefined)
  endif()
  # Nothing of the static OpenSSL inside is exported.
  set(QUILLON_SHARED_LINK_OPTIONS -Wl,--exclude-libs,ALL ${QUILLON_NO_UNDEFINED})
  # The installed library finds libtarn beside itself.
  set(QUILLON_SHARED_PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

# OpenSSL as shared libraries, for the earlier revision: the system's
# libssl.so.3/libcrypto.so.3, or on Windows LIBEAY32.dll and SSLEAY32.dll,
# built from the same source as the static libraries, bound by export
# ordinal through import libraries made for that (tools/windows/deps.sh).
if(WIN32)
  find_library(QUILLON_ORDINAL_SSL_LIBRARY NAMES ssleay32.dll.a REQUIRED)
  find_library(QUILLON_ORDINAL_CRYPTO_LIBRARY NAMES libeay32.dll.a REQUIRED)
  set(QUILLON_SHARED_SSL_LIBRARY ${QUILLON_ORDINAL_SSL_LIBRARY})
  set(QUILLON_SHARED_CRYPTO_LIBRARY ${QUILLON_ORDINAL_CRYPTO_LIBRARY})
  get_filename_component(openssl_lib_dir ${QUILLON_SHARED_CRYPTO_LIBRARY} DIRECTORY)
  set(QUILLON_OPENSSL_DLLS ${openssl_lib_dir}/../bin/LIBEAY32.dll
      ${openssl_lib_dir}/../bin/SSLEAY32.dll)
  foreach(dll ${QUILLON_OPENSSL_DLLS})
    if(NOT EXISTS ${dll})
      message(FATAL_ERROR "the OpenSSL DLL ${dll} is missing")
    endif()
  endforeach()
else()
  find_library(QUILLON_SHARED_SSL_LIBRARY NAMES libssl.so.3 libssl.so REQUIRED)
  find_library(QUILLON_SHARED_CRYPTO_LIBRARY NAMES libcrypto.so.3 libcrypto.so REQUIRED)
endif()
add_library(quillon_shared_openssl INTERFACE)
target_include_directories(quillon_shared_openssl INTERFACE ${OPENSSL_INCLUDE_DIR})
target_link_libraries(quillon_shared_openssl INTERFACE
  ${QUILLON_SHARED_SSL_LIBRARY} ${QUILLON_SHARED_CRYPTO_LIBRARY})
