# whisper.cpp's workers are OpenMP's, and after each run an engine ends its own thread's team with a soft pause
# (releaseEngineWorkers in Quillvane/Recognition/EngineThreadCount.cpp) while other engine threads keep theirs. GCC's
# libgomp does just that; what a soft pause does to the teams is the runtime's choice, and LLVM's libomp (clang's)
# keeps every worker. So the build requires a runtime that behaves as libgomp does, proved by running it once for
# each language that builds the engines.
find_package(OpenMP REQUIRED COMPONENTS C CXX)
foreach(lang C CXX)
    set(runtime "${OpenMP_${lang}_FLAGS} ${OpenMP_${lang}_LIBRARIES}")
    if(QUILLVANE_OPENMP_${lang}_RUNTIME STREQUAL runtime)
        continue()
    endif()
    if(lang STREQUAL "C")
        set(probe soft_pause.c)
    else()
        set(probe soft_pause.cpp)
    endif()
    try_run(ends_own_team_only built
        SOURCE_FROM_FILE ${probe} ${CMAKE_CURRENT_LIST_DIR}/OpenMPSoftPause.c
        LINK_LIBRARIES OpenMP::OpenMP_${lang}
        COMPILE_OUTPUT_VARIABLE build_output
        RUN_OUTPUT_VARIABLE run_output)
    if(NOT built)
        set(run_output "the check did not build:\n${build_output}")
    endif()
    if(NOT built OR NOT ends_own_team_only EQUAL 0)
        message(FATAL_ERROR "Quillvane needs GCC's OpenMP runtime, libgomp, for C and C++: after each run an engine "
            "ends its own thread's team of workers with omp_pause_resource_all(omp_pause_soft), which in libgomp "
            "ends that team and no other. The ${lang} compiler's OpenMP (${runtime}) does otherwise: ${run_output}"
            "Configure with GCC (CC=gcc CXX=g++) in a new build folder.")
    endif()
    set(QUILLVANE_OPENMP_${lang}_RUNTIME "${runtime}" CACHE INTERNAL "The OpenMP runtime proved to behave as libgomp")
endforeach()
