# One library per source folder, so that a folder's tests build without the folders above it.
# parlendo_module(<target> <folder> [DEPS targets...]) makes <target> from every .cpp under
# <folder>, leaving out its qt/, linux/ and fake/ subfolders, which have targets of their own.
function(parlendo_module target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE "${folder}" "${folder}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "(^|/)(qt|linux|fake)/")
  list(TRANSFORM sources PREPEND "${folder}/")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
