# Libraries from Debian: header-only ones exposed through their own folders (never
# -I/usr/include in the MinGW build), source packages unpacked and built here.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

set(TAV_THIRD_SRC ${PROJECT_SOURCE_DIR}/third_party/src)
set(TAV_THIRD_OUT ${CMAKE_BINARY_DIR}/_third)
set(TAV_STAGE ${TAV_THIRD_OUT}/include)

function(tav_unpack tarball_glob dir_name out_var)
  file(GLOB tarball ${TAV_THIRD_SRC}/${tarball_glob})
  if(NOT tarball)
    message(FATAL_ERROR "Missing ${tarball_glob} in ${TAV_THIRD_SRC}: run scripts/setup-deps.sh")
  endif()
  if(NOT EXISTS ${TAV_THIRD_OUT}/${dir_name})
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${TAV_THIRD_OUT})
  endif()
  set(${out_var} ${TAV_THIRD_OUT}/${dir_name} PARENT_SCOPE)
endfunction()

# nlohmann-json and stb: a staging folder of links to the system headers.
file(MAKE_DIRECTORY ${TAV_STAGE})
if(NOT EXISTS ${TAV_STAGE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${TAV_STAGE}/nlohmann SYMBOLIC)
endif()
foreach(h stb_image.h stb_image_write.h stb_truetype.h stb_image_resize.h stb_rect_pack.h)
  if(NOT EXISTS ${TAV_STAGE}/${h})
    file(CREATE_LINK /usr/include/stb/${h} ${TAV_STAGE}/${h} SYMBOLIC)
  endif()
endforeach()
add_library(tav_json INTERFACE)
target_include_directories(tav_json SYSTEM INTERFACE ${TAV_STAGE})
add_library(tav_stb INTERFACE)
target_include_directories(tav_stb SYSTEM INTERFACE ${TAV_STAGE})

# pugixml 1.13
tav_unpack(pugixml_*.orig.tar.gz pugixml-1.13 PUGI_DIR)
add_library(pugixml STATIC ${PUGI_DIR}/src/pugixml.cpp)
target_include_directories(pugixml SYSTEM PUBLIC ${PUGI_DIR}/src)

# minizip 1.1: the unzip side only, over our zlib.
tav_unpack(minizip_*.orig.tar.* minizip MINIZIP_DIR)
add_library(minizip STATIC ${MINIZIP_DIR}/unzip.c ${MINIZIP_DIR}/ioapi.c)
target_include_directories(minizip SYSTEM PUBLIC ${MINIZIP_DIR})
target_compile_definitions(minizip PRIVATE NOCRYPT NOUNCRYPT)
if(NOT WIN32)
  target_compile_definitions(minizip PRIVATE USE_FILE32API)
endif()
target_compile_options(minizip PRIVATE -w)
target_link_libraries(minizip PUBLIC ZLIB::ZLIB)

# Dear ImGui 1.86: the core everywhere (platform-free UI code and its headless tests build
# natively too), the Win32 and OpenGL3 backends for Windows only.
tav_unpack(imgui_*.orig.tar.* imgui-1.86 IMGUI_DIR)
add_library(imgui_core STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/imgui_tables.cpp)
target_include_directories(imgui_core SYSTEM PUBLIC ${IMGUI_DIR})
target_compile_definitions(imgui_core PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_compile_options(imgui_core PRIVATE -w)
if(WIN32)
  target_compile_definitions(imgui_core PUBLIC UNICODE _UNICODE)
  target_link_libraries(imgui_core PUBLIC imm32)
  add_library(imgui STATIC
    ${IMGUI_DIR}/backends/imgui_impl_win32.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
  target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR}/backends)
  target_compile_options(imgui PRIVATE -w)
  # The program has no gamepad navigation; without this the backend loads XInput (and,
  # under Wine, the HID stack behind it) while the first window is being made.
  target_compile_definitions(imgui PRIVATE IMGUI_IMPL_WIN32_DISABLE_GAMEPAD)
  target_link_libraries(imgui PUBLIC imgui_core opengl32 gdi32 dwmapi imm32)
endif()
