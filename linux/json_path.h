// Paths in `keshbat list --json`, byte for byte.
#ifndef KESHBAT_LINUX_JSON_PATH_H
#define KESHBAT_LINUX_JSON_PATH_H

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// A JSON string when `path` is valid UTF-8; otherwise {"bytes": base64 of
// the exact bytes}, since a Linux name need not be text and a replaced
// byte names a path that does not exist.
nlohmann::json JsonPath(const std::string& path);

// Standard base64 (RFC 4648), with padding.
std::string Base64(std::string_view bytes);

#endif
