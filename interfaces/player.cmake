# The TV's player and install services. Only the Python side is generated
# for now: the simulated TV in tests/simtv serves it.
orbelle_thrift_generate_py(idl_py_player IDL ${CMAKE_CURRENT_LIST_DIR}/player.thrift)
orbelle_thrift_generate_py(idl_py_install IDL ${CMAKE_CURRENT_LIST_DIR}/install.thrift)
