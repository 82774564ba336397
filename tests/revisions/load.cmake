# Under Wine: the earlier revision's DLL cannot be loaded without its
# OpenSSL DLLs beside it and works with them; the current one, which has
# OpenSSL inside, loads alone. PROBE is load_probe.exe; CURRENT, EARLIER and
# TARN the DLLs; OPENSSL_DLLS the OpenSSL DLLs (a list).
set(ENV{WINEPATH} "")
function(probe dir expect)
  execute_process(COMMAND ${WINE} ${PROBE} ${dir}/quillon.dll ${ARGN}
    RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${dir}: ${r} ${out}")
  if(NOT r STREQUAL expect)
    message(FATAL_ERROR "${dir}: load_probe answered ${r}, not ${expect}: ${out} ${err}")
  endif()
endfunction()

foreach(kind earlier_alone earlier_with_openssl current_alone)
  file(REMOVE_RECURSE ${WORK_DIR}/${kind})
  file(MAKE_DIRECTORY ${WORK_DIR}/${kind})
  file(COPY ${TARN} DESTINATION ${WORK_DIR}/${kind})
endforeach()
file(COPY ${EARLIER} DESTINATION ${WORK_DIR}/earlier_alone)
file(COPY ${EARLIER} ${OPENSSL_DLLS} DESTINATION ${WORK_DIR}/earlier_with_openssl)
file(COPY ${CURRENT} DESTINATION ${WORK_DIR}/current_alone)

probe(${WORK_DIR}/earlier_alone 3)
probe(${WORK_DIR}/earlier_with_openssl 0 +soap_new -soap_new_wininet !ssl)
probe(${WORK_DIR}/current_alone 0 +soap_new +soap_new_wininet !ssl)
