# Messages written by each revision are read by each, and every reader
# tells the same of them. (The bytes may differ from run to run: shared
# values are written in the order of their addresses.) CURRENT and EARLIER are the two builds of
# message_tool; WINE, when set, runs them (with CURRENT_PATH and
# EARLIER_PATH as the folders their DLLs are found in).
file(MAKE_DIRECTORY ${WORK_DIR})
set(tools current earlier)
set(current_tool ${CURRENT})
set(earlier_tool ${EARLIER})
set(current_path ${CURRENT_PATH})
set(earlier_path ${EARLIER_PATH})

function(run tool mode kind input output)
  set(ENV{WINEPATH} "${${tool}_path}")
  set(in_option)
  if(input)
    set(in_option INPUT_FILE ${input})
  endif()
  execute_process(COMMAND ${WINE} ${${tool}_tool} ${mode} ${kind} ${in_option}
    OUTPUT_FILE ${output} ERROR_VARIABLE err RESULT_VARIABLE r)
  if(r)
    message(FATAL_ERROR "${tool} could not ${mode} ${kind}: ${r} ${err}")
  endif()
endfunction()

foreach(kind xml soap11 soap12 fault11 fault12 request response dime mime mtom fault-cgi)
  set(reference)
  foreach(writer ${tools})
    run(${writer} write ${kind} "" ${WORK_DIR}/${kind}.${writer}.msg)
    file(SIZE ${WORK_DIR}/${kind}.${writer}.msg size)
    if(size EQUAL 0)
      message(FATAL_ERROR "${writer} wrote no ${kind} message")
    endif()
    foreach(reader ${tools})
      set(out ${WORK_DIR}/${kind}.${writer}-by-${reader}.txt)
      run(${reader} read ${kind} ${WORK_DIR}/${kind}.${writer}.msg ${out})
      file(READ ${out} seen)
      if(NOT reference)
        set(reference "${seen}")
        set(reference_name "${kind} written by ${writer}, read by ${reader}")
        message(STATUS "${kind}:\n${seen}")
      elseif(NOT seen STREQUAL reference)
        message(FATAL_ERROR "${kind} written by ${writer}, read by ${reader}:\n${seen}\n"
          "differs from ${reference_name}:\n${reference}")
      endif()
    endforeach()
  endforeach()
endforeach()
