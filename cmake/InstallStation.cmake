# Run by `cmake --install` (component "station"): the station's own files are
# installed only where none exists, so installing over a working station keeps
# its history and settings. An existing conf/config.ini gets the keys that this
# release adds, with their shipped values; every other line is kept.
# Set by the install rule: OSTREL_SHIPPED_CONFIG, OSTREL_SHIPPED_DATABASE.
set(_base "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

if(EXISTS "${_base}/bin/data.db")
  message(STATUS "Kept: ${_base}/bin/data.db (the program brings its schema up to date at start)")
else()
  file(INSTALL "${OSTREL_SHIPPED_DATABASE}" DESTINATION "${_base}/bin")
endif()

if(EXISTS "${_base}/conf/config.ini")
  execute_process(
    COMMAND "${_base}/ostrel-cloud" --upgrade-config "${OSTREL_SHIPPED_CONFIG}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Cannot update ${_base}/conf/config.ini: ${_err}")
  endif()
  string(STRIP "${_out}" _out)
  message(STATUS "Kept: ${_base}/conf/config.ini (${_out})")
else()
  file(INSTALL "${OSTREL_SHIPPED_CONFIG}" DESTINATION "${_base}/conf")
endif()
