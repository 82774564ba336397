# The base64 references come from OpenSSL.
target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
