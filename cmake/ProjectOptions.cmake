# Compiler settings shared by every target of the project.
#
# Floating-point results must not depend on the CPU or the optimiser: contraction
# into fused multiply-adds is off everywhere and -ffast-math is never used.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# The fuzz build instruments everything for libFuzzer and checks it with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link
# libFuzzer's main.
#
# UBSan's function-type check (-fsanitize=function) is left out: clang (up to
# 15) stores a PC-relative offset in each instrumented function's prologue,
# and when a coroutine is split its resume/destroy clones keep that offset
# while landing in another section than the one it was taken against; the
# assembler then stops with "Cannot represent a difference across sections"
# (ScanCache.cpp, CorvaneAuthLoopback.cpp). The check only guards calls
# through mistyped function pointers, which no parser here makes.
if(CORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# One helper per library so that each subsystem is declared the same way:
# every source file in the folder belongs to the library, and the project root
# is the include root ("engine/read/FitsReader.h").
function(corvane_add_library name)
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.h)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
