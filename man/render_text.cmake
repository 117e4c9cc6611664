# Renders a manual page as plain UTF-8 text with CR LF line ends, for systems without man:
#   cmake -DGROFF=... -DPAGE=page.1 -DTEXT=page.txt -P render_text.cmake
# The text has no terminal escapes and no overstriking, so that any editor shows it as it is.
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-o -P-u ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE problems RESULT_VARIABLE failed)
if(failed OR NOT problems STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (${failed}): ${problems}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
