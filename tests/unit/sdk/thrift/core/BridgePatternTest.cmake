# cmake -DTHRIFT=<compiler> -DBRIDGES=<ThriftBridges.cmake> -DIDL=<probe.thrift>
#       -DWORK_DIR=<dir> -P BridgePatternTest.cmake
#
# The bridges pass on what the generator writes today, and fail the build
# when any pattern they rewrite stops matching: a generator that changed
# shape must never leave ONEWAY on the wire, a receive half that reads on,
# or an exception text that prints its fields.

set(outputs BridgeProbe.cpp bridgeprobe_types.cpp)

function(generate dir)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${THRIFT} --gen cpp:no_skeleton,moveable_types -out ${dir} ${IDL}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "thrift failed: ${err}")
  endif()
endfunction()

function(run_bridges dir result_var error_var)
  set(files)
  foreach(f ${outputs})
    list(APPEND files ${dir}/${f})
  endforeach()
  list(JOIN files "|" joined)
  execute_process(COMMAND ${CMAKE_COMMAND} -DIDL=${IDL} "-DOUTPUTS=${joined}" -P ${BRIDGES}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${rc} PARENT_SCOPE)
  set(${error_var} "${out}${err}" PARENT_SCOPE)
endfunction()

# Today's output is bridged.
generate(${WORK_DIR}/pristine)
run_bridges(${WORK_DIR}/pristine rc err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the bridges fail on fresh output:\n${err}")
endif()

# name | file | text the generator writes today | what a changed generator might write | expected complaint
set(cases
  "one-way sent some other way|BridgeProbe.cpp|T_ONEWAY, cseqid)|T_ONEWAY,cseqid)|still sends ONEWAY"
  "one-way already sent as CALL|BridgeProbe.cpp|T_ONEWAY, cseqid)|T_CALL, cseqid)|one-way send halves sent as CALL: rewrote 0, expected 2"
  "receive half checks the type otherwise|BridgeProbe.cpp|if (mtype != ::apache::thrift::protocol::T_REPLY)|if (::apache::thrift::protocol::T_REPLY != mtype)|client receive halves that fail on a stray reply: rewrote 0, expected 2"
  "exception text built otherwise|bridgeprobe_types.cpp|ss << \"TException - service has thrown: \" << *this|ss << \"TException: \" << *this|exceptions answering the library's what(): rewrote 0, expected 1")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 from)
  list(GET fields 3 to)
  list(GET fields 4 complaint)
  set(dir ${WORK_DIR}/changed)
  generate(${dir})
  file(READ ${dir}/${file} code)
  string(REPLACE "${from}" "${to}" changed "${code}")
  if(changed STREQUAL code)
    message(SEND_ERROR "${name}: the probe output no longer contains \"${from}\"")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(WRITE ${dir}/${file} "${changed}")
  run_bridges(${dir} rc err)
  # CMake wraps long messages; compare with the line breaks undone.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  string(FIND "${err}" "${complaint}" at)
  if(rc EQUAL 0)
    message(SEND_ERROR "${name}: the bridges accepted the changed output")
    math(EXPR failures "${failures} + 1")
  elseif(at EQUAL -1)
    message(SEND_ERROR "${name}: failed without saying \"${complaint}\":\n${err}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: build fails as it should")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} bridge pattern case(s) failed")
endif()
