# Test plug-ins and extra test targets of libcommonops (included by the folder's
# CMakeLists.txt after ovk_folder_library).

# The fake calendar store; the tests copy it into temporary plug-in directories.
set(COMMONOPS_TEST_PLUGINS ${CMAKE_CURRENT_BINARY_DIR}/testplugins)
add_library(zrfakestore MODULE tests/plugins/zrfakestore.cc)
set_target_properties(zrfakestore PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${COMMONOPS_TEST_PLUGINS})
target_include_directories(zrfakestore PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/zrapi/server ${PROJECT_SOURCE_DIR}/lib/bramble)
target_link_libraries(zrfakestore PRIVATE addoncom)

# Every test binary of the folder may load it.
file(GLOB commonops_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
foreach(t IN LISTS commonops_test_sources)
  get_filename_component(stem ${t} NAME_WE)
  if(TARGET commonops_${stem})
    target_compile_definitions(commonops_${stem} PRIVATE COMMONOPS_TEST_PLUGINS="${COMMONOPS_TEST_PLUGINS}")
    target_link_libraries(commonops_${stem} PRIVATE ${CMAKE_DL_LIBS})
    add_dependencies(commonops_${stem} zrfakestore)
  endif()
endforeach()

# The record life cycles once more under AddressSanitizer (leak checking included):
# the record sources are compiled into the test itself so that they are instrumented.
# A tree built with OVK_SANITIZE runs every test so: no extra target then.
if(NOT OVK_SANITIZE)
  set(commonops_record_sources
    caldb_dispatch.cc caldb_log.cc caldb_new.cc caldb_free.cc caldb_copy.cc caldb_checks.cc)
  list(TRANSFORM commonops_record_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_executable(commonops_caldb_records_asan_test
    ${commonops_record_sources} ${CMAKE_CURRENT_SOURCE_DIR}/tests/caldb_records_test.cc)
  target_include_directories(commonops_caldb_records_asan_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(commonops_caldb_records_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(commonops_caldb_records_asan_test PRIVATE -fsanitize=address)
  target_compile_definitions(commonops_caldb_records_asan_test PRIVATE
    COMMONOPS_TEST_PLUGINS="${COMMONOPS_TEST_PLUGINS}")
  target_link_libraries(commonops_caldb_records_asan_test PRIVATE
    torvo quillo bramble addonhost ovk_testsupport GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  add_dependencies(commonops_caldb_records_asan_test zrfakestore)
  gtest_discover_tests(commonops_caldb_records_asan_test TEST_PREFIX "asan."
    DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
endif()

# Every public header must compile as C.
add_library(commonops_headers_c OBJECT tests/headers_c.c)
target_link_libraries(commonops_headers_c PRIVATE commonops)
