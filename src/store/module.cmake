# The installed database: generated from the SQL text at build time, so the
# schema and the parameter definitions stay reviewable as text.
set(OSTREL_STORE_SQL
  ${CMAKE_CURRENT_SOURCE_DIR}/store/schema.sql
  ${CMAKE_CURRENT_SOURCE_DIR}/store/sysinfo_coap.sql)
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

install(FILES ${OSTREL_DATABASE} DESTINATION bin)
