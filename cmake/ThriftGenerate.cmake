# orbelle_thrift_generate(<var> IDL <file.thrift> OUTPUTS <files...>)
# Generates C++ from one IDL file into ${PROJECT_BINARY_DIR}/gen and sets
# <var> to the generated sources. The outputs are listed exactly so that
# Ninja knows what the generator makes.
find_program(THRIFT_COMPILER thrift REQUIRED)

function(orbelle_thrift_generate var)
  cmake_parse_arguments(ARG "" "IDL;OPTIONS" "OUTPUTS" ${ARGN})
  set(out_dir ${PROJECT_BINARY_DIR}/gen)
  if(NOT ARG_OPTIONS)
    set(ARG_OPTIONS "no_skeleton,moveable_types")
  endif()
  set(outputs)
  foreach(f ${ARG_OUTPUTS})
    list(APPEND outputs ${out_dir}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${THRIFT_COMPILER} --gen cpp:${ARG_OPTIONS} -I ${PROJECT_SOURCE_DIR}/interfaces -out ${out_dir} ${ARG_IDL}
    DEPENDS ${ARG_IDL}
    COMMENT "Generating C++ from ${ARG_IDL}"
    VERBATIM)
  set(${var} ${outputs} PARENT_SCOPE)
endfunction()

# orbelle_thrift_generate_py(<target> IDL <file.thrift>): Python peers for tests.
function(orbelle_thrift_generate_py target)
  cmake_parse_arguments(ARG "" "IDL" "" ${ARGN})
  set(out_dir ${PROJECT_BINARY_DIR}/gen-py)
  get_filename_component(stem ${ARG_IDL} NAME_WE)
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
