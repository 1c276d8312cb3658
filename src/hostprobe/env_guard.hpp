#pragma once
// What "env-get" may show of the environment: names that suggest a secret are left
// out, and secrets inside a shown value are replaced by "***".

#include <optional>
#include <string>
#include <string_view>

namespace corvane::hostprobe::env {

// A name suggesting a secret: one holding (in any letter case, anywhere) PASSWORD,
// SECRET, TOKEN, KEY, CREDENTIAL, API_KEY, PASSWD or WEBHOOK, or one with a part (split
// at "_", "-", "." and at lower-to-upper case changes) that is PAT, CRED, CREDS, PASS,
// PWD, AUTH, AUTHORIZATION, PRIVATE, COOKIE or DSN. The working-folder variables PWD and OLDPWD are
// plain folders.
bool is_sensitive_name(std::string_view name);

// The value with every secret in it replaced by "***", the rest untouched; none when
// there was nothing to replace. Secrets are the password of a "scheme://user:pw@host",
// the value of a password=, pwd=, secret=, token=, key=, sig= (and the like) pair in a
// connection string or query, tokens of the well-known services by their prefix
// (ghp_, github_pat_, glpat-, xoxb-, sk-, AKIA, AIza, ...), and the secret path of a
// webhook address.
std::optional<std::string> mask_secrets(std::string_view value);

// Only the URL passwords of mask_secrets.
std::optional<std::string> mask_url_passwords(std::string_view value);

}  // namespace corvane::hostprobe::env
