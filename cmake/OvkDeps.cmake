# Imported targets for the Debian packages the system is built on.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(NSPR REQUIRED IMPORTED_TARGET nspr)
pkg_check_modules(NSS REQUIRED IMPORTED_TARGET nss)

find_path(BDB_INCLUDE_DIR db.h)
find_library(BDB_LIBRARY NAMES db-5.3)
if(NOT BDB_INCLUDE_DIR OR NOT BDB_LIBRARY)
  message(FATAL_ERROR "Berkeley DB 5.3 (libdb5.3-dev) not found")
endif()
add_library(ovk::bdb INTERFACE IMPORTED)
target_include_directories(ovk::bdb INTERFACE ${BDB_INCLUDE_DIR})
target_link_libraries(ovk::bdb INTERFACE ${BDB_LIBRARY})

pkg_check_modules(LDAP IMPORTED_TARGET ldap lber)
pkg_check_modules(ICU IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LIBICAL IMPORTED_TARGET libical)
pkg_check_modules(LIBXSLT IMPORTED_TARGET libxslt libxml-2.0)
pkg_check_modules(EXPAT IMPORTED_TARGET expat)

if(OVK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
