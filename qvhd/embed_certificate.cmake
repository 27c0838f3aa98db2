# Writes OUTPUT: MonitorCertificate() returning the certificate in CERT (PEM or
# DER) as one line of base64 DER, or an empty text when CERT is empty, which
# makes the daemon trust no monitor image.
set(base64 "")
if(CERT)
  execute_process(COMMAND ${OPENSSL} x509 -in ${CERT} -outform DER -out ${OUTPUT}.der
    RESULT_VARIABLE pem_result ERROR_QUIET)
  if(NOT pem_result EQUAL 0)
    execute_process(COMMAND ${OPENSSL} x509 -inform DER -in ${CERT} -outform DER
      -out ${OUTPUT}.der RESULT_VARIABLE der_result)
    if(NOT der_result EQUAL 0)
      message(FATAL_ERROR "${CERT} is not an X.509 certificate")
    endif()
  endif()
  execute_process(COMMAND ${OPENSSL} base64 -A -in ${OUTPUT}.der
    OUTPUT_VARIABLE base64 OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE b64_result)
  if(NOT b64_result EQUAL 0)
    message(FATAL_ERROR "could not encode ${CERT}")
  endif()
endif()
file(WRITE ${OUTPUT}.tmp "// Generated at build time from the monitor certificate setting.
#include \"qvhd/monitor_loader.h\"

namespace qvhd {

const char* MonitorCertificate() { return \"${base64}\"; }

}  // namespace qvhd
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
