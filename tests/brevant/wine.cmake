# The Windows program under wine (mingw presets). The i686 deliverable is
# checked on its own (this machine runs no 32-bit x86 code); the x86_64
# build of the same sources runs the scenarios under wine64.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(BREVANT_OBJDUMP NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-objdump REQUIRED)

add_test(NAME brevant.deliverable_image
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_image.py
          --objdump ${BREVANT_OBJDUMP} --arch ${CMAKE_SYSTEM_PROCESSOR} $<TARGET_FILE:brevant.exe>)
set_tests_properties(brevant.deliverable_image PROPERTIES LABELS brevant)

if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  return()
endif()

# The test build and the programs the scenarios put around it.
add_executable(brevant_test windows/brevant_test_entry.cpp ${BREVANT_RESOURCES})
target_link_libraries(brevant_test PRIVATE brevant_core platform_windows_recording)
target_link_options(brevant_test PRIVATE -municode)
foreach(program record_stub mutex_holder message_box_answerer)
  add_executable(brevant_${program} windows/${program}.cpp)
  target_compile_definitions(brevant_${program} PRIVATE UNICODE _UNICODE)
  target_link_options(brevant_${program} PRIVATE -municode)
endforeach()
set_target_properties(brevant_record_stub PROPERTIES WIN32_EXECUTABLE ON)

find_program(BREVANT_WINE wine REQUIRED)
# Without its preloader wine64 starts a program at the mercy of where the
# kernel puts the loader's heap: now and then the heap covers the shared user
# data page and that start fails ("failed to map the shared user data"),
# which turns up as a scenario failing at random.
find_program(BREVANT_WINE_PRELOADER wine64-preloader PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)
find_program(BREVANT_WIXL wixl REQUIRED)
set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)
set(driver ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine_test.py
  --wine ${BREVANT_WINE} --wixl ${BREVANT_WIXL} --prefix ${prefix}
  --work ${CMAKE_CURRENT_BINARY_DIR}/wine_work
  --test-exe $<TARGET_FILE:brevant_test> --exe $<TARGET_FILE:brevant.exe>
  --stub $<TARGET_FILE:brevant_record_stub> --mutex-holder $<TARGET_FILE:brevant_mutex_holder>
  --answerer $<TARGET_FILE:brevant_message_box_answerer>)

# One scratch prefix per test run, made once for every wine test.
add_test(NAME brevant.wine.prefix_setup COMMAND ${driver} --setup-prefix)
add_test(NAME brevant.wine.prefix_cleanup COMMAND ${driver} --stop-prefix)
set_tests_properties(brevant.wine.prefix_setup PROPERTIES FIXTURES_SETUP brevant_wine LABELS brevant)
set_tests_properties(brevant.wine.prefix_cleanup PROPERTIES FIXTURES_CLEANUP brevant_wine LABELS brevant)

foreach(group Flow Config CdRom Player Installer UnusedOperations)
  add_test(NAME brevant.wine.${group} COMMAND ${driver} ${group}Test)
  set_tests_properties(brevant.wine.${group} PROPERTIES
    FIXTURES_REQUIRED brevant_wine RESOURCE_LOCK brevant_wineprefix LABELS brevant TIMEOUT 600)
endforeach()
