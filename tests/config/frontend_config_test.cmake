# The configure-time checks of the front end's host and certificate (cmake/FrontendConfig.cmake),
# run alone on each value of a table: bad values must stop the configuration with their reason,
# good ones must pass. Run as `cmake -DCHECKS=<FrontendConfig.cmake> -DCERTIFICATES=<folder>
# -DWORK=<scratch folder> -P frontend_config_test.cmake`; CERTIFICATES holds the test certificates
# that the build makes (devserver/).

cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/garbage.pem" "-----BEGIN CERTIFICATE-----\nthis is no certificate\n-----END CERTIFICATE-----\n")
file(WRITE "${WORK}/no-pem.txt" "just text\n")
foreach(needed localhost.crt ca.crt expired.crt future.crt)
  if(NOT EXISTS "${CERTIFICATES}/${needed}")
    message(FATAL_ERROR "${CERTIFICATES}/${needed} is missing: build the tests first")
  endif()
endforeach()

string(REPEAT "a" 63 label63)
string(REPEAT "a" 64 label64)
string(REPEAT "b" 61 label61)
string(REPEAT "c" 48 label48)
string(REPEAT "d" 62 label62)
set(host253 "${label63}.${label63}.${label63}.${label61}")
set(host254 "${label63}.${label63}.${label63}.${label62}")
set(host304 "${label63}.${label63}.${label63}.${label63}.${label48}")

# host | certificate | what the error says ("" for a value that must pass)
set(cases
  "localhost:99999||the port must be 1 to 65535"
  "localhost:0||the port must be 1 to 65535"
  "localhost:65536||the port must be 1 to 65535"
  "localhost:123456789012345678901||the port must be 1 to 65535"
  "[::1]:0||the port must be 1 to 65535"
  "${host304}||a host name has at most 253"
  "${host254}||a host name has at most 253"
  "doctors.${label64}.org||each dot-separated part of a host name has at most 63"
  "https://localhost/||is not a host"
  "localhost/patients||is not a host"
  "local host||is not a host"
  "localhost:||is not a host"
  "localhost|${WORK}/garbage.pem|cannot be read as a PEM certificate"
  "localhost|${WORK}/no-pem.txt|holds no PEM certificate"
  "localhost|${WORK}/missing.pem|is not a file"
  "localhost|${CERTIFICATES}/expired.crt|has expired"
  "localhost|${CERTIFICATES}/future.crt|is not valid yet"
  "localhost:8443||"
  "localhost:1||"
  "localhost:65535||"
  "${host253}||"
  "doctors.${label63}.org:443||"
  "[::1]:8443||"
  "192.168.10.4||"
  "localhost:8443|${CERTIFICATES}/localhost.crt|"
  "doctors.example.org|${CERTIFICATES}/ca.crt|")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  list(GET fields 0 host)
  set(certificate "")
  set(expected "")
  if(count GREATER 1)
    list(GET fields 1 certificate)
  endif()
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} "-DTAVIMOR_FRONTEND_HOST=${host}" "-DTAVIMOR_FRONTEND_CERT=${certificate}"
                          -P "${CHECKS}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps long messages; compare with the line breaks and indents taken out.
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  string(REGEX REPLACE "[ \n]+" " " expected "${expected}")
  string(SUBSTRING "${host}" 0 40 shown)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "\n  refused, but good: '${shown}' '${certificate}': ${flat}")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "\n  accepted, but bad: '${shown}' '${certificate}' (expected \"${expected}\")")
  elseif(NOT flat MATCHES "${expected}")
    string(APPEND failures "\n  refused without the reason \"${expected}\": '${shown}' '${certificate}': ${flat}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "configure checks:${failures}")
endif()
list(LENGTH cases count)
message("${count} cases checked")
