# Files, package slices, directory listings and path helpers.
add_library(osal_files STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_file.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_path.cpp)
target_link_libraries(osal_files PUBLIC osal libutils libcollection libcommon_base)
