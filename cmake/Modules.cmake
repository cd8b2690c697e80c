# One library per source folder, so that a folder's tests build without the folders above it.
# parlendo_module(<target> <folder> [BASE <folder>] [EXCLUDE subfolders...] [DEPS targets...]) makes
# <target> from every .cpp under <folder>, leaving out its qt/, linux/ and fake/ subfolders, which
# have targets of their own, and the EXCLUDE subfolders and files (paths relative to <folder>): the
# subfolders that are modules of their own, a program's main.cpp.
#
# Each library publishes only its own headers: its include root in the build tree holds a link to
# each of them under the path they are included by (relative to BASE, src/ by default), so that a
# library sees the headers of the libraries it links and no others, and an include of a higher
# layer does not build.
function(parlendo_module target folder)
  cmake_parse_arguments(ARG "" "BASE" "EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_BASE)
    set(ARG_BASE "${PROJECT_SOURCE_DIR}/src")
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${folder}" "${folder}/*.cpp" "${folder}/*.h")
  list(FILTER files EXCLUDE REGEX "(^|/)(qt|linux|fake)/")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "^${excluded}(/|$)")
  endforeach()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(TRANSFORM sources PREPEND "${folder}/")
  set(headers ${files})
  list(FILTER headers INCLUDE REGEX "\\.h$")

  set(root "${PROJECT_BINARY_DIR}/layers/${target}")
  file(REMOVE_RECURSE "${root}")
  file(RELATIVE_PATH prefix "${ARG_BASE}" "${folder}")
  foreach(header IN LISTS headers)
    get_filename_component(parent "${root}/${prefix}/${header}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${folder}/${header}" "${root}/${prefix}/${header}" SYMBOLIC)
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${root}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
