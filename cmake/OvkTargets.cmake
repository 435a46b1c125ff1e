# One way to build every deliverable.
#
#   ovk_library(NAME <target> [MODULE] SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
#     A shared library (or a run-time loaded module) named after the deliverable;
#     the folder is its public include directory.
#   ovk_program(NAME <target> SOURCES ... [LINKS ...])
#   ovk_tests(NAME <binary> SOURCES ... [LINKS ...])
#     One GoogleTest binary, registered with ctest case by case.

set(OVK_INSTANCE_LIBDIR lib)

function(ovk_library)
  cmake_parse_arguments(A "MODULE" "NAME" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  if(A_MODULE)
    add_library(${A_NAME} MODULE ${A_SOURCES})
    install(TARGETS ${A_NAME} LIBRARY DESTINATION ${OVK_INSTANCE_LIBDIR}/plugins)
  else()
    add_library(${A_NAME} SHARED ${A_SOURCES})
    target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    install(TARGETS ${A_NAME} LIBRARY DESTINATION ${OVK_INSTANCE_LIBDIR})
  endif()
  target_compile_definitions(${A_NAME} PRIVATE OVK_BUILDING_LIBRARY)
  target_link_libraries(${A_NAME} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
  target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined)
endfunction()

function(ovk_program)
  cmake_parse_arguments(A "" "NAME;DESTINATION" "SOURCES;LINKS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINKS})
  if(NOT A_DESTINATION)
    set(A_DESTINATION ${OVK_INSTANCE_LIBDIR})
  endif()
  install(TARGETS ${A_NAME} RUNTIME DESTINATION ${A_DESTINATION})
endfunction()

function(ovk_tests)
  if(NOT OVK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;LINKS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINKS} ovk_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
