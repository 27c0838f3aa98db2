# The Windows program (mingw presets): the product code as one library, the
enable_language(RC)
# deliverable over the real platform seams.
set(BREVANT_WMP_DOWNLOAD_PAGE "https://www.qjz.example/support/wmp11"
  CACHE STRING "The page that offers the media player when the PC's is missing or too old")

add_library(brevant_core STATIC
  app.h autorun.cpp cdrom.cpp driver_update.cpp log.cpp media_player.cpp process.cpp sync_manager.cpp text.cpp
  unused_operations.cpp)
target_compile_definitions(brevant_core PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0601
  PRIVATE "BREVANT_WMP_DOWNLOAD_PAGE=L\"${BREVANT_WMP_DOWNLOAD_PAGE}\"")
target_link_libraries(brevant_core PUBLIC brevant_portable advapi32 shell32 wininet ole32 user32)

# The string table and manifest, shared by the deliverable and its test build.
set(BREVANT_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/brevant.rc CACHE INTERNAL "")
set_property(SOURCE ${BREVANT_RESOURCES} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/brevant.manifest)

add_executable(brevant.exe WIN32 main.cpp ${BREVANT_RESOURCES})
set_target_properties(brevant.exe PROPERTIES OUTPUT_NAME brevant)
target_link_libraries(brevant.exe PRIVATE brevant_core platform_windows)
target_link_options(brevant.exe PRIVATE -municode)
