// "admin-api": one request to the platform's administration API per call, behind the
// path checks, the agent limit and the token rule.

#include <chrono>
#include <optional>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "common/percent.hpp"
#include "helmcall/python/binding.hpp"
#include "helmcall/guard.hpp"
#include "helmcall/texts.hpp"
#include "net/http_client.hpp"
#include "net/python/exchange.hpp"
#include "net/python/handles.hpp"
#include "net/url.hpp"

namespace corvane::helmcall::binding {
namespace {

using bridge::join;
using bridge::text;
using bridge::truthy;
using bridge::utf8_exact;
using bridge::utf8_of;

// Hosts besides the loopback ones that may receive the token, comma-separated.
constexpr const char* kTokenHostsSetting = "CORVANE_API_TOKEN_HOSTS";
constexpr std::chrono::seconds kPrecheckTimeout{10};

// One client session of its own per exchange, on an I/O thread of its own; closed and
// let go on every way out of the call, a cancellation included.
class Session {
 public:
  Session() : io_(net::IoThread::start("helmcall")), client_(net::HttpClient::create(io_)) {}
  ~Session() {
    client_->close();
    net_py::let_go(client_);
    net_py::let_go(io_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  net::HttpClient& client() { return *client_; }

 private:
  net::IoThreadPtr io_;
  std::shared_ptr<net::HttpClient> client_;
};

// A keyword's value; text that holds JSON is used decoded.
py::object json_or_text(py::handle value) {
  if (!py::isinstance<py::str>(value)) return py::reinterpret_borrow<py::object>(value);
  return bridge::guard([&] { return bridge::py_cache().json_loads(value); },
                       [&](const bridge::ErrorInfo&) { return py::reinterpret_borrow<py::object>(value); });
}

// key=value pairs in the form encoding; a list gives one pair per element.
std::string query_string(py::handle query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto item : py::reinterpret_borrow<py::dict>(query)) {
    const std::string key = utf8_exact(bridge::str_of(item.first));
    if (py::isinstance<py::list>(item.second)) {
      for (py::handle element : item.second) pairs.emplace_back(key, utf8_exact(bridge::str_of(element)));
    } else {
      pairs.emplace_back(key, utf8_exact(bridge::str_of(item.second)));
    }
  }
  return form_encode(pairs);
}

std::string with_query(std::string url, py::handle query) {
  if (!py::isinstance<py::dict>(query) || py::reinterpret_borrow<py::dict>(query).empty()) return url;
  const std::string encoded = query_string(query);
  if (encoded.empty()) return url;
  url += url.find('?') == std::string::npos ? '?' : '&';
  return url + encoded;
}

std::optional<std::string> token_for(py::handle self, py::handle path, const std::string& url) {
  if (!is_sensitive_path(self, path)) return std::nullopt;
  py::object environ = bridge::py_cache().os.attr("environ");
  const std::string token = utf8_of(environ.attr("get")("CORVANE_API_TOKEN", ""));
  if (token.empty()) return std::nullopt;
  const auto parsed = net::parse_url(url);
  const std::string allowed = utf8_of(environ.attr("get")(kTokenHostsSetting, ""));
  if (!parsed || !token_may_go_to(parsed->host, allowed)) return std::nullopt;
  return token;
}

py::object limit_reached(py::handle count, py::handle max_agents) {
  py::dict data;
  data["agent_limit_reached"] = py::bool_(true);
  data["current_count"] = count;
  data["max_agents"] = max_agents;
  const std::string why = texts::agent_limit(utf8_exact(bridge::str_of(count)), utf8_exact(bridge::str_of(max_agents)));
  return failure(text(why), data);
}

// What the agent list reply says, or why it cannot be counted.
struct Count {
  py::object value;
  std::string why;
};

Count count_agents(const net_py::Reply& reply) {
  if (!reply.ok()) return {py::object(), reply.error().message};
  const net::Response& response = reply.value();
  if (response.status != 200) return {py::object(), "HTTP " + std::to_string(response.status)};
  return bridge::guard(
      [&]() -> Count {
        py::object decoded = bridge::py_cache().json_loads(text(response.body));
        if (!py::isinstance<py::dict>(decoded)) return {py::object(), "the agent list is not a JSON object"};
        py::object agents = py::reinterpret_borrow<py::dict>(decoded).attr("get")("agents", py::list());
        return {py::int_(py::len(agents)), {}};
      },
      [](const bridge::ErrorInfo& e) -> Count {
        return {py::object(), e.text};
      });
}

// None when one more agent may be made, else the answer that refuses it.
bridge::Coro agent_precheck(py::object self, std::string base) {
  Session check;
  net::Request request;
  request.url = base + "/api/agents";
  request.timeout = kPrecheckTimeout;
  auto pending = net_py::exchange(check.client(), std::move(request));
  co_await py::object(pending.future());
  const Count count = count_agents(pending.take());
  if (!count.value) {
    // Creating blind could pass the limit: without a count, no agent is made.
    state().logger.debug(std::string(texts::kPrecheckLog) + count.why);
    co_return failure(texts::precheck_failed(count.why));
  }
  py::object max_agents = self.attr("MAX_AGENTS");
  if (count.value >= max_agents) co_return limit_reached(count.value, max_agents);
  co_return py::none();
}

bridge::Coro execute(py::object self, py::dict kwargs) {
  State& s = state();
  py::object method_arg = kwargs.attr("get")("method");
  py::object method = truthy(method_arg) ? method_arg : py::str("GET");
  py::object path = kwargs.attr("get")("path", "");
  py::object body = json_or_text(kwargs.attr("get")("body"));
  py::object query = json_or_text(kwargs.attr("get")("query"));

  if (path.is_none() || (py::isinstance<py::str>(path) && !truthy(path))) co_return failure(texts::kNoPath);
  if (!py::isinstance<py::str>(path) || !truthy(path.attr("startswith")("/api/"))) {
    co_return failure(texts::kNotApi);
  }
  const std::string routed = routed_path(utf8_exact(path));
  if (matches_any(routed, path_entries(self, "BLOCKED_PATHS"))) {
    co_return failure(join({text(texts::kBlocked), path}));
  }
  // A path that climbs out of "/api/" reaches routes this skill was never meant for.
  if (!under_api(routed)) co_return failure(texts::kNotApi);
  if (!py::isinstance<py::str>(method)) co_return failure(join({text(texts::kBadMethod), method}));
  method = method.attr("upper")();
  const std::string method_text = utf8_exact(method);

  const std::string base = utf8_exact(self.attr("_get_base_url")());
  if (creates_agent(method_text, routed)) {
    py::object refusal = co_await agent_precheck(self, base);
    if (!refusal.is_none()) co_return refusal;
  }

  std::optional<std::string> failed;
  py::object answer;
  try {
    net::Request request;
    request.method = method_text;
    request.url = with_query(base + utf8_exact(path), query);
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    if (auto token = token_for(self, path, request.url)) request.headers.push_back({"X-API-Token", *token});
    request.timeout = std::chrono::seconds(timeout_seconds(utf8_exact(path)));
    if ((method_text == "POST" || method_text == "PUT") && truthy(body)) {
      request.body = utf8_of(bridge::py_cache().json_dumps(body));
    }
    Session session;
    auto pending = net_py::exchange(session.client(), std::move(request));
    co_await py::object(pending.future());
    net_py::Reply reply = pending.take();
    if (!reply.ok()) {
      failed = reply.error().message;
    } else {
      const net::Response& response = reply.value();
      const auto content_type = response.header("Content-Type");
      answer = answer_reply(response.status, decode_reply(content_type.value_or(std::string_view()), response.body));
    }
  } catch (const std::exception&) {
    failed = bridge::current_error().text;
  }
  if (failed) {
    s.logger.error(std::string(texts::kCallFailedLog) + method_text + " " + utf8_exact(path) + " - " + *failed);
    co_return failure(join({text(texts::kCallFailed), text(*failed)}));
  }
  co_return answer;
}

}  // namespace

void define_skill(py::module_& m, std::vector<std::pair<std::string, py::object>> attributes) {
  namespace param = bridge::param;
  bridge::define_skill(m, {.class_name = "Helmcall",
                           .doc = std::string(texts::kClassDoc),
                           .name = std::string(texts::kName),
                           .description = std::string(texts::kDescription),
                           .category = std::string(texts::kCategory),
                           .params = {param::text("method", std::string(texts::kMethodDescription))
                                          .choices({"GET", "POST", "PUT", "DELETE"}),
                                      param::text("path", std::string(texts::kPathDescription)),
                                      param::object("body", std::string(texts::kBodyDescription)).optional(),
                                      param::object("query", std::string(texts::kQueryDescription)).optional()},
                           // It can reconfigure the whole platform.
                           .flags = bridge::SkillFlags::dangerous | bridge::SkillFlags::keywords_only,
                           .execute = &execute,
                           .extra_attributes = std::move(attributes)});
}

}  // namespace corvane::helmcall::binding
