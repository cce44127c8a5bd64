# The relay's UDP socket needs Winsock on Windows.
if(WIN32)
  target_link_libraries(ostrel_core PUBLIC ws2_32)
endif()
