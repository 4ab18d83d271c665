# plugMain fuzzing. fx_fuzz_tests (the folder's test program) runs a short seeded run; the
# decoder also builds into a seeded random driver and, with clang, a libFuzzer target. All of
# them call plugMain in-process, with the CellMarker plugin linked in.
set(FX_FUZZ_PLUGIN ${CMAKE_SOURCE_DIR}/host/FFGLEntry.cpp ${CMAKE_SOURCE_DIR}/effects/CellMarkerPlugin.cpp)
# The plugin's version reaches its information through these, as for the plugin itself.
set(FX_FUZZ_VERSION FX_PLUGIN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} FX_PLUGIN_VERSION_MINOR=${PROJECT_VERSION_MINOR})
target_sources(fx_fuzz_tests PRIVATE ${FX_FUZZ_PLUGIN})
target_compile_definitions(fx_fuzz_tests PRIVATE ${FX_FUZZ_VERSION})

add_executable(fx_plugmain_fuzz_random fuzz/drivers/RandomMain.cpp fuzz/PlugMainFuzz.cpp ${FX_FUZZ_PLUGIN})
target_link_libraries(fx_plugmain_fuzz_random PRIVATE fxtestsupport)
target_compile_definitions(fx_plugmain_fuzz_random PRIVATE ${FX_FUZZ_VERSION})

# FX_LIBFUZZER: the libFuzzer target. Configure the whole build with
# -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,... so that the plugin code is instrumented too.
option(FX_LIBFUZZER "Build the libFuzzer target (clang)" OFF)
if(FX_LIBFUZZER)
  add_executable(fx_plugmain_fuzzer fuzz/drivers/LibFuzzerMain.cpp fuzz/PlugMainFuzz.cpp ${FX_FUZZ_PLUGIN})
  target_link_libraries(fx_plugmain_fuzzer PRIVATE fxtestsupport)
  target_compile_definitions(fx_plugmain_fuzzer PRIVATE ${FX_FUZZ_VERSION})
  target_link_options(fx_plugmain_fuzzer PRIVATE -fsanitize=fuzzer)
endif()
