# One static library per component folder. Headers are included from the
# repository root ("sdk/cpp/base/Logger.h"); generated code by its interface's path
# ("interfaces/core/core_types.h", under gen/ of the build, which the
# generated libraries export).
#
# Its sources compile as one unity file per batch (ORBELLE_UNITY_BUILD): the
# same Thrift, Boost and standard headers are then parsed once a batch, not
# once a source, which halves the libraries' compile in each build (debug,
# thread sanitizer, fuzz). UNITY_SKIP names sources that define a file-local
# name another source of the library also defines: they compile on their
# own. NO_UNITY compiles every source on its own (a library whose classes
# name a member kLogTag).
function(orbelle_component name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS;PRIVATE_DEPS;UNITY_SKIP" ${ARGN})
  if(NOT ARG_SOURCES)
    # A component with headers only (or none yet).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORBELLE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ORBELLE_UNITY_BUILD AND NOT ARG_NO_UNITY)
    # Each source names its log tag kLogTag in an anonymous namespace: in a
    # batch that name becomes the source's own.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_UNIQUE_ID ORBELLE_UNITY_ID
      UNITY_BUILD_CODE_BEFORE_INCLUDE
        "#define ORBELLE_UNITY_JOIN2(a, b) a##b\n#define ORBELLE_UNITY_JOIN(a, b) ORBELLE_UNITY_JOIN2(a, b)\n#define kLogTag ORBELLE_UNITY_JOIN(kLogTag_, ORBELLE_UNITY_ID)"
      UNITY_BUILD_CODE_AFTER_INCLUDE "#undef kLogTag")
    list(TRANSFORM ARG_UNITY_SKIP PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_source_files_properties(${ARG_UNITY_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# A GoogleTest executable registered with CTest. LABELS marks groups that
# scripts select (for example "tsan" for the thread-sanitizer pass, whose
# executables the tsan_tests target builds). Its main gives the run private
# HOME, XDG and temporary folders (tests/support).
function(orbelle_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORBELLE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orbelle_test_main GTest::gtest GTest::gmock Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 30)
  if("tsan" IN_LIST ARG_LABELS AND TARGET tsan_tests)
    add_dependencies(tsan_tests ${name})
  endif()
endfunction()

# A benchmark program, built into ${PROJECT_BINARY_DIR}/bench. SIMTV gives it
# the paths of the simulated TV and its generated Python, and builds those
# first.
function(orbelle_bench name)
  cmake_parse_arguments(ARG "SIMTV" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORBELLE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # Benchmarks that link none of the project's libraries still include its
  # shared bench headers by their path from the top.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
  if(ARG_SIMTV)
    target_compile_definitions(${name} PRIVATE
      SIMTV_SCRIPT="${PROJECT_SOURCE_DIR}/tests/simtv/simtv.py"
      SIMTV_GEN_PY="${PROJECT_BINARY_DIR}/tests/simtv/gen-py"
      STACK_GEN_PY="${PROJECT_BINARY_DIR}/gen-py")
    if(TARGET simtv_py)
      add_dependencies(${name} simtv_py)
    endif()
  endif()
endfunction()

# A benchmark script run by `cmake --build <dir> --target <name>`: SCRIPT is
# given the program of NODE and then ARGS, with the generated Python of the
# simulated TV on its path. Left out when the tests (which build both) are off.
function(orbelle_python_bench name)
  cmake_parse_arguments(ARG "" "SCRIPT;NODE" "ARGS" ${ARGN})
  if(NOT TARGET ${ARG_NODE} OR NOT TARGET simtv_py)
    return()
  endif()
  add_custom_target(${name}
    COMMAND ${CMAKE_COMMAND} -E env
            "ORBELLE_GEN_PY=${PROJECT_BINARY_DIR}/tests/simtv/gen-py:${PROJECT_BINARY_DIR}/gen-py"
            PYTHONDONTWRITEBYTECODE=1
            /usr/bin/python3 ${ARG_SCRIPT} $<TARGET_FILE:${ARG_NODE}> ${ARG_ARGS}
    DEPENDS ${ARG_NODE} simtv_py
    USES_TERMINAL)
endfunction()
