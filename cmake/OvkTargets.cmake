# One way to build every deliverable.
#
#   ovk_library(NAME <target> [MODULE] SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
#     A shared library (or a run-time loaded module) named after the deliverable;
#     the folder is its public include directory.
#   ovk_program(NAME <target> SOURCES ... [LINKS ...])
#   ovk_tests(NAME <binary> SOURCES ... [LINKS ...])
#     One GoogleTest binary, registered with ctest case by case.
#   ovk_plugin(NAME <module> PREFIX <p> LINKS ... [INCLUDES ...] [TESTS_USE_OBJECTS]
#              [TEST_LINKS ...] [TEST_DEFINITIONS ...])
#     A run-time loaded plug-in: the MODULE <module>, exporting what exports.map
#     beside it names, built from the object library <p>_objs of the folder's *.cc;
#     every tests/*_test.cc is a test binary <p>_<stem> told the store's and the
#     module's paths (ZRLEDGER_MODULE, <MODULE>_MODULE), built with the objects when
#     TESTS_USE_OBJECTS is given.
#   ovk_header_c_check(NAME <library>)
#     tests/headers_c.c of the folder compiled as C against the library's public
#     headers, warnings as errors.
#   ovk_folder_test_options(PREFIX <p> [DEFINITIONS ...] [INCLUDES ...] [LINKS ...]
#                           [DEPENDS ...])
#     Every test binary <p>_<stem> of the folder's tests/*_test.cc gets the same
#     compile definitions, include directories, links and build dependencies.
#   ovk_deliverable(<target> ...)
#     The targets are part of what an instance installs: the target "deliverables"
#     builds them (and only them), so that an install needs nothing else built.

set(OVK_INSTANCE_LIBDIR lib)

function(ovk_deliverable)
  set_property(GLOBAL APPEND PROPERTY OVK_DELIVERABLES ${ARGN})
endfunction()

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
  ovk_deliverable(${A_NAME})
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
  ovk_deliverable(${A_NAME})
endfunction()

function(ovk_tests)
  if(NOT OVK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;LINKS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  # gtest_main first, so its main wins over the runtime's main in libtorvo.
  target_link_libraries(${A_NAME} PRIVATE GTest::gtest_main ${A_LINKS} ovk_testsupport
    ovk_test_skip_status GTest::gtest GTest::gmock)
  # A skip is the exit status 77 (tests/support/skip_status.cc), never the word "SKIPPED"
  # in the output, which Google Test also prints for the tests of a suite whose set-up
  # failed.
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED ovk_service_user
    SKIP_REGULAR_EXPRESSION "^$" SKIP_RETURN_CODE 77)
endfunction()

# A folder that several people add files to: every *.cc / *.c beside the
# CMakeLists.txt is a source of the library; every tests/*_test.cc is a test binary of
# its own (so one broken test file never stops the others from building); every
# tests/progs/<name>.cc is a helper program "<name>" that the tests start, found
# through OVK_TEST_PROGDIR.
function(ovk_folder_library)
  cmake_parse_arguments(A "" "NAME" "LINKS;PRIVATE_LINKS;TEST_LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    message(STATUS "${A_NAME}: no sources yet")
    return()
  endif()
  ovk_library(NAME ${A_NAME} SOURCES ${srcs} LINKS ${A_LINKS} PRIVATE_LINKS ${A_PRIVATE_LINKS})
  ovk_folder_tests(PREFIX ${A_NAME} LINKS ${A_NAME} ${A_TEST_LINKS})
endfunction()

function(ovk_folder_tests)
  if(NOT OVK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "PREFIX" "LINKS" ${ARGN})
  set(progdir ${CMAKE_CURRENT_BINARY_DIR}/testprogs)
  file(GLOB progs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/progs/*.cc)
  set(progtargets)
  foreach(p IN LISTS progs)
    get_filename_component(stem ${p} NAME_WE)
    add_executable(${A_PREFIX}_prog_${stem} ${p})
    target_link_libraries(${A_PREFIX}_prog_${stem} PRIVATE ${A_LINKS})
    set_target_properties(${A_PREFIX}_prog_${stem} PROPERTIES
      OUTPUT_NAME ${stem} RUNTIME_OUTPUT_DIRECTORY ${progdir})
    list(APPEND progtargets ${A_PREFIX}_prog_${stem})
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    ovk_tests(NAME ${A_PREFIX}_${stem} SOURCES ${t} LINKS ${A_LINKS})
    target_compile_definitions(${A_PREFIX}_${stem} PRIVATE OVK_TEST_PROGDIR="${progdir}")
    if(progtargets)
      add_dependencies(${A_PREFIX}_${stem} ${progtargets})
    endif()
  endforeach()
endfunction()

function(ovk_plugin)
  cmake_parse_arguments(A "TESTS_USE_OBJECTS" "NAME;PREFIX"
    "LINKS;INCLUDES;TEST_LINKS;TEST_DEFINITIONS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(NOT srcs)
    return()
  endif()
  add_library(${A_PREFIX}_objs OBJECT ${srcs})
  target_include_directories(${A_PREFIX}_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES})
  target_compile_definitions(${A_PREFIX}_objs PRIVATE OVK_BUILDING_LIBRARY)
  target_link_libraries(${A_PREFIX}_objs PUBLIC ${A_LINKS})

  set(exports ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  add_library(${A_NAME} MODULE $<TARGET_OBJECTS:${A_PREFIX}_objs>)
  set_target_properties(${A_NAME} PROPERTIES PREFIX "" LINK_DEPENDS ${exports})
  target_link_libraries(${A_NAME} PRIVATE ${A_LINKS})
  target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined -Wl,--version-script=${exports})
  install(TARGETS ${A_NAME} LIBRARY DESTINATION ${OVK_INSTANCE_LIBDIR}/plugins)
  ovk_deliverable(${A_NAME})

  if(NOT OVK_BUILD_TESTS)
    return()
  endif()
  set(objects)
  set(defs)
  if(A_TESTS_USE_OBJECTS)
    set(objects $<TARGET_OBJECTS:${A_PREFIX}_objs>)
    set(defs OVK_BUILDING_LIBRARY)
  endif()
  string(TOUPPER ${A_NAME} upper)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    set(test ${A_PREFIX}_${stem})
    ovk_tests(NAME ${test} SOURCES ${t} ${objects}
      LINKS ${A_LINKS} outformats addonhost ${A_TEST_LINKS})
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES}
      ${PROJECT_SOURCE_DIR}/core/vfb/tests)
    target_compile_definitions(${test} PRIVATE ${defs} ZRLEDGER_MODULE="$<TARGET_FILE:zrledger>"
      ${upper}_MODULE="$<TARGET_FILE:${A_NAME}>" ${A_TEST_DEFINITIONS})
    add_dependencies(${test} zrledger ${A_NAME})
  endforeach()
endfunction()

function(ovk_header_c_check)
  cmake_parse_arguments(A "" "NAME" "" ${ARGN})
  if(NOT OVK_BUILD_TESTS OR NOT TARGET ${A_NAME})
    return()
  endif()
  add_library(${A_NAME}_headers_c OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/tests/headers_c.c)
  target_link_libraries(${A_NAME}_headers_c PRIVATE ${A_NAME})
  target_compile_options(${A_NAME}_headers_c PRIVATE -Werror)
endfunction()

function(ovk_folder_test_options)
  if(NOT OVK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "PREFIX" "DEFINITIONS;INCLUDES;LINKS;DEPENDS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    set(test ${A_PREFIX}_${stem})
    if(NOT TARGET ${test})
      continue()
    endif()
    if(A_DEFINITIONS)
      target_compile_definitions(${test} PRIVATE ${A_DEFINITIONS})
    endif()
    if(A_INCLUDES)
      target_include_directories(${test} PRIVATE ${A_INCLUDES})
    endif()
    if(A_LINKS)
      target_link_libraries(${test} PRIVATE ${A_LINKS})
    endif()
    if(A_DEPENDS)
      add_dependencies(${test} ${A_DEPENDS})
    endif()
  endforeach()
endfunction()
