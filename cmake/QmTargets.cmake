# qm_library(<target> [DIR <dir>] [PUBLIC_DEPS ...])
# One static library from the .cpp/.h/.ui/.qrc files directly in DIR (default:
# the current folder; sub-folders are libraries of their own). Sources are
# globbed so that a new file needs no edit of a shared list.
function(qm_library target)
  cmake_parse_arguments(QL "" "DIR" "PUBLIC_DEPS" ${ARGN})
  if(NOT QL_DIR)
    set(QL_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS
       ${QL_DIR}/*.cpp ${QL_DIR}/*.h ${QL_DIR}/*.ui ${QL_DIR}/*.qrc)
  add_library(${target} STATIC ${srcs})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${QL_PUBLIC_DEPS})
endfunction()

# qm_test(<name> [DIR <dir>] DEPS ...)
# One GoogleTest executable per library from the .cpp files directly in DIR,
# registered with CTest as one test.
function(qm_test name)
  cmake_parse_arguments(QT_ "" "DIR" "DEPS" ${ARGN})
  if(NOT QT__DIR)
    set(QT__DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${QT__DIR}/*.cpp ${QT__DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE qm_test_support ${QT__DEPS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 600)
endfunction()
