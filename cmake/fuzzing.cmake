# libFuzzer targets and the libraries they drive. Undefined behaviour ends the run like a crash,
# rather than being printed and passed over.
set(FOCALE_FUZZ_SANITIZERS address,undefined)

# A library that a fuzz target drives carries its coverage and sanitizer instrumentation.
function(focale_fuzz_instrument target)
  if(FOCALE_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,${FOCALE_FUZZ_SANITIZERS}
                                             -fno-sanitize-recover=all)
  endif()
endfunction()

# A program linked with instrumented libraries takes their runtime.
function(focale_fuzz_link target)
  if(FOCALE_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer-no-link,${FOCALE_FUZZ_SANITIZERS})
  endif()
endfunction()

# focale_add_fuzzer(NAME library...): NAME.cpp beside the caller, linked with the libraries.
function(focale_add_fuzzer name)
  add_executable(${name} ${name}.cpp)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,${FOCALE_FUZZ_SANITIZERS}
                                         -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,${FOCALE_FUZZ_SANITIZERS})
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
