#pragma once
// What "env-get" may show of the environment: names that suggest a secret are left
// out, and the password of a URL inside a shown value is replaced.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::hostprobe::env {

// A name holding (in any letter case, anywhere) one of the words that suggest a
// secret: PASSWORD, SECRET, TOKEN, KEY, CREDENTIAL, API_KEY, and also PASS, PWD,
// AUTH, PRIVATE, COOKIE, SESSION and DSN.
bool is_sensitive_name(std::string_view name);

// The value with the password of every "scheme://user:password@host" replaced by
// "***", the rest untouched; none when there was nothing to replace.
std::optional<std::string> mask_url_passwords(std::string_view value);

}  // namespace corvane::hostprobe::env
