# orbelle_thrift_generate(<var> IDL <file.thrift> OUTPUTS <files...>)
# Generates C++ from one IDL file into ${PROJECT_BINARY_DIR}/gen/interfaces/
# <name>, so code includes a generated header by its interface's path
# ("interfaces/core/core_types.h"), and sets <var> to the generated sources. The outputs are listed exactly so that
# Ninja knows what the generator makes. ThriftBridges.cmake then rewrites
# the few places where the generated code differs from what the stack
# speaks; it fails the build when it cannot.
find_program(THRIFT_COMPILER thrift REQUIRED)
set(ORBELLE_THRIFT_BRIDGES ${CMAKE_CURRENT_LIST_DIR}/ThriftBridges.cmake)

function(orbelle_thrift_generate var)
  cmake_parse_arguments(ARG "" "IDL;OPTIONS" "OUTPUTS" ${ARGN})
  get_filename_component(stem ${ARG_IDL} NAME_WE)
  set(out_dir ${PROJECT_BINARY_DIR}/gen/interfaces/${stem})
  if(NOT ARG_OPTIONS)
    set(ARG_OPTIONS "no_skeleton,moveable_types")
  endif()
  set(outputs)
  foreach(f ${ARG_OUTPUTS})
    list(APPEND outputs ${out_dir}/${f})
  endforeach()
  list(JOIN outputs "|" joined_outputs)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${THRIFT_COMPILER} --gen cpp:${ARG_OPTIONS} -I ${PROJECT_SOURCE_DIR}/interfaces -out ${out_dir} ${ARG_IDL}
    COMMAND ${CMAKE_COMMAND} -DIDL=${ARG_IDL} "-DOUTPUTS=${joined_outputs}" -P ${ORBELLE_THRIFT_BRIDGES}
    DEPENDS ${ARG_IDL} ${ORBELLE_THRIFT_BRIDGES}
    COMMENT "Generating C++ from ${ARG_IDL}"
    VERBATIM)
  set(${var} ${outputs} PARENT_SCOPE)
endfunction()

# orbelle_thrift_generate_py(<target> IDL <file.thrift>): Python peers for tests.
# Several test folders may ask for the same IDL (a service's peer needs the
# records it includes); the first call generates it, later ones only wait
# for that.
function(orbelle_thrift_generate_py target)
  cmake_parse_arguments(ARG "" "IDL" "" ${ARGN})
  set(out_dir ${PROJECT_BINARY_DIR}/gen-py)
  get_filename_component(stem ${ARG_IDL} NAME_WE)
  get_property(first_target GLOBAL PROPERTY ORBELLE_PY_TARGET_${stem})
  if(first_target)
    add_custom_target(${target} ALL)
    add_dependencies(${target} ${first_target})
    return()
  endif()
  set_property(GLOBAL PROPERTY ORBELLE_PY_TARGET_${stem} ${target})
  set(stamp ${out_dir}/${stem}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${THRIFT_COMPILER} --gen py -I ${PROJECT_SOURCE_DIR}/interfaces -out ${out_dir} ${ARG_IDL}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ARG_IDL}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
