# Activity records and the activity registrar, provider and callback
# services: library tidelink_idl_activity.
orbelle_thrift_generate(idl_activity_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/activity.thrift
  OUTPUTS activity_types.h activity_types.cpp
    ActivityRegistrar.h ActivityRegistrar.cpp
    ActivityProvider.h ActivityProvider.cpp
    ActivityProviderCallback.h ActivityProviderCallback.cpp)
add_library(tidelink_idl_activity STATIC ${idl_activity_sources})
target_include_directories(tidelink_idl_activity PUBLIC ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(tidelink_idl_activity PUBLIC tidelink_idl_core tidelink_idl_event PkgConfig::THRIFT)
