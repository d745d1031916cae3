# The TV's player and install services. The player's C++ side (its client
# and the status-callback processor the phone hosts) is library
# tidelink_idl_player, the install service's client tidelink_idl_install;
# the Python side serves the simulated TV in tests/simtv.
orbelle_thrift_generate(idl_player_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/player.thrift
  OUTPUTS SimplePlayer.h SimplePlayer.cpp SimplePlayerStatusCb.h SimplePlayerStatusCb.cpp
          player_types.h player_types.cpp)
add_library(tidelink_idl_player STATIC ${idl_player_sources})
target_include_directories(tidelink_idl_player PUBLIC ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(tidelink_idl_player PUBLIC tidelink_idl_core PkgConfig::THRIFT)

orbelle_thrift_generate(idl_install_sources
  IDL ${CMAKE_CURRENT_LIST_DIR}/install.thrift
  OUTPUTS InstallService.h InstallService.cpp install_types.h install_types.cpp)
add_library(tidelink_idl_install STATIC ${idl_install_sources})
target_include_directories(tidelink_idl_install PUBLIC ${PROJECT_BINARY_DIR}/gen)
target_link_libraries(tidelink_idl_install PUBLIC PkgConfig::THRIFT)

orbelle_thrift_generate_py(idl_py_player IDL ${CMAKE_CURRENT_LIST_DIR}/player.thrift)
orbelle_thrift_generate_py(idl_py_install IDL ${CMAKE_CURRENT_LIST_DIR}/install.thrift)
