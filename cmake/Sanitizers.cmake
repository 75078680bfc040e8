# RIGSHOT_SANITIZE=address builds everything with AddressSanitizer and UBSan,
# RIGSHOT_SANITIZE=thread with ThreadSanitizer. Use a separate build folder for each.
set(RIGSHOT_SANITIZE "" CACHE STRING "address, thread or empty")

if(RIGSHOT_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(RIGSHOT_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT RIGSHOT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "RIGSHOT_SANITIZE must be address, thread or empty")
endif()
