// The two reply writers every handler ends with.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/error.h"

// JSON text with <, >, &, U+2028 and U+2029 escaped, as the page expects.
std::string jsonText(const nlohmann::ordered_json& v);

// 200 with the value as JSON and a line end.
void jsonOut(httplib::Response& w, const nlohmann::ordered_json& v);

// 400 with {"error": message}; a body over its size limit, at any depth of
// wrapping, is worded with the limit.
void jsonErr(httplib::Response& w, const error& e);
