# A release build trusts exactly one signer: it cannot be made without the
# key, and a key that is not 44 characters of Base64 (32 bytes) would leave
# the app without updates. Included by CMakeLists.txt and run on its own by
# the tests (cmake -DZQ_RELEASE=1 -DZQ_UPDATE_PUBLIC_KEY=... -P).
if(ZQ_RELEASE STREQUAL "1")
  if(NOT ZQ_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=$"
     OR NOT ZQ_UPDATE_PUBLIC_KEY MATCHES "^............................................$")
    message(FATAL_ERROR
      "ZQ_RELEASE=1 needs ZQ_UPDATE_PUBLIC_KEY: the 44-character Base64 Ed25519 public key "
      "printed by `zelvaquip-release keygen` (got \"${ZQ_UPDATE_PUBLIC_KEY}\")")
  endif()
endif()
