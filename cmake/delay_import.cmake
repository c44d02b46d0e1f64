# Import libraries whose DLL is loaded at the first call into it rather than before the
# program's entry. Under Wine each DLL loaded at start costs the start its own setup
# (bcrypt's brings up GnuTLS, winmm's the audio codec manager) before the first window
# can even be begun; the ones the window does not need wait until they are used.
#
#   tav_delay_import_library(OUT_VAR name dll)   e.g. (lib bcrypt bcrypt.dll)
# sets OUT_VAR to a static library to link in place of the system import library.
function(tav_delay_import_library out_var name dll)
  set(dir ${CMAKE_BINARY_DIR}/delay_import)
  set(lib ${dir}/lib${name}_delay.a)
  find_library(TAV_IMPORT_${name} NAMES lib${name}.a ${name} REQUIRED NO_CACHE)
  if(NOT EXISTS ${lib} OR ${TAV_IMPORT_${name}} IS_NEWER_THAN ${lib})
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${CMAKE_NM} ${TAV_IMPORT_${name}} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    # Every function the system import library names.
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
    set(def "LIBRARY ${dll}\nEXPORTS\n")
    foreach(entry IN LISTS imports)
      string(REPLACE " I __imp_" "" entry "${entry}")
      string(APPEND def "  ${entry}\n")
    endforeach()
    file(WRITE ${dir}/${name}.def "${def}")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${dir}/${name}.def --dllname ${dll}
                            --output-delaylib ${lib}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${out_var} ${lib} PARENT_SCOPE)
endfunction()
