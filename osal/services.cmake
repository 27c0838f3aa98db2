# The layer's services: timers, sockets with the network loop and name
# lookup, HTTP transfers, and the start and shutdown of all of them.
find_package(CURL REQUIRED)
add_library(osal_services STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_hash_table.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_timer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_socket.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_http.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_init.cpp)
target_link_libraries(osal_services PUBLIC osal PRIVATE qeld_base CURL::libcurl)
