"""aiskills.helmcall ("admin-api") as the host sees it, against a local HTTP server on
127.0.0.1 standing in for the platform's administration API."""

import asyncio
import json
import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

import aiskills.helmcall as helmcall
from aiskills.base import Skill, SkillParameter, SkillResult
from host_calls import run, run_skill

LOGGER = "corvane.skills.admin_api"
TOKEN = "s3cret-admin-token"
GUARDED = ("/api/shutdown", "/api/config/export", "/api/config/import", "/api/config/safe-save",
           "/api/config/set", "/api/update/apply")


class Server(ThreadingHTTPServer):
    request_queue_size = 64  # calls that overlap connect at once
    daemon_threads = True


class AdminApi:
    """The platform's administration API, as far as the skill relies on it: the agent
    list and creation, token-guarded routes, and replies set by the test."""

    def __init__(self):
        self.requests = []
        self.agents = []
        self.token = TOKEN
        self.replies = {}  # path without query -> (status, content type, body bytes)
        self.agent_list = None  # the reply to GET /api/agents, when not the agents
        self.hang = threading.Event()
        api = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                api.requests.append({"method": self.command, "target": self.path,
                                     "headers": dict(self.headers), "body": body})
                status, kind, payload = api.route(self.command, self.path, self.headers)
                if status is None:
                    api.hang.wait(30)
                    return
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.wfile.write(payload)

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _answer

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.02,), daemon=True)
        self.thread.start()

    def route(self, method, target, headers):
        path = target.split("?", 1)[0]
        if path.startswith(GUARDED) and headers.get("X-API-Token") != self.token:
            return json_reply(401, {"error": "token required"})
        if path in self.replies:
            return self.replies[path]
        if path == "/api/agents" and method == "GET":
            return self.agent_list or json_reply(200, {"agents": self.agents})
        if path == "/api/agents" and method == "POST":
            return json_reply(201, {"created": True})
        return json_reply(200, {"ok": True, "method": method, "path": path})

    def seen(self):
        return [(r["method"], r["target"]) for r in self.requests]

    def close(self):
        self.hang.set()
        self.server.shutdown()
        self.server.server_close()


def json_reply(status, value, kind="application/json; charset=utf-8"):
    return status, kind, json.dumps(value, ensure_ascii=False).encode()


@pytest.fixture
def api(monkeypatch):
    server = AdminApi()
    monkeypatch.setenv("CORVANE_HOST", "127.0.0.1")
    monkeypatch.setenv("CORVANE_PORT", str(server.port))
    monkeypatch.delenv("CORVANE_API_TOKEN", raising=False)
    monkeypatch.delenv("CORVANE_API_TOKEN_HOSTS", raising=False)
    yield server
    server.close()


def call(skill=None, **kwargs):
    return run_skill(skill or helmcall.Helmcall(), **kwargs)


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- the module as loaded -------------------------------------------------------

def test_declaration():
    cls = helmcall.Helmcall
    assert issubclass(cls, Skill)
    assert cls.__doc__ == "Admin API tool — Directly call Corvane admin interface"
    assert (cls.name, cls.category, cls.dangerous) == ("admin-api", "admin", True)
    assert cls.description.startswith("Call Corvane Admin API，Implement all admin management operations。")
    assert cls.description.endswith("query(query parameters)")
    assert cls.parameters == [
        SkillParameter(name="method", type="string", description="HTTP Method: GET, POST, PUT, DELETE",
                       required=True, enum=["GET", "POST", "PUT", "DELETE"]),
        SkillParameter(name="path", type="string",
                       description="API path, e.g. /api/agents, /api/models, /api/config/set", required=True),
        SkillParameter(name="body", type="object", description="Request body（JSON object, used for POST/PUT）",
                       required=False),
        SkillParameter(name="query", type="object", description="Query parameters（JSON object, optional）",
                       required=False),
    ]
    assert cls.MAX_AGENTS == 5
    assert cls.BLOCKED_PATHS == {"/api/shutdown", "/api/config/export", "/api/config/import",
                                 "/api/config/safe-save"}
    assert list(cls._SENSITIVE_PREFIXES) == list(GUARDED)
    assert helmcall.logger.name == LOGGER
    assert helmcall.Helmcall()._base_url is None


@pytest.mark.parametrize("path, sensitive", [
    ("/api/config/set", True), ("/api/config/set/model", True), ("/api/update/apply/now", True),
    ("/api/config/set?key=model", True), ("/api/config/settings", False), ("/api/agents", False),
])
def test_is_sensitive_path(path, sensitive):
    assert helmcall.Helmcall()._is_sensitive_path(path) is sensitive


def test_base_url_is_worked_out_once_per_object(api, monkeypatch):
    skill = helmcall.Helmcall()
    assert skill._get_base_url() == f"http://127.0.0.1:{api.port}"
    other = AdminApi()
    try:
        monkeypatch.setenv("CORVANE_PORT", str(other.port))
        assert call(skill, method="GET", path="/api/models").success
        assert call(method="GET", path="/api/models").success
        assert api.seen() == [("GET", "/api/models")]
        assert other.seen() == [("GET", "/api/models")]
    finally:
        other.close()
    monkeypatch.delenv("CORVANE_PORT")
    monkeypatch.delenv("CORVANE_HOST")
    assert helmcall.Helmcall()._get_base_url() == "http://127.0.0.1:8767"


# --- path checks ----------------------------------------------------------------

@pytest.mark.parametrize("kwargs, error", [
    ({}, "API path not specified"),
    ({"path": ""}, "API path not specified"),
    ({"path": None}, "API path not specified"),
    ({"path": "/api"}, "API path must start with /api/"),
    ({"path": "api/agents"}, "API path must start with /api/"),
    ({"path": 42}, "API path must start with /api/"),
    ({"path": "/api/../feishu/webhook"}, "API path must start with /api/"),
    ({"path": "/api/%2e%2e/index.html"}, "API path must start with /api/"),
    ({"path": "/api/shutdown"}, "Forbidden to call sensitive interface: /api/shutdown"),
    ({"path": "/api/shutdown/now"}, "Forbidden to call sensitive interface: /api/shutdown/now"),
    ({"path": "/api/config/export?full=1"}, "Forbidden to call sensitive interface: /api/config/export?full=1"),
    ({"path": "/api/x/../config/import"}, "Forbidden to call sensitive interface: /api/x/../config/import"),
    ({"path": "/api//config//safe-save"}, "Forbidden to call sensitive interface: /api//config//safe-save"),
    ({"path": "/api/config%2Fexport"}, "Forbidden to call sensitive interface: /api/config%2Fexport"),
    ({"path": "/api/%73hutdown", "method": "POST"}, "Forbidden to call sensitive interface: /api/%73hutdown"),
    ({"path": "/api/models", "method": 7}, "Invalid HTTP method: 7"),
])
def test_refused_before_anything_is_sent(api, kwargs, error):
    result = call(**kwargs)
    assert (result.success, result.error, result.data, result.output) == (False, error, {}, "")
    assert api.requests == []


# A server that ignores case, or reads "\\" as "/", routes these to refused routes.
@pytest.mark.parametrize("path", [
    "/api/SHUTDOWN", "/api/Config/Export", "/api/x\\..\\shutdown", "/api/config%5cexport",
    "/api/CONFIG/IMPORT?x=1", "/api/config%5CSafe-Save", "/api/%53hutdown/now",
    "/api/\u017fhutdown",
])
def test_refused_however_cased_or_slashed(api, path):
    result = call(method="POST", path=path)
    assert (result.success, result.error) == (False, "Forbidden to call sensitive interface: " + path)
    assert api.requests == []


def test_token_routes_and_agent_creation_however_cased(api, monkeypatch):
    monkeypatch.setenv("CORVANE_API_TOKEN", TOKEN)
    call(method="POST", path="/api/Config/Set", body={"k": 1})
    assert api.requests[-1]["headers"].get("X-API-Token") == TOKEN
    api.agents = [{"id": i} for i in range(5)]
    for path in ("/api/AGENTS", "/api/x\\..\\Agents"):
        assert call(method="POST", path=path, body={"name": "sixth"}).data["agent_limit_reached"] is True
    assert api.seen()[1:] == [("GET", "/api/agents")] * 2


@pytest.mark.parametrize("path", ["/api/config/set", "/api/config/export-all", "/api/shutdowns"])
def test_neighbours_of_blocked_paths_are_sent(api, path):
    call(method="GET", path=path)
    assert api.seen() == [("GET", path)]


def test_method_is_upper_cased_and_sent_whatever_it_is(api):
    assert call(method="patch", path="/api/models/1").success
    assert call(method=None, path="/api/models").success
    assert api.seen() == [("PATCH", "/api/models/1"), ("GET", "/api/models")]
    broken = call(method="GET /api/shutdown HTTP/1.1\r\n", path="/api/models")
    assert not broken.success and broken.error.startswith("API call exception: ")
    assert len(api.requests) == 2


# --- the agent limit --------------------------------------------------------------

@pytest.mark.parametrize("path", ["/api/agents", "/api/agents/", "/api/agents?dept=1", "/api//agents"])
def test_creating_an_agent_at_the_limit_is_refused(api, path):
    api.agents = [{"id": i} for i in range(5)]
    result = call(method="post", path=path, body={"name": "sixth"})
    assert not result.success
    assert result.error == ("Agent count limit reached (5/5). Cannot create more agents. "
                            "Maximum 5 agents allowed.")
    assert result.data == {"agent_limit_reached": True, "current_count": 5, "max_agents": 5}
    assert api.seen() == [("GET", "/api/agents")]
    assert "X-API-Token" not in api.requests[0]["headers"]


def test_below_the_limit_the_agent_is_created(api):
    api.agents = [{"id": i} for i in range(4)]
    result = call(method="POST", path="/api/agents", body={"name": "fifth"})
    assert result.success and result.data == {"created": True}
    assert api.seen() == [("GET", "/api/agents"), ("POST", "/api/agents")]
    assert json.loads(api.requests[1]["body"]) == {"name": "fifth"}


def test_a_list_without_agents_counts_none(api):
    api.agent_list = json_reply(200, {"items": [1, 2, 3, 4, 5]})
    assert call(method="POST", path="/api/agents", body={"name": "a"}).success
    assert api.seen() == [("GET", "/api/agents"), ("POST", "/api/agents")]


@pytest.mark.parametrize("reply, why", [
    (json_reply(500, {"error": "down"}), "HTTP 500"),
    ((200, "application/json", b"not json"), "Expecting value: line 1 column 1 (char 0)"),
    (json_reply(200, [1, 2, 3]), "the agent list is not a JSON object"),
    (json_reply(200, {"agents": 3}), "object of type 'int' has no len()"),
])
def test_when_the_agents_cannot_be_counted_none_is_created(api, log, reply, why):
    api.agent_list = reply
    result = call(method="POST", path="/api/agents", body={"name": "x"})
    assert not result.success
    assert result.error == f"Cannot check the agent count ({why}). No agent was created."
    assert api.seen() == [("GET", "/api/agents")]
    assert log("DEBUG") == [f"Agent count pre-check failed: {why}"]


def test_an_unreachable_server_creates_nothing(monkeypatch, log):
    monkeypatch.setenv("CORVANE_HOST", "127.0.0.1")
    monkeypatch.setenv("CORVANE_PORT", str(refused_port()))
    result = call(method="POST", path="/api/agents", body={"name": "x"})
    assert not result.success and result.error.startswith("Cannot check the agent count (")
    assert [line.startswith("Agent count pre-check failed: ") for line in log()] == [True]


def test_max_agents_is_read_from_the_skill(api):
    api.agents = [{"id": 1}]
    skill = helmcall.Helmcall()
    skill.MAX_AGENTS = 1
    assert call(skill, method="POST", path="/api/agents", body={"n": 1}).data["max_agents"] == 1


# --- body and query -------------------------------------------------------------

@pytest.mark.parametrize("method, body, sent", [
    ("POST", '{"name": "a", "n": 1}', {"name": "a", "n": 1}),
    ("PUT", "plain words", "plain words"),
    ("POST", {"说": "好"}, {"说": "好"}),
    ("POST", [1, 2], [1, 2]),
    ("POST", {}, None),
    ("PUT", "", None),
    ("POST", 0, None),
    ("GET", {"a": 1}, None),
    ("DELETE", '{"a": 1}', None),
])
def test_body_goes_only_with_post_and_put_when_not_empty(api, method, body, sent):
    call(method=method, path="/api/models", body=body)
    request = api.requests[0]
    assert request["headers"]["Content-Type"] == "application/json"
    assert request["headers"]["Accept"] == "application/json"
    if sent is None:
        assert request["body"] == b""
    else:
        assert json.loads(request["body"]) == sent


@pytest.mark.parametrize("path, query, target", [
    ("/api/models", {"a": [1, 2], "b": "x y"}, "/api/models?a=1&a=2&b=x+y"),
    ("/api/models?page=2", {"a": [1, 2], "b": "x y"}, "/api/models?page=2&a=1&a=2&b=x+y"),
    ("/api/models", '{"q": "名 & co", "on": true}', "/api/models?q=%E5%90%8D+%26+co&on=True"),
    ("/api/models", {"n": None, "f": 2.5, "d": {"k": "v"}, "~k_.-": "~v_.-"},
     "/api/models?n=None&f=2.5&d=%7B%27k%27%3A+%27v%27%7D&~k_.-=~v_.-"),
    ("/api/models", [1, 2], "/api/models"),
    ("/api/models", "not json", "/api/models"),
    ("/api/models", {}, "/api/models"),
    ("/api/models", {"empty": []}, "/api/models"),
])
def test_query_in_form_encoding(api, path, query, target):
    call(method="GET", path=path, query=query)
    assert api.seen() == [("GET", target)]


# --- the token --------------------------------------------------------------------

def test_token_goes_only_to_guarded_routes(api, monkeypatch):
    call(method="POST", path="/api/config/set", body={"k": "v"})
    assert "X-API-Token" not in api.requests[-1]["headers"]
    monkeypatch.setenv("CORVANE_API_TOKEN", TOKEN)
    for path in ("/api/config/set", "/api/update/apply/now", "/api/config/set?key=model"):
        assert call(method="POST", path=path, body={"k": "v"}).success, path
        assert api.requests[-1]["headers"]["X-API-Token"] == TOKEN
    for path in ("/api/agents", "/api/config/settings"):
        call(method="GET", path=path)
        assert "X-API-Token" not in api.requests[-1]["headers"], path


def test_guarded_route_without_the_token_reports_the_servers_reason(api):
    result = call(method="POST", path="/api/config/set", body={"k": "v"})
    assert (result.success, result.error) == (False, "API Error (401): token required")
    assert result.data == {"error": "token required"}


def test_token_stays_home_unless_the_host_is_allowed(api, monkeypatch, log):
    # 0.0.0.0 reaches this machine, but is no loopback address.
    monkeypatch.setenv("CORVANE_HOST", "0.0.0.0")
    monkeypatch.setenv("CORVANE_API_TOKEN", TOKEN)
    assert call(method="POST", path="/api/config/set", body={"k": 1}).error == \
        "API Error (401): token required"
    assert "X-API-Token" not in api.requests[-1]["headers"]
    monkeypatch.setenv("CORVANE_API_TOKEN_HOSTS", "admin.example, 0.0.0.0")
    assert call(method="POST", path="/api/config/set", body={"k": 1}).success
    assert api.requests[-1]["headers"]["X-API-Token"] == TOKEN
    assert all(TOKEN not in line for line in log())


def test_token_is_never_logged_nor_answered(monkeypatch, log):
    monkeypatch.setenv("CORVANE_HOST", "127.0.0.1")
    monkeypatch.setenv("CORVANE_PORT", str(refused_port()))
    monkeypatch.setenv("CORVANE_API_TOKEN", TOKEN)
    result = call(method="POST", path="/api/config/set", body={"k": "v"})
    assert not result.success
    assert TOKEN not in repr(result)
    assert log("ERROR") and all(TOKEN not in line for line in log())


# --- replies ----------------------------------------------------------------------

@pytest.mark.parametrize("reply, success, error, data, output", [
    (json_reply(200, {"models": ["a", "名"]}), True, None, {"models": ["a", "名"]},
     '{\n  "models": [\n    "a",\n    "名"\n  ]\n}'),
    (json_reply(200, [1, {"b": None}]), True, None, [1, {"b": None}],
     '[\n  1,\n  {\n    "b": null\n  }\n]'),
    (json_reply(200, 42), True, None, 42, "42"),
    (json_reply(200, None), True, None, None, "None"),
    (json_reply(200, True, kind="application/json"), True, None, True, "True"),
    ((200, "text/html", b"<p>hi</p>"), True, None, {"raw": "<p>hi</p>"}, '{\n  "raw": "<p>hi</p>"\n}'),
    ((200, "application/json", b"{broken"), True, None, {"raw": "{broken"}, '{\n  "raw": "{broken"\n}'),
    (json_reply(404, {"error": "not found"}), False, "API Error (404): not found", {"error": "not found"}, ""),
    (json_reply(409, {"message": "exists"}), False, "API Error (409): exists", {"message": "exists"}, ""),
    (json_reply(404, {"error": "", "message": "m"}), False, "API Error (404): HTTP 404",
     {"error": "", "message": "m"}, ""),
    (json_reply(400, {"error": {"code": 7}}), False, "API Error (400): {'code': 7}", {"error": {"code": 7}}, ""),
    (json_reply(422, ["bad"]), False, "API Error (422): HTTP 422", ["bad"], ""),
    ((500, "text/plain", b"Internal error"), False, "API Error (500): HTTP 500", {"raw": "Internal error"}, ""),
])
def test_reply_decoded_and_answered(api, reply, success, error, data, output):
    api.replies["/api/thing"] = reply
    result = call(method="GET", path="/api/thing")
    assert (result.success, result.error, result.data, result.output) == (success, error, data, output)
    assert result.message == ""


def test_long_replies_are_cut_in_output_only(api):
    items = [f"项目-{i}" for i in range(1000)]
    api.replies["/api/list"] = json_reply(200, {"items": items})
    result = call(method="GET", path="/api/list")
    assert result.data == {"items": items}
    assert result.output == json.dumps({"items": items}, indent=2, ensure_ascii=False)[:4000]
    assert len(result.output) == 4000
    api.replies["/api/text"] = json_reply(200, "长" * 5000)
    assert call(method="GET", path="/api/text").output == "长" * 2000
    api.replies["/api/page"] = (200, "text/html", ("页" * 3000).encode())
    assert call(method="GET", path="/api/page").data == {"raw": "页" * 2000}


# --- failures ---------------------------------------------------------------------

def test_refused_connection_is_answered_and_logged(monkeypatch, log):
    port = refused_port()
    monkeypatch.setenv("CORVANE_HOST", "127.0.0.1")
    monkeypatch.setenv("CORVANE_PORT", str(port))
    result = call(method="get", path="/api/agents", _agent_path="config/helper")
    assert not result.success
    assert result.error.startswith("API call exception: ") and len(result.error) > len("API call exception: ")
    failure = result.error[len("API call exception: "):]
    assert log("ERROR") == [f"admin-api call failed: GET /api/agents - {failure}"]


def test_unknown_keywords_and_the_agent_path_are_ignored(api):
    assert call(method="GET", path="/api/models", _agent_path="a/b", verbose=True).success
    assert api.seen() == [("GET", "/api/models")]


def test_calls_on_one_object_may_overlap(api):
    skill = helmcall.Helmcall()

    async def many():
        return await asyncio.gather(*(skill.execute(method="GET", path=f"/api/item/{i}")
                                      for i in range(8)))
    results = run(many())
    assert all(r.success for r in results)
    assert sorted(r.data["path"] for r in results) == sorted(f"/api/item/{i}" for i in range(8))


def test_cancelling_a_call_gives_the_exchange_up(api):
    api.replies["/api/slow"] = (None, "", b"")

    async def cancelled():
        task = asyncio.ensure_future(helmcall.Helmcall().execute(method="GET", path="/api/slow"))
        while not api.requests:
            await asyncio.sleep(0.01)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
    run(cancelled(), 20)
