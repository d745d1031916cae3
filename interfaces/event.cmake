# The key and value record of the activity and property-event groups:
# library tidelink_idl_event.
orbelle_thrift_generate(idl_event_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/event.thrift
  OUTPUTS event_types.h event_types.cpp)
add_library(tidelink_idl_event STATIC ${idl_event_sources})
target_include_directories(tidelink_idl_event PUBLIC ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(tidelink_idl_event PUBLIC PkgConfig::THRIFT)
