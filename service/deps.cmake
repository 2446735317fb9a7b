# Libraries of the service beyond the top level's list.

# shairplay, the AirPlay (RAOP) server. Built from Debian's own source
# package with our fixes applied (service/airplay/shairplay-fixes.patch):
# the packaged library's UDP thread never reads the timing socket, so the
# first timing packet of a sender makes it spin and no audio ever arrives.
# scripts/setup.sh fetches the source to /usr/local/src/sonvera.
file(GLOB _shairplay_candidates LIST_DIRECTORIES true
  /usr/local/src/sonvera/shairplay-*)
list(FILTER _shairplay_candidates EXCLUDE REGEX "\\.(dsc|xz|gz)$")
list(SORT _shairplay_candidates)
set(_shairplay_default "")
if(_shairplay_candidates)
  list(GET _shairplay_candidates -1 _shairplay_default)
endif()
set(SHAIRPLAY_SOURCE_DIR "${_shairplay_default}" CACHE PATH
  "Debian's shairplay source tree (apt-get source shairplay)")
set(_shairplay_patch ${CMAKE_CURRENT_LIST_DIR}/airplay/shairplay-fixes.patch)

if(SHAIRPLAY_SOURCE_DIR AND EXISTS ${SHAIRPLAY_SOURCE_DIR}/src/lib/raop.c)
  # Copy and patch at configure time; redone when the patch changes.
  set(_sp_dir ${CMAKE_BINARY_DIR}/shairplay)
  file(SHA256 ${_shairplay_patch} _sp_hash)
  set(_sp_stamp ${_sp_dir}/patched-${_sp_hash})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_shairplay_patch})
  if(NOT EXISTS ${_sp_stamp})
    file(REMOVE_RECURSE ${_sp_dir})
    file(MAKE_DIRECTORY ${_sp_dir})
    file(COPY ${SHAIRPLAY_SOURCE_DIR}/src/lib ${SHAIRPLAY_SOURCE_DIR}/include
      DESTINATION ${_sp_dir})
    execute_process(COMMAND patch -p1 --forward --batch -i ${_shairplay_patch}
      WORKING_DIRECTORY ${_sp_dir} RESULT_VARIABLE _sp_rc OUTPUT_VARIABLE _sp_out
      ERROR_VARIABLE _sp_out)
    if(NOT _sp_rc EQUAL 0)
      message(FATAL_ERROR "shairplay: the patch does not apply:\n${_sp_out}")
    endif()
    file(WRITE ${_sp_stamp} "")
  endif()
  set(_sp_lib ${_sp_dir}/lib)
  set(_sp_sources
    base64.c digest.c dnssd.c http_parser.c http_request.c http_response.c
    httpd.c logger.c netutils.c raop.c raop_buffer.c raop_rtp.c rsakey.c
    rsapem.c sdp.c aes_ctr.c pairing.c utils.c fairplay_dummy.c plist.c
    crypto/bigint.c crypto/aes.c crypto/hmac.c crypto/md5.c crypto/rc4.c
    crypto/sha1.c alac/alac.c curve25519/curve25519-donna.c
    ed25519/add_scalar.c ed25519/fe.c ed25519/ge.c ed25519/keypair.c
    ed25519/sc.c ed25519/seed.c ed25519/sha512.c ed25519/sign.c
    ed25519/verify.c)
  list(TRANSFORM _sp_sources PREPEND ${_sp_lib}/)
  add_library(sonvera_shairplay STATIC ${_sp_sources})
  target_include_directories(sonvera_shairplay
    PUBLIC ${_sp_dir}/include
    PRIVATE ${_sp_dir}/include/shairplay ${_sp_lib})
  # HAVE_LIBDL: the DNS-SD part loads libdns_sd.so at run time.
  target_compile_definitions(sonvera_shairplay PRIVATE HAVE_LIBDL=1)
  target_compile_options(sonvera_shairplay PRIVATE -w)
  if(SANITIZE STREQUAL "address")
    # Its curve code shifts negative numbers on purpose; the address checks stay.
    target_compile_options(sonvera_shairplay PRIVATE -fno-sanitize=undefined)
  endif()
  target_link_libraries(sonvera_shairplay PUBLIC ${CMAKE_DL_LIBS} m Threads::Threads)
  target_link_libraries(sonvera_core PUBLIC sonvera_shairplay)
  message(STATUS "shairplay: built from ${SHAIRPLAY_SOURCE_DIR} with our fixes")
else()
  find_library(SHAIRPLAY_LIBRARY shairplay)
  find_path(SHAIRPLAY_INCLUDE_DIR shairplay/raop.h)
  if(NOT SHAIRPLAY_LIBRARY OR NOT SHAIRPLAY_INCLUDE_DIR)
    message(FATAL_ERROR "shairplay: neither its source nor libshairplay-dev found; run scripts/setup.sh")
  endif()
  message(WARNING "shairplay: source not found (run scripts/setup.sh); using the packaged "
    "library, whose UDP thread stalls on a sender's first timing packet")
  target_include_directories(sonvera_core PUBLIC ${SHAIRPLAY_INCLUDE_DIR})
  target_link_libraries(sonvera_core PUBLIC ${SHAIRPLAY_LIBRARY})
  target_compile_definitions(sonvera_core PUBLIC SONVERA_SHAIRPLAY_PACKAGED=1)
endif()
