# Runs the installed-style binary the way a user would and checks the climate category order.
execute_process(COMMAND ${CLI} --demo category climate OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velmo-cli exited with ${rc}")
endif()
string(REGEX MATCHALL "\"id\": \"[a-z0-9]+\"" ids "${out}")
if(NOT ids STREQUAL "\"id\": \"c1\";\"id\": \"c2\";\"id\": \"c3\"")
  message(FATAL_ERROR "unexpected devices: ${ids}")
endif()
