# Core records of devices and services: library tidelink_idl_core.
orbelle_thrift_generate(idl_core_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/core.thrift
  OUTPUTS core_types.h core_types.cpp)
add_library(tidelink_idl_core STATIC ${idl_core_sources})
target_include_directories(tidelink_idl_core PUBLIC ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(tidelink_idl_core PUBLIC PkgConfig::THRIFT)
