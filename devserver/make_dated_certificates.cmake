# Certificates for the tests of a pinned front-end certificate, made at build time so that no key
# is ever committed. Run as `cmake -DOPENSSL=<openssl> -DDIR=<folder> -P make_dated_certificates.cmake`.
#   ca.crt, ca.key            a private certificate authority
#   ca-leaf.crt, ca-leaf.key  a certificate for localhost and 127.0.0.1 signed by that authority
#   expired.crt, expired.key  a self-signed certificate for localhost valid in 2020 only
#   future.crt                the same, valid from 2040 on
# `openssl ca` is used for the last two: OpenSSL 3.0's req and x509 cannot set a start date.

file(MAKE_DIRECTORY "${DIR}/dated")
set(names "subjectAltName=DNS:localhost,IP:127.0.0.1")
function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${error}")
  endif()
endfunction()

run(req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout ca.key -out ca.crt
    -subj "/CN=Tavimor test authority"
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign)
run(req -new -newkey rsa:2048 -nodes -keyout ca-leaf.key -out ca-leaf.csr -subj /CN=localhost -addext ${names})
run(x509 -req -in ca-leaf.csr -CA ca.crt -CAkey ca.key -set_serial 2 -days 3650 -sha256 -copy_extensions copy
    -out ca-leaf.crt)

file(WRITE "${DIR}/dated/openssl.cnf" "[ca]\ndefault_ca = dated\n[dated]\ndatabase = dated/index.txt\n"
     "new_certs_dir = dated\nserial = dated/serial\ndefault_md = sha256\npolicy = anything\n"
     "copy_extensions = copy\nunique_subject = no\n[anything]\ncommonName = supplied\n")
file(WRITE "${DIR}/dated/index.txt" "")
file(WRITE "${DIR}/dated/serial" "10\n")
run(req -new -newkey rsa:2048 -nodes -keyout expired.key -out dated/expired.csr -subj /CN=localhost
    -addext ${names} -addext basicConstraints=critical,CA:FALSE)
foreach(window "expired;20200101000000Z;20210101000000Z" "future;20400101000000Z;20410101000000Z")
  list(GET window 0 name)
  list(GET window 1 start)
  list(GET window 2 end)
  run(ca -batch -config dated/openssl.cnf -selfsign -keyfile expired.key -in dated/expired.csr -notext
      -startdate ${start} -enddate ${end} -out ${name}.crt)
endforeach()
