# The property-event group's records and services: library tidelink_idl_tpen.
orbelle_thrift_generate(idl_tpen_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/tpen.thrift
  OUTPUTS tpen_types.h tpen_types.cpp PropertyBroker.h PropertyBroker.cpp
          PropertySubscriptionManager.h PropertySubscriptionManager.cpp
          PropertyChangeCallback.h PropertyChangeCallback.cpp)
add_library(tidelink_idl_tpen STATIC ${idl_tpen_sources})
target_include_directories(tidelink_idl_tpen PUBLIC ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(tidelink_idl_tpen PUBLIC tidelink_idl_event tidelink_idl_core PkgConfig::THRIFT)
