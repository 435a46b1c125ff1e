# The tokeniser's libFuzzer target, built with clang against the shared libraries
# (built by the project's compiler) when clang and its runtime are installed, and
# run by ctest for a bounded time.
# In a tree built with OVK_SANITIZE the libraries carry GCC's AddressSanitizer,
# whose runtime cannot share a process with clang's.
if(OVK_SANITIZE)
  message(STATUS "icalread: whole tree sanitized, tokeniser fuzzer not built")
  return()
endif()
find_program(ICALREAD_CLANGXX NAMES clang++-14 clang++)
if(NOT ICALREAD_CLANGXX)
  message(STATUS "icalread: clang not found, tokeniser fuzzer not built")
  return()
endif()
execute_process(COMMAND ${ICALREAD_CLANGXX} -print-file-name=libclang_rt.asan-x86_64.so
  OUTPUT_VARIABLE ICALREAD_ASAN_RT OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${ICALREAD_ASAN_RT}" OR NOT EXISTS "${ICALREAD_ASAN_RT}")
  message(STATUS "icalread: clang's AddressSanitizer runtime not found, fuzzer not built")
  return()
endif()

# The tokeniser's own sources are compiled into the fuzzer, so that libFuzzer sees
# their coverage; the libraries under them are linked as they are built.
set(fuzz_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/tokeniser_fuzz.cc)
set(fuzz_lib_src)
foreach(f keywords_table keywords_lookup token_ical token_read token_records token_text token_xml)
  list(APPEND fuzz_lib_src ${CMAKE_CURRENT_SOURCE_DIR}/${f}.cc)
endforeach()
set(fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/fuzz/tokeniser_fuzz)
add_custom_command(OUTPUT ${fuzz_bin}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz
  COMMAND ${ICALREAD_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address -shared-libsan
    -I${CMAKE_CURRENT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/lib/bramble
    -I${PROJECT_SOURCE_DIR}/lib/torvo -I${PROJECT_SOURCE_DIR}/lib/quillo
    -I${PROJECT_SOURCE_DIR}/platform/glossa "-I$<JOIN:${NSPR_INCLUDE_DIRS},;-I>"
    ${fuzz_src} ${fuzz_lib_src} -o ${fuzz_bin}
    $<TARGET_FILE:bramble> $<TARGET_FILE:quillo> $<TARGET_FILE:glossa> -lnspr4
    -Wl,-rpath,$<TARGET_FILE_DIR:bramble>:$<TARGET_FILE_DIR:quillo>:$<TARGET_FILE_DIR:glossa>
  DEPENDS ${fuzz_src} ${fuzz_lib_src} bramble quillo glossa
  COMMENT "Building the tokeniser fuzzer with clang"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(icalread_tokeniser_fuzz ALL DEPENDS ${fuzz_bin})

# The corpus directory is copied so that the run's new inputs stay in the build tree.
set(fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus)
add_test(NAME icalread_tokeniser_fuzz
  COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${ICALREAD_ASAN_RT}
    ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0
    ${fuzz_bin} -max_total_time=30 -rss_limit_mb=2048 -max_len=40000 ${fuzz_corpus}
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus)
add_test(NAME icalread_tokeniser_fuzz_corpus
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_corpus})
set_tests_properties(icalread_tokeniser_fuzz_corpus PROPERTIES FIXTURES_SETUP icalread_fuzz_corpus)
set_tests_properties(icalread_tokeniser_fuzz PROPERTIES
  FIXTURES_REQUIRED icalread_fuzz_corpus TIMEOUT 120)

# The whole parser entry: every source of the library is compiled into the fuzzer;
# the libraries below it are linked as built, and the store plug-in is loaded at run
# time for the records.
file(GLOB entry_fuzz_lib_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
set(entry_fuzz_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/entry_fuzz.cc)
set(entry_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/fuzz/entry_fuzz)
set(entry_fuzz_libs torvo quillo bramble toolbox commonops postman persona repeater glossa
  addonhost ldappool)
set(entry_fuzz_incs core/parser lib/torvo lib/quillo lib/bramble util platform/glossa core/util
  zrapi/server platform/addoncom core/auth platform/ldappool core/mail/src core/user
  platform/repeater)
list(TRANSFORM entry_fuzz_incs PREPEND -I${PROJECT_SOURCE_DIR}/)
set(entry_fuzz_link)
set(entry_fuzz_rpath)
foreach(l IN LISTS entry_fuzz_libs)
  list(APPEND entry_fuzz_link $<TARGET_FILE:${l}>)
  list(APPEND entry_fuzz_rpath $<TARGET_FILE_DIR:${l}>)
endforeach()
add_custom_command(OUTPUT ${entry_fuzz_bin}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz
  COMMAND ${ICALREAD_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address -shared-libsan
    -DLDAP_DEPRECATED=1 ${entry_fuzz_incs} "-I$<JOIN:${NSPR_INCLUDE_DIRS},;-I>"
    -DICALREAD_STORE_MODULE="$<TARGET_FILE:zrledger>"
    -DICALREAD_TIMEZONES_FILE="${OVK_TIMEZONES_FILE}"
    ${entry_fuzz_src} ${entry_fuzz_lib_src} -o ${entry_fuzz_bin}
    ${entry_fuzz_link} -licuuc -licui18n -licudata -lnspr4 -lplc4 -lldap -llber
    "-Wl,-rpath,$<JOIN:${entry_fuzz_rpath},:>"
  DEPENDS ${entry_fuzz_src} ${entry_fuzz_lib_src} ${entry_fuzz_libs} zrledger repeater_timezones
  COMMENT "Building the parser entry fuzzer with clang"
  VERBATIM COMMAND_EXPAND_LISTS)
add_custom_target(icalread_entry_fuzz ALL DEPENDS ${entry_fuzz_bin})

set(entry_fuzz_corpus ${CMAKE_CURRENT_BINARY_DIR}/entry_fuzz_corpus)
add_test(NAME icalread_entry_fuzz_corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${entry_fuzz_corpus})
set_tests_properties(icalread_entry_fuzz_corpus PROPERTIES FIXTURES_SETUP icalread_entry_fuzz_corpus)
add_test(NAME icalread_entry_fuzz
  COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${ICALREAD_ASAN_RT}
    ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0
    ${entry_fuzz_bin} -max_total_time=30 -rss_limit_mb=2048 -max_len=20000 ${entry_fuzz_corpus}
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/entry_corpus)
set_tests_properties(icalread_entry_fuzz PROPERTIES
  FIXTURES_REQUIRED icalread_entry_fuzz_corpus TIMEOUT 120)
