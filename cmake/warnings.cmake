# Per-target warning list; TUQ_WERROR turns them into errors.
function(tuq_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(TUQ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
