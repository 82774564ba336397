# Installs the build into a fresh prefix and builds and runs host programs
# against it, once through the CMake package and once through pkg-config.
# For a cross build, TOOLCHAIN_FILE, HOST_CXX (its C++ compiler) and WINE are
# set: the hosts are built for Windows and run under Wine, which finds the
# installed DLLs through WINEPATH.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "install failed")
endif()
set(host_options)
set(run)
set(exe_suffix)
if(TOOLCHAIN_FILE)
  foreach(file bin/quillon.dll bin/tarn.dll lib/libquillon.dll.a lib/quillon.def
      bin/quillon-earlier/quillon.dll bin/quillon-earlier/tarn.dll
      bin/quillon-earlier/LIBEAY32.dll bin/quillon-earlier/SSLEAY32.dll
      lib/quillon-earlier/libquillon.dll.a lib/quillon-earlier/quillon.def)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  set(host_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DQUILLON_WINDOWS_DEPS=${prefix})
  set(run ${WINE})
  set(exe_suffix .exe)
  set(ENV{WINEPATH} ${prefix}/bin)
  set(ENV{WINEDEBUG} -all)
  if(WINEPREFIX)
    set(ENV{WINEPREFIX} ${WINEPREFIX})
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/host -B ${WORK_DIR}/host
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release ${host_options} RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "configuring the host failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/host RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "building the host failed")
endif()
# Hosts of the earlier revision find its DLL, and the OpenSSL DLLs beside
# it, in its own folder.
set(current_winepath "$ENV{WINEPATH}")
set(earlier_winepath ${prefix}/bin/quillon-earlier)
foreach(host host_cpp host_c host_wininet host_cpp_earlier host_c_earlier)
  if(host MATCHES "_earlier$")
    set(ENV{WINEPATH} "${earlier_winepath}")
  else()
    set(ENV{WINEPATH} "${current_winepath}")
  endif()
  execute_process(COMMAND ${run} ${WORK_DIR}/host/${host}${exe_suffix} RESULT_VARIABLE r
    OUTPUT_VARIABLE out)
  if(r)
    message(FATAL_ERROR "${host} failed: ${r} ${out}")
  endif()
endforeach()
set(ENV{WINEPATH} "${current_winepath}")

# A host calling soap_new_wininet does not link against the earlier revision.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/host
  -B ${WORK_DIR}/host_wininet_earlier -DWININET_AGAINST_EARLIER=ON
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release ${host_options} RESULT_VARIABLE r
  OUTPUT_QUIET)
if(r)
  message(FATAL_ERROR "configuring the WinInet host against the earlier revision failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/host_wininet_earlier
  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT r)
  message(FATAL_ERROR "a host calling soap_new_wininet linked against the earlier revision")
endif()
if(NOT out MATCHES "soap_new_wininet")
  message(FATAL_ERROR "the WinInet host failed to build for another reason:\n${out}")
endif()

find_program(PKG_CONFIG pkg-config)
set(link_options)
if(HOST_CXX)
  # Built as a mingw user would build it, with the compiler's run-time DLLs,
  # which Wine then finds beside the compiler.
  set(CXX_COMPILER ${HOST_CXX})
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${HOST_CXX} -print-file-name=${dll} OUTPUT_VARIABLE path
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dir "${path}" DIRECTORY)
    set(ENV{WINEPATH} "$ENV{WINEPATH};${dir}")
  endforeach()
else()
  find_program(CXX_COMPILER c++)
endif()
if(PKG_CONFIG AND CXX_COMPILER)
  file(GLOB pcdir ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs quillon OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE r)
  if(r)
    message(FATAL_ERROR "pkg-config does not know quillon")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir quillon OUTPUT_VARIABLE libdir
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT HOST_CXX)
    set(link_options -Wl,-rpath,${libdir})
  endif()
  execute_process(COMMAND ${CXX_COMPILER} ${SOURCE_DIR}/tests/install/host/host.cpp -o
    ${WORK_DIR}/host_pc${exe_suffix} ${flags} ${link_options} RESULT_VARIABLE r)
  if(r)
    message(FATAL_ERROR "building with pkg-config flags failed")
  endif()
  execute_process(COMMAND ${run} ${WORK_DIR}/host_pc${exe_suffix} RESULT_VARIABLE r)
  if(r)
    message(FATAL_ERROR "host built with pkg-config failed")
  endif()

  # The earlier revision through its own pkg-config file.
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs quillon-earlier OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE r)
  if(r)
    message(FATAL_ERROR "pkg-config does not know quillon-earlier")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir quillon-earlier OUTPUT_VARIABLE libdir
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(link_options)
  if(NOT HOST_CXX)
    set(link_options -Wl,-rpath,${libdir})
  endif()
  execute_process(COMMAND ${CXX_COMPILER} ${SOURCE_DIR}/tests/install/host/host.cpp -o
    ${WORK_DIR}/host_pc_earlier${exe_suffix} ${flags} ${link_options} RESULT_VARIABLE r)
  if(r)
    message(FATAL_ERROR "building with the earlier revision's pkg-config flags failed")
  endif()
  set(saved_winepath "$ENV{WINEPATH}")
  string(REPLACE "${prefix}/bin" "${prefix}/bin/quillon-earlier" earlier_path "$ENV{WINEPATH}")
  set(ENV{WINEPATH} "${earlier_path}")
  execute_process(COMMAND ${run} ${WORK_DIR}/host_pc_earlier${exe_suffix} RESULT_VARIABLE r)
  set(ENV{WINEPATH} "${saved_winepath}")
  if(r)
    message(FATAL_ERROR "host built with the earlier revision's pkg-config flags failed")
  endif()
endif()
