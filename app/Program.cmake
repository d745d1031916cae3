# The orbelle program (app/main.cpp, app/Bundle.*), included by
# app/CMakeLists.txt: the binary, its compiled resources and what
# `cmake --install` puts in place.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(resources_dir ${PROJECT_SOURCE_DIR}/resources)
set(resources_out ${CMAKE_CURRENT_BINARY_DIR}/resources)
# Resources made at build time (the shipped easylist.json, translated from
# the shipped filter list) are looked up here after resources/.
set(resources_generated ${CMAKE_CURRENT_BINARY_DIR}/generated-resources)
add_custom_command(
  OUTPUT ${resources_generated}/lists/easylist.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${resources_generated}/lists
  COMMAND filter2rules ${resources_dir}/lists/easylist.txt ${resources_generated}/lists/easylist.json
  DEPENDS filter2rules ${resources_dir}/lists/easylist.txt
  VERBATIM)
# The WebKit compile test checks the shipped rules without the program.
add_custom_target(shipped_content_rules DEPENDS ${resources_generated}/lists/easylist.json)
execute_process(
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-dependencies --sourcedir=${resources_dir}
          --sourcedir=${resources_generated} ${resources_dir}/orbelle.gresource.xml
  OUTPUT_VARIABLE resource_files OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" resource_files "${resource_files}")
# A generated file that is not there yet comes back without its folder.
list(FILTER resource_files INCLUDE REGEX "^/")
list(APPEND resource_files ${resources_generated}/lists/easylist.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${resources_dir}/orbelle.gresource.xml)
add_custom_command(
  OUTPUT ${resources_out}/orbelle_resources.c ${resources_out}/orbelle_resources.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${resources_out}
  COMMAND ${GLIB_COMPILE_RESOURCES} --manual-register --c-name orbelle_resources --sourcedir=${resources_dir}
          --sourcedir=${resources_generated} --generate-source --target=${resources_out}/orbelle_resources.c ${resources_dir}/orbelle.gresource.xml
  COMMAND ${GLIB_COMPILE_RESOURCES} --manual-register --c-name orbelle_resources --sourcedir=${resources_dir}
          --sourcedir=${resources_generated} --generate-header --target=${resources_out}/orbelle_resources.h ${resources_dir}/orbelle.gresource.xml
  DEPENDS ${resources_dir}/orbelle.gresource.xml ${resource_files}
  VERBATIM)

# The compiled resources with their reader, also for test programs that
# need the same bytes (the page scripts).
add_library(orbelle_bundle STATIC Bundle.cpp ${resources_out}/orbelle_resources.c)
target_compile_options(orbelle_bundle PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${ORBELLE_WARNINGS}>")
target_include_directories(orbelle_bundle PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${resources_out})
target_link_libraries(orbelle_bundle PUBLIC PkgConfig::GIO)

add_executable(orbelle main.cpp)
target_compile_options(orbelle PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${ORBELLE_WARNINGS}>")
target_compile_definitions(orbelle PRIVATE ORBELLE_VERSION="${PROJECT_VERSION}")
target_include_directories(orbelle PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(orbelle PRIVATE orbelle_ui_gtk orbelle_app orbelle_bundle PkgConfig::GIO)

include(GNUInstallDirs)
install(TARGETS orbelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${resources_dir}/org.orbelle.Orbelle.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${resources_dir}/icons/org.orbelle.Orbelle.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${resources_dir}/NowPlayingIcon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/orbelle)
