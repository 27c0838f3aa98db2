# The layer's services: timers, sockets with the network loop and name
# lookup, HTTP transfers, and the start and shutdown of all of them.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  # The host's pkg-config would point at the host's curl headers; the
  # target's multiarch headers are where the cross build must look.
  find_path(CURL_INCLUDE_DIR curl/curl.h
    PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
endif()
find_package(CURL REQUIRED)
add_library(osal_services STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_hash_table.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_timer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_socket.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_http.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_init.cpp)
target_link_libraries(osal_services PUBLIC osal PRIVATE qeld_base CURL::libcurl)
