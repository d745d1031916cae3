# orbelle_check_toolkit_links(ROOT <folder> FOLDERS <folder>...)
# Fails the configure step when a target defined under one of FOLDERS
# (relative to ROOT) links GLib, GTK or WebKit, directly or through any
# library it links: the stack and the services stay toolkit-free, whatever
# include path a header happens to find.
#
# What counts: a link item (a library name, a path, a -l flag or an imported
# target such as PkgConfig::GTK) whose name starts with one of the toolkit's
# library names, followed through the link interface of every target.

set(ORBELLE_TOOLKIT_LIBRARY_NAMES
    glib gio gobject gmodule gthread glibmm giomm gtk gdk gtkmm gdkmm webkit webkitgtk webkit2gtk javascriptcore
    javascriptcoregtk adwaita)

# The toolkit library a link item names, or "" when it names none.
include(${CMAKE_CURRENT_LIST_DIR}/TargetsUnder.cmake)

function(_orbelle_toolkit_name item out)
  set(name "${item}")
  string(REGEX REPLACE "^-l" "" name "${name}")
  string(REGEX REPLACE "^.*::" "" name "${name}")
  get_filename_component(name "${name}" NAME)
  string(TOLOWER "${name}" name)
  string(REGEX REPLACE "^lib" "" name "${name}")
  foreach(toolkit IN LISTS ORBELLE_TOOLKIT_LIBRARY_NAMES)
    if(name MATCHES "^${toolkit}([-_.0-9]|$)")
      set(${out} "${toolkit}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# What a target names as its links (its own and those it passes on).
function(_orbelle_link_items target out)
  set(items "")
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND items ${own})
    endif()
  endif()
  get_target_property(exported ${target} INTERFACE_LINK_LIBRARIES)
  if(exported)
    list(APPEND items ${exported})
  endif()
  set(cleaned "")
  foreach(item IN LISTS items)
    # $<LINK_ONLY:x> is how a static library passes on its private links.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item AND NOT item MATCHES "^\\$<")
      list(APPEND cleaned "${item}")
    endif()
  endforeach()
  set(${out} "${cleaned}" PARENT_SCOPE)
endfunction()

function(orbelle_check_toolkit_links)
  cmake_parse_arguments(ARG "" "ROOT" "FOLDERS" ${ARGN})
  orbelle_targets_under(${ARG_ROOT} targets)
  set(problems "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${ARG_ROOT} ${source_dir})
    set(guarded FALSE)
    foreach(top IN LISTS ARG_FOLDERS)
      if(folder STREQUAL top OR folder MATCHES "^${top}/")
        set(guarded TRUE)
      endif()
    endforeach()
    if(NOT guarded)
      continue()
    endif()
    # Walk the link closure; remember through which target an item came.
    set(todo ${target})
    set(seen "")
    while(todo)
      list(POP_FRONT todo current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      _orbelle_toolkit_name("${current}" toolkit)
      if(toolkit)
        list(APPEND problems "${target} (${folder}/) reaches ${current} (${toolkit})")
        continue()
      endif()
      if(TARGET ${current})
        _orbelle_link_items(${current} items)
        list(APPEND todo ${items})
      elseif(current MATCHES "^PkgConfig::(.+)$")
        # An imported target of another folder is not visible here; what
        # pkg-config found for it stays in the cache.
        list(APPEND todo $CACHE{${CMAKE_MATCH_1}_LIBRARIES})
      endif()
    endwhile()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "GLib, GTK and WebKit belong to the application layer only:\n  ${text}")
  endif()
endfunction()
