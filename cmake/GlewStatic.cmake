# GLEW compiled into the binaries from its source (src/glew.c and include/GL), for platforms
# where no GLEW library is installed, such as the MinGW cross build. Defines GLEW::GLEW like
# FindGLEW does, so the rest of the build does not care where GLEW came from.
if(NOT EXISTS ${FX_GLEW_SOURCE_DIR}/src/glew.c OR NOT EXISTS ${FX_GLEW_SOURCE_DIR}/include/GL/glew.h)
  message(FATAL_ERROR "FX_GLEW_SOURCE_DIR=${FX_GLEW_SOURCE_DIR} holds no GLEW source (src/glew.c, include/GL/glew.h)")
endif()
add_library(glew_static STATIC ${FX_GLEW_SOURCE_DIR}/src/glew.c)
# GLEW_STATIC: no __declspec(dllimport) on GLEW's symbols.
target_compile_definitions(glew_static PUBLIC GLEW_STATIC)
target_include_directories(glew_static SYSTEM PUBLIC ${FX_GLEW_SOURCE_DIR}/include)
target_link_libraries(glew_static PUBLIC OpenGL::GL)
# Third-party code: its warnings are not ours to fix.
target_compile_options(glew_static PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>)
add_library(GLEW::GLEW ALIAS glew_static)
