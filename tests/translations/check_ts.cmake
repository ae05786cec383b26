# Runs lupdate over the text catalogues into a copy of the English .ts in the build folder and fails on
# any entry that is unfinished (a new text without its English), obsolete or vanished (English kept for
# a text the catalogues no longer have). Arguments: -DLUPDATE= -DTS= -DCOPY= -DSOURCES= -DOPTIONS=
file(COPY_FILE ${TS} ${COPY})
execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${SOURCES} -ts ${COPY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc}): ${out}${err}")
endif()
file(READ ${COPY} ts)
# One list item per message: semicolons in texts are kept out of the way first.
string(REPLACE ";" "<semicolon>" ts "${ts}")
string(REPLACE "</message>" ";" messages "${ts}")
set(problems "")
foreach(m IN LISTS messages)
  if(m MATCHES "<translation type=\"(unfinished|obsolete|vanished)\"")
    set(kind ${CMAKE_MATCH_1})
    string(REGEX MATCH "<source>[^<]*</source>" source "${m}")
    string(REPLACE "<semicolon>" ";" source "${source}")
    string(APPEND problems "\n  ${kind}: ${source}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "translations/rv4836_en.ts is not up to the catalogues "
    "(cmake --build <build> --target update_translations, then translate):${problems}")
endif()
message(STATUS "every catalogue text has its English")
