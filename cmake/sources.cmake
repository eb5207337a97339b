# nl_glob_sources(<out-var> <dir>...): every .cpp directly in the given
# folders, re-globbed at each build so that a new file needs no CMake edit.
function(nl_glob_sources out)
  set(all "")
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()
