# whisper.cpp 1.9.1 comes from its pinned, digest-checked source, unpacked by scripts/setup-deps.sh into a cache
# outside the checkout. It is built statically with the project.
set(QUILLVANE_WHISPER_SHA256 "92041caf2b26c74b7f489fedf37bd093f216eebd61df512045ec2d19d0531d37")
if(DEFINED ENV{QUILLVANE_CACHE})
    set(_qv_cache "$ENV{QUILLVANE_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_qv_cache "$ENV{XDG_CACHE_HOME}/quillvane")
else()
    set(_qv_cache "$ENV{HOME}/.cache/quillvane")
endif()
set(WHISPER_SOURCE_DIR "${_qv_cache}/whisper.cpp-${QUILLVANE_WHISPER_SHA256}" CACHE PATH "whisper.cpp source folder")
if(NOT EXISTS "${WHISPER_SOURCE_DIR}/.complete")
    message(FATAL_ERROR "whisper.cpp source not found at ${WHISPER_SOURCE_DIR}: run scripts/setup-deps.sh first")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
# ggml's own threads are started for each graph and joined after it; the Parakeet decoder runs hundreds of small
# graphs per dictation, so that start-up cost outweighed the work on short recordings. OpenMP keeps one team of
# workers per calling thread (GCC's libgomp, which OpenMPRuntime.cmake requires).
set(GGML_OPENMP ON CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES ON CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
# Qt's code generators have nothing to do in whisper.cpp.
set(CMAKE_AUTOMOC OFF)
set(CMAKE_AUTORCC OFF)
add_subdirectory("${WHISPER_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

# The reference command-line tools that tests and benchmarks compare our wrappers with.
add_custom_target(whisper_tools ALL DEPENDS whisper-cli parakeet-cli parakeet-quantize whisper-vad-speech-segments)
set(QUILLVANE_WHISPER_CLI "$<TARGET_FILE:whisper-cli>")
