# Each source folder is one library that sees only its own headers and those of the folders
# below it: its include root holds links to just those folders, so an include that runs the
# wrong way (io including analysis, say) does not compile.
function(tuq_add_layer target folder)
  cmake_parse_arguments(LAYER "" "" "SOURCES;BELOW;LINK" ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/layers/${folder}")
  file(MAKE_DIRECTORY "${root}")
  foreach(dir IN ITEMS ${folder} ${LAYER_BELOW})
    if(NOT EXISTS "${root}/${dir}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${dir}" "${root}/${dir}" SYMBOLIC)
    endif()
  endforeach()
  list(TRANSFORM LAYER_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/src/${folder}/")
  add_library(${target} STATIC ${LAYER_SOURCES})
  target_include_directories(${target} PUBLIC "${root}")
  target_link_libraries(${target} PUBLIC ${LAYER_LINK})
  tuq_set_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY TUQ_LAYER_ROOTS "${folder}=${root}")
endfunction()
