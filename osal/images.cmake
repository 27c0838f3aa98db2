# Images: PNG and JPEG reading and PNG writing on libpng and libjpeg, in a
# library of their own so that only what uses images links the codecs.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_library(osal_images STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_image.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_image_png.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/osal_image_jpeg.cpp)
target_link_libraries(osal_images PUBLIC osal_files PRIVATE PNG::PNG JPEG::JPEG)
target_include_directories(osal_images PRIVATE ${PNG_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS})
# One by one: compiled together, GCC sees the decoders' locals across their
# setjmp points as liable to be clobbered (they are set before the jump point
# and never changed after it, so they are not).
set_target_properties(osal_images PROPERTIES UNITY_BUILD OFF)
