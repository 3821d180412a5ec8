# The checks of the front end's address and pinned certificate, made when the program is
# configured: a build that could never load its front end is refused here, with the reason,
# rather than showing "Loading...." for ever. src/home/CMakeLists.txt calls the function; run as
# a script (`cmake -DTAVIMOR_FRONTEND_HOST=... [-DTAVIMOR_FRONTEND_CERT=...] -P FrontendConfig.cmake`)
# it makes the same checks alone, which is how the tests try them on bad values.

# tavimor_check_frontend(<host[:port]> <certificate file, or empty> <host name variable> <PEM variable>)
# Sets the host name alone (as the certificate is trusted for it; an IPv6 address without its
# brackets) and the certificate's PEM text (empty without one) in the caller's scope.
function(tavimor_check_frontend host certificate host_name_var pem_var)
  # A host name (or an IPv4 address, or an IPv6 address in brackets), optionally :port; nothing else.
  set(host_pattern "^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*)(:[0-9]+)?$")
  if(NOT host MATCHES "${host_pattern}")
    message(FATAL_ERROR
      "TAVIMOR_FRONTEND_HOST='${host}' is not a host: give a host name, optionally "
      "with :port, e.g. doctors.example.org or localhost:8443 (no scheme, no path, no spaces).")
  endif()
  set(name "${CMAKE_MATCH_1}")
  string(LENGTH "${name}" name_length)
  string(SUBSTRING "${host}" ${name_length} -1 port)
  if(NOT port STREQUAL "")
    string(SUBSTRING "${port}" 1 -1 port)
    string(LENGTH "${port}" port_digits)
    if(port_digits GREATER 5 OR port LESS 1 OR port GREATER 65535)
      message(FATAL_ERROR "TAVIMOR_FRONTEND_HOST='${host}': the port must be 1 to 65535.")
    endif()
  endif()
  if(NOT name MATCHES "^\\[")
    # The limits of the domain name system, which no resolver goes past.
    if(name_length GREATER 253)
      message(FATAL_ERROR "TAVIMOR_FRONTEND_HOST: the host name is ${name_length} characters long; "
                          "a host name has at most 253.")
    endif()
    string(REPLACE "." ";" labels "${name}")
    foreach(label IN LISTS labels)
      string(LENGTH "${label}" label_length)
      if(label_length GREATER 63)
        message(FATAL_ERROR "TAVIMOR_FRONTEND_HOST: '${label}' is ${label_length} characters long; "
                            "each dot-separated part of a host name has at most 63.")
      endif()
    endforeach()
  endif()
  # The engine names an IPv6 host without its brackets.
  string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" name "${name}")

  set(pem "")
  if(certificate)
    set(what "TAVIMOR_FRONTEND_CERT='${certificate}'")
    if(NOT EXISTS "${certificate}" OR IS_DIRECTORY "${certificate}")
      message(FATAL_ERROR "${what} is not a file.")
    endif()
    file(READ "${certificate}" pem)
    if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----")
      message(FATAL_ERROR "${what} holds no PEM certificate.")
    endif()
    if(pem MATCHES "\\)pem\"")
      message(FATAL_ERROR "${what} cannot be embedded.")
    endif()
    find_program(OPENSSL_EXECUTABLE openssl)
    if(NOT OPENSSL_EXECUTABLE)
      message(FATAL_ERROR "${what}: openssl is needed to check the certificate (Debian: apt install openssl).")
    endif()
    # The first certificate in the file is the one the program trusts.
    execute_process(COMMAND ${OPENSSL_EXECUTABLE} x509 -in "${certificate}" -noout -startdate -enddate
                    RESULT_VARIABLE result OUTPUT_VARIABLE dates ERROR_VARIABLE error
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
      string(REGEX MATCH "^[^\n]*" error "${error}")
      message(FATAL_ERROR "${what} cannot be read as a PEM certificate (${error}).")
    endif()
    string(REPLACE "\n" ", " dates "${dates}")
    # Trusted as itself (-partial_chain), only its validity dates can fail here.
    execute_process(COMMAND ${OPENSSL_EXECUTABLE} verify -partial_chain -CAfile "${certificate}" "${certificate}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    if(error MATCHES "certificate has expired")
      message(FATAL_ERROR "${what} has expired (${dates}): the front end would be refused. "
                          "Give the certificate that is in use now.")
    elseif(error MATCHES "certificate is not yet valid")
      message(FATAL_ERROR "${what} is not valid yet (${dates}): the front end would be refused until then.")
    elseif(NOT result EQUAL 0)
      string(STRIP "${error}" error)
      message(FATAL_ERROR "${what} cannot be used: ${error}")
    endif()
  endif()
  set(${host_name_var} "${name}" PARENT_SCOPE)
  set(${pem_var} "${pem}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
  tavimor_check_frontend("${TAVIMOR_FRONTEND_HOST}" "${TAVIMOR_FRONTEND_CERT}" host_name pem)
  message("host name: ${host_name}")
endif()
