# LAUNCHER_RELEASE_KEYS as the generated CONFIG table spells it. Each key is checked here, so that a
# key pasted wrong stops the configuration instead of producing a launcher that refuses every list.
#
# launcher_release_keys_code(<keys> <out_var>): <keys> is the option's text (comma-separated,
# spaces around a key allowed); <out_var> receives the C++ list items, empty for no key.
function(launcher_release_keys_code keys out_var)
    set(code "")
    if(NOT keys STREQUAL "")
        string(REPLACE "," ";" key_list "${keys}")
        foreach(key IN LISTS key_list)
            string(STRIP "${key}" key)
            string(LENGTH "${key}" key_length)
            # Base64 of 32 bytes: 43 characters, the last of them with its two low bits clear, and "=".
            if(NOT key_length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
                message(FATAL_ERROR "LAUNCHER_RELEASE_KEYS: '${key}' is not an Ed25519 public key as mkpatch keygen "
                                    "prints it (base64 of 32 bytes, 44 characters ending in '='); separate keys with "
                                    "commas")
            endif()
            string(APPEND code "QStringLiteral(\"${key}\"), ")
        endforeach()
    endif()
    set(${out_var} "${code}" PARENT_SCOPE)
endfunction()
