# Turns the text of "wynpost --help" into the manual page, so the two never differ:
#   cmake -DHELP=help.txt -DMAN=wynpost.1 -DVERSION=1.0.0 -P HelpToMan.cmake
# The usage line (with the indented lines that carry it on) becomes the synopsis and the rest the
# description: blank lines part paragraphs, indented lines (option lists, examples) keep their layout.
file(READ "${HELP}" text)
# Lists split at ";": keep the text's own semicolons out of the way while lines are walked.
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(synopsis "")
set(in_synopsis FALSE)
set(body "")
set(nofill FALSE)
foreach(line IN LISTS lines)
  string(REPLACE "\\" "\\e" line "${line}")
  string(REPLACE "-" "\\-" line "${line}")
  if(line MATCHES "^\\.|^'")
    set(line "\\&${line}")
  endif()
  if(synopsis STREQUAL "" AND line MATCHES "^Usage: wynpost (.*)$")
    set(synopsis "${CMAKE_MATCH_1}")
    set(in_synopsis TRUE)
    continue()
  endif()
  # Indented lines right after the usage line carry it on.
  if(in_synopsis AND line MATCHES "^ +(.*)$")
    string(APPEND synopsis "\n${CMAKE_MATCH_1}")
    continue()
  endif()
  set(in_synopsis FALSE)
  if(line STREQUAL "")
    if(nofill)
      string(APPEND body ".fi\n")
      set(nofill FALSE)
    endif()
    string(APPEND body ".PP\n")
  elseif(line MATCHES "^ ")
    if(NOT nofill)
      string(APPEND body ".nf\n")
      set(nofill TRUE)
    endif()
    string(APPEND body "${line}\n")
  else()
    if(nofill)
      string(APPEND body ".fi\n")
      set(nofill FALSE)
    endif()
    string(APPEND body "${line}\n")
  endif()
endforeach()
if(nofill)
  string(APPEND body ".fi\n")
endif()
if(synopsis STREQUAL "")
  message(FATAL_ERROR "${HELP} has no usage line")
endif()
string(REGEX REPLACE "^(\\.PP\n)+" "" body "${body}")
string(REGEX REPLACE "(\\.PP\n)+$" "" body "${body}")

file(WRITE "${MAN}" ".TH WYNPOST 1 \"\" \"wynpost ${VERSION}\" \"User Commands\"
.SH NAME
wynpost \\- post the saved request slots of Wyn HTML XML Post from the command line
.SH SYNOPSIS
.B wynpost
${synopsis}
.SH DESCRIPTION
${body}.SH SEE ALSO
.BR WynHTTPXMLPost ,
the window that edits the same slot files.
")
