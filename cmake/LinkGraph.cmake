# orbelle_write_link_graph(<file>)
# Writes every target of the build, one a line, for scripts/check_layers.py:
#   name TAB type TAB source folder TAB links TAB sources TAB include folders
# (lists separated by ";"). Links are what the target itself names
# (LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES); the checker follows them.
# Include folders are the target's whole compile include path, with what
# every linked library brings (pkg-config ones too), so they are written
# at generate time.
include(${CMAKE_CURRENT_LIST_DIR}/TargetsUnder.cmake)

function(orbelle_write_link_graph out)
  set(text "")
  orbelle_targets_under(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    set(links "")
    set(includes "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${target} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
      set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    endif()
    get_target_property(exported ${target} INTERFACE_LINK_LIBRARIES)
    if(exported)
      list(APPEND links ${exported})
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      set(sources "")
    endif()
    # Generator expressions among links and sources stay as text.
    string(REPLACE "$<" "$<1:$><" links "${links}")
    string(REPLACE "$<" "$<1:$><" sources "${sources}")
    string(APPEND text "${target}\t${type}\t${folder}\t${links}\t${sources}\t${includes}\n")
  endforeach()
  file(GENERATE OUTPUT ${out} CONTENT "${text}")
endfunction()
