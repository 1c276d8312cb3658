#pragma once
// What the chat adapters share below their bindings (src/chat/), under the names this
// adapter's core uses.

#include "chat/dedup.hpp"
#include "chat/json_rules.hpp"
#include "chat/log.hpp"

namespace corvane::hornpost {

using chat::dedup_key;
using chat::empty_object;
using chat::empty_text;
using chat::equals_zero;
using chat::EventDedup;
using chat::Json;
using chat::kEmptyArray;
using chat::kEmptyObject;
using chat::kEmptyText;
using chat::kNull;
using chat::Level;
using chat::Log;
using chat::member;
using chat::parse_json;
using chat::reply_text;
using chat::ShapeError;
using chat::text_of;
using chat::truthy;

}  // namespace corvane::hornpost
