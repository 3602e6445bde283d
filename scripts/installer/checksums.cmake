# Writes DIR/SHA256SUMS for FILES (names inside DIR), in the format that
# `sha256sum -c SHA256SUMS` checks.
set(sums "")
foreach(file IN LISTS FILES)
    file(SHA256 "${DIR}/${file}" hash)
    string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${DIR}/SHA256SUMS" "${sums}")
