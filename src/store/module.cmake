# Schema migrations (store/migrations/NNNN-what.sql, see the README there): built
# into the program as a table, and the newest number stamped on the fresh file.
file(GLOB OSTREL_MIGRATIONS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/store/migrations/*.sql)
list(SORT OSTREL_MIGRATIONS)
set(OSTREL_SCHEMA_VERSION 0)
set(_ostrel_migration_table "// Generated from store/migrations/*.sql; do not edit.\n")
foreach(_file ${OSTREL_MIGRATIONS})
  get_filename_component(_name ${_file} NAME_WE)
  math(EXPR _expected "${OSTREL_SCHEMA_VERSION} + 1")
  if(NOT _name MATCHES "^([0-9][0-9][0-9][0-9])-[a-z0-9-]+$")
    message(FATAL_ERROR "schema migration ${_file}: name it NNNN-what.sql (lower case)")
  endif()
  string(REGEX REPLACE "^0+" "" _number "${CMAKE_MATCH_1}")
  if(NOT _number EQUAL _expected)
    message(FATAL_ERROR "schema migration ${_name}: expected number ${_expected} (no gaps)")
  endif()
  file(READ ${_file} _sql)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
  if(_sql MATCHES "\\)ostrelsql\"")
    message(FATAL_ERROR "schema migration ${_name} holds the text )ostrelsql\"")
  endif()
  string(APPEND _ostrel_migration_table
    "{${_number}, \"${_name}\", R\"ostrelsql(${_sql})ostrelsql\"},\n")
  set(OSTREL_SCHEMA_VERSION ${_number})
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/generated/store/SchemaMigrations.inc.tmp "${_ostrel_migration_table}")
configure_file(${PROJECT_BINARY_DIR}/generated/store/SchemaMigrations.inc.tmp
               ${PROJECT_BINARY_DIR}/generated/store/SchemaMigrations.inc COPYONLY)
file(WRITE ${PROJECT_BINARY_DIR}/generated/store/user_version.sql.tmp
     "PRAGMA user_version = ${OSTREL_SCHEMA_VERSION};\n")
configure_file(${PROJECT_BINARY_DIR}/generated/store/user_version.sql.tmp
               ${PROJECT_BINARY_DIR}/generated/store/user_version.sql COPYONLY)

# The installed database: generated from the SQL text at build time, so the
# schema and the parameter definitions stay reviewable as text.
set(OSTREL_STORE_SQL
  ${CMAKE_CURRENT_SOURCE_DIR}/store/schema.sql
  ${CMAKE_CURRENT_SOURCE_DIR}/store/sysinfo_coap.sql
  ${PROJECT_BINARY_DIR}/generated/store/user_version.sql)
set(OSTREL_DATABASE ${PROJECT_BINARY_DIR}/bin/data.db)

add_executable(ostrel-makedb ${CMAKE_CURRENT_SOURCE_DIR}/store/gen/makedb.cpp)
target_link_libraries(ostrel-makedb PRIVATE SQLite::SQLite3)
ostrel_warnings(ostrel-makedb)

add_custom_command(
  OUTPUT ${OSTREL_DATABASE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/bin
  COMMAND ostrel-makedb ${OSTREL_DATABASE} ${OSTREL_STORE_SQL}
  DEPENDS ostrel-makedb ${OSTREL_STORE_SQL}
  COMMENT "Generating bin/data.db"
  VERBATIM)
add_custom_target(ostrel_database ALL DEPENDS ${OSTREL_DATABASE})
# Everything linking the store (tests, tools) finds the file in place.
add_dependencies(ostrel_store ostrel_database)

# Installed only where none exists: cmake/InstallStation.cmake, packaging/postinst.
