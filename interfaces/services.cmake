# The stack's own services: the registrar and its callback, the internal
# token service, the device manager, and the records of authentication.
# Library tidelink_idl_services.
orbelle_thrift_generate(idl_registrar_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/registrar.thrift
  OUTPUTS Registrar.h Registrar.cpp RegistrarCb.h RegistrarCb.cpp registrar_types.h)
# The authentication records carry secrets: no stream operators, so no
# generated printer can put one in a log line.
orbelle_thrift_generate(idl_authrecords_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/authrecords.thrift
  OPTIONS no_skeleton,moveable_types,no_ostream_operators
  OUTPUTS authrecords_types.h authrecords_types.cpp authrecords_constants.h authrecords_constants.cpp)
orbelle_thrift_generate(idl_authd_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/authd.thrift
  OUTPUTS AuthDaemonInternal.h AuthDaemonInternal.cpp AuthDaemonExternal.h AuthDaemonExternal.cpp authd_types.h)
orbelle_thrift_generate(idl_devicemanager_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/devicemanager.thrift
  OUTPUTS DeviceManager.h DeviceManager.cpp devicemanager_types.h devicemanager_types.cpp)

add_library(tidelink_idl_services STATIC
  ${idl_registrar_sources} ${idl_authrecords_sources} ${idl_authd_sources} ${idl_devicemanager_sources})
target_include_directories(tidelink_idl_services PUBLIC ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(tidelink_idl_services PUBLIC tidelink_idl_core PkgConfig::THRIFT)
