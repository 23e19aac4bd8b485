# Per-target warning list; TUQ_WERROR turns them into errors.
function(tuq_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  # g++ 12 reports std::string's operator+ on a literal as an overlapping memcpy (GCC bug
  # 105329, a false positive inside libstdc++).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # Under the sanitizers g++ 12 reports libstdc++'s std::function inside std::regex as
  # maybe-uninitialized; the plain build keeps the warning.
  if(TUQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  # Without OpenMP the omp pragmas are meant to be ignored.
  if(NOT TUQ_OPENMP)
    target_compile_options(${target} PRIVATE -Wno-unknown-pragmas)
  endif()
  if(TUQ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
