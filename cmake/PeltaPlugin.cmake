# pelta_add_plugin(<target> DELIVERABLE <name> SOURCES <src...> [LIBS <libs...>] [EXPORT_MAP <file>])
#
# Builds the plugin sources once (an object library) and makes two libraries of them:
#   <target>_static  a static library for unit tests (link it together with pelta_frame), and
#   <target>         the shared library the host loads, lib<DELIVERABLE>.so, with the frame built in.
# The shared library exports peltaconnect and whatever EXPORT_MAP adds, nothing else, so that
# several plugins carrying the same frame never interpose on one another.
function(pelta_add_plugin target)
  cmake_parse_arguments(P "" "DELIVERABLE;EXPORT_MAP" "SOURCES;LIBS" ${ARGN})
  if(NOT P_EXPORT_MAP)
    set(P_EXPORT_MAP ${PROJECT_SOURCE_DIR}/cmake/plugin-exports.map)
  endif()

  add_library(${target}_usage INTERFACE)
  target_link_libraries(${target}_usage INTERFACE pelta_frame_headers ${P_LIBS})
  target_include_directories(${target}_usage INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})

  add_library(${target}_objs OBJECT ${P_SOURCES})
  target_link_libraries(${target}_objs PUBLIC ${target}_usage)
  set_target_properties(${target}_objs PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                  VISIBILITY_INLINES_HIDDEN ON)
  # Unique symbols would pin the library in memory; settings read at load must be re-read when a
  # test loads the library afresh. (GCC's option; clang makes no unique symbols.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target}_objs PRIVATE -fno-gnu-unique)
  endif()

  add_library(${target}_static STATIC $<TARGET_OBJECTS:${target}_objs>)
  target_link_libraries(${target}_static PUBLIC ${target}_usage)

  add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objs> $<TARGET_OBJECTS:pelta_frame_objs>)
  target_link_libraries(${target} PRIVATE ${target}_usage)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_DELIVERABLE} LINK_DEPENDS ${P_EXPORT_MAP})
  target_link_options(${target} PRIVATE -Wl,--version-script=${P_EXPORT_MAP})
  set_property(GLOBAL APPEND PROPERTY PELTA_PLUGIN_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY PELTA_PLUGIN_DELIVERABLES ${P_DELIVERABLE})
  if(NOT PELTA_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
