# SPDX-License-Identifier: MIT
# The layering rules, checked on every build (cmake -P, from the custom target
# layer_check): fails with the offending lines, so a wrong include stops the
# build before anything compiles.
#   - src/, kit/, platform/include, platform/common and platform/fake never
#     include GTK, GDK, GLib, WebKit, X11 or libsecret headers, nor
#     "platform/gtk/..." (the GTK layer's own);
#   - kit/ and platform/ never include application headers;
#   - inside src/, arrows point down: app/ may include every folder; another
#     folder only itself and core/ (and the edges in allowed_edges); core/
#     only itself.
# Usage: cmake -DROOT=<source dir> -DSTAMP=<file> -P check_layers.cmake

set(toolkit_include "#[ \t]*include[ \t]*[<\"](gtk|gdk|gdk-pixbuf|glib|gio|webkit2|X11|libsecret-1|libsecret|atspi)/")
set(gtk_layer_include "#[ \t]*include[ \t]*\"platform/gtk/")
set(app_folders "app|core|shell|tray|snip|ocr|pin|scroll|sync|cli")
set(any_src_include "#[ \t]*include[ \t]*\"(${app_folders})/")

# Sideways edges that are part of the design: the console program runs the
# account status and logout of the sync folder.
cmake_policy(SET CMP0057 NEW)
set(allowed_edges "cli:sync")

set(faults "")

function(check_file file pattern why)
  file(STRINGS ${file} lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH rel ${ROOT} ${file})
    string(STRIP "${line}" line)
    set(faults "${faults}\n  ${rel}: ${line}  (${why})" PARENT_SCOPE)
  endforeach()
endfunction()

file(GLOB_RECURSE portable
  ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/kit/*.cpp ${ROOT}/kit/*.hpp
  ${ROOT}/platform/include/*.hpp ${ROOT}/platform/common/*.cpp ${ROOT}/platform/common/*.hpp
  ${ROOT}/platform/fake/*.cpp ${ROOT}/platform/fake/*.hpp)
foreach(file IN LISTS portable)
  check_file(${file} "${toolkit_include}" "toolkit headers belong to platform/gtk")
  check_file(${file} "${gtk_layer_include}" "platform/gtk headers belong to the GTK layer")
endforeach()

file(GLOB_RECURSE lower ${ROOT}/kit/*.cpp ${ROOT}/kit/*.hpp ${ROOT}/platform/*.cpp ${ROOT}/platform/*.hpp)
foreach(file IN LISTS lower)
  check_file(${file} "${any_src_include}" "kit and platform sit below the application")
endforeach()

file(GLOB src_folders LIST_DIRECTORIES true ${ROOT}/src/*)
foreach(folder IN LISTS src_folders)
  if(NOT IS_DIRECTORY ${folder})
    continue()
  endif()
  get_filename_component(name ${folder} NAME)
  if(name STREQUAL "app")
    continue()
  endif()
  set(also_core " and core/")
  if(name STREQUAL "core")
    set(also_core "")
  endif()
  file(GLOB_RECURSE files ${folder}/*.cpp ${folder}/*.hpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "${any_src_include}")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([a-z_]+)/" found "${line}")
      set(target_folder ${CMAKE_MATCH_1})
      if(target_folder STREQUAL name OR (target_folder STREQUAL "core" AND NOT name STREQUAL "core"))
        continue()
      endif()
      if("${name}:${target_folder}" IN_LIST allowed_edges)
        continue()
      endif()
      file(RELATIVE_PATH rel ${ROOT} ${file})
      string(STRIP "${line}" line)
      set(faults "${faults}\n  ${rel}: ${line}  (src/${name} may include only ${name}/${also_core} and its allowed edges)")
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "layering rules broken:${faults}")
endif()
file(TOUCH ${STAMP})
