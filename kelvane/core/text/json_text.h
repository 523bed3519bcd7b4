#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Reading JSON that comes from outside (stored files, tool output, the
// version document) without letting it crash the program.

// Deeper nesting than this is refused before anything recurses over it; no
// file or output of ours comes near it.
inline constexpr int MAX_JSON_DEPTH = 128;

// The JSON value of `text`, or a discarded value when it is no JSON: a syntax
// error, a NUL byte anywhere (the parser would take it for the end of the
// text and ignore what follows), or nesting deeper than MAX_JSON_DEPTH. The
// reason goes to *error when given.
nlohmann::ordered_json parse_json(std::string_view text, std::string* error = nullptr);

// A value's JSON text for an error message, cut to about `limit` bytes.
std::string json_excerpt(const nlohmann::ordered_json& value, std::size_t limit = 80);
