"""The bridge's promises, seen from the host's side."""

import asyncio
import collections.abc
import dataclasses
import enum
import gc
import json
import math
import operator
import os
import random
import sys
import time
import weakref

import pytest

import _bridge_probe as probe
from host_calls import run


# --- native coroutines ---------------------------------------------------------

def test_is_a_coroutine_for_asyncio():
    c = probe.immediate(1)
    assert isinstance(c, collections.abc.Coroutine)
    assert asyncio.iscoroutine(c)
    assert c.__qualname__ == "immediate"
    c.close()


def test_await_and_create_task_and_gather():
    async def main():
        assert await probe.immediate((1, 2)) == (1, 2)  # a tuple stays one value
        task = asyncio.create_task(probe.sleep_then(0.01, "slept"))
        assert await task == "slept"
        return await asyncio.gather(probe.immediate("a"), probe.sleep_then(0.02, "b"),
                                    probe.nested(2, 3))
    assert run(main()) == ["a", "b", 8]


def test_awaits_host_coroutines_futures_and_sleep():
    async def host(x):
        await asyncio.sleep(0)
        return x * 2

    async def main():
        loop = asyncio.get_running_loop()
        fut = loop.create_future()
        loop.call_later(0.01, fut.set_result, "future")
        return await probe.await_all([host(21), fut, asyncio.sleep(0.01, "sleep")])
    assert run(main()) == [42, "future", "sleep"]


def test_wait_for_time_out_cancels_the_cpp_frame():
    async def main():
        with pytest.raises(asyncio.TimeoutError):
            await asyncio.wait_for(probe.sleep_then(10, None), 0.05)
    before = len(probe.events())
    start = time.monotonic()
    run(main())
    assert time.monotonic() - start < 5
    assert list(probe.events())[before:] == ["cancelled in C++", "unwound sleep_then"]


def test_cancellation_reaches_what_the_frame_awaits():
    seen = []

    async def host_sleeper():
        try:
            await asyncio.sleep(10)
        except asyncio.CancelledError:
            seen.append("host saw cancel")
            raise

    async def main():
        task = asyncio.create_task(probe.await_value(host_sleeper()))
        await asyncio.sleep(0.01)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
    run(main())
    assert seen == ["host saw cancel"]


@pytest.mark.parametrize("make, kind, text", [
    (lambda: probe.raise_value_error("bad value"), ValueError, "bad value"),
    (lambda: probe.raise_runtime_error("it broke"), RuntimeError, "it broke"),
])
def test_cpp_exceptions_arrive_as_python_exceptions(make, kind, text):
    with pytest.raises(kind, match=text):
        run(make())


def test_host_coroutine_that_raises_reaches_cpp_and_python():
    async def failing():
        await asyncio.sleep(0)
        raise KeyError("missing")

    assert run(probe.catch_from(failing())) == "caught KeyError: 'missing'"
    with pytest.raises(KeyError):
        run(probe.await_value(failing()))


class Kept:
    """Something a native frame holds, watched through a weak reference."""


def test_a_task_stuck_on_a_dead_loop_is_collected_with_its_frame():
    # Task -> coroutine -> Future -> Task's wake-up callback -> Task: only the
    # collector can free this, and only if it sees the coroutine's part.
    loop = asyncio.new_event_loop()
    future = loop.create_future()
    kept = Kept()
    task = loop.create_task(probe.await_holding(future, kept))
    loop.run_until_complete(asyncio.sleep(0))
    loop.close()
    coro = task.get_coro()
    refs = [weakref.ref(task), weakref.ref(coro), weakref.ref(future), weakref.ref(kept)]
    del task, coro, future, kept
    gc.collect()
    assert [r() for r in refs] == [None, None, None, None]


def test_a_coroutine_never_awaited_is_freed_with_its_frame():
    kept = Kept()
    coro = probe.await_holding(asyncio.sleep(0), kept)
    refs = [weakref.ref(coro), weakref.ref(kept)]
    del coro, kept
    assert [r() for r in refs] == [None, None]


def test_coroutine_protocol_edges():
    c = probe.immediate(5)
    with pytest.raises(StopIteration) as stop:
        c.send(None)
    assert stop.value.value == 5
    with pytest.raises(RuntimeError, match="cannot reuse"):
        c.send(None)

    c = probe.immediate(5)
    with pytest.raises(TypeError):
        c.send(1)  # a just-started coroutine takes only None
    c.close()

    c = probe.sleep_then(1, None)
    with pytest.raises(ZeroDivisionError):
        c.throw(ZeroDivisionError())  # thrown before it ran: it never runs

    c = probe.await_value(asyncio.sleep(10))
    try:
        c.send(None)  # suspended inside the sleep
    except RuntimeError:
        pass  # no running loop: asyncio.sleep cannot schedule itself
    c.close()


def test_stop_iteration_from_the_frame_becomes_runtime_error():
    class Stopper:
        def __await__(self):
            raise StopIteration("leak")
            yield
    with pytest.raises((RuntimeError, StopIteration)):
        run(probe.await_value(Stopper()))


def test_not_awaitable_is_a_type_error():
    with pytest.raises(TypeError, match="can't be used in 'await'"):
        run(probe.await_value(42))


# --- conversions ---------------------------------------------------------------

SAMPLES = [
    {"b": 1, "a": [1, 2.5, None, True, False], "中文": "值，。", "e": {}, "l": []},
    {"nested": {"deep": [{"x": "\n\t\"\\\x01\x7f"}]}, "emoji": "😀𝄞"},
    [1e16, 1e15, 0.0001, 1e-5, -0.0, 123.456, 2**63 - 1, -(2**63), 2**64 - 1],
    {1: "int key", 2.5: "float key", True: "bool key", None: "none key"},
    [float("nan"), float("inf"), float("-inf")],
    "plain",
    (1, (2, 3)),
]


@pytest.mark.parametrize("value", SAMPLES)
def test_json_text_equals_json_dumps(value):
    assert probe.to_json_text(value) == json.dumps(value, indent=2, ensure_ascii=False)


def test_json_text_random_floats_equal_json_dumps():
    rng = random.Random(7)
    values = [rng.uniform(-1e20, 1e20) for _ in range(300)]
    values += [rng.random() * 10.0 ** rng.randint(-30, 30) for _ in range(300)]
    values += [struct_float(rng) for _ in range(300)]
    for v in values:
        assert probe.float_repr(v) == repr(v)
    assert probe.to_json_text(values) == json.dumps(values, indent=2, ensure_ascii=False)


def struct_float(rng):
    import struct
    while True:
        v = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
        if math.isfinite(v):
            return v


def test_json_roundtrip_keeps_order_and_types():
    value = {"z": 1, "a": [1, 2.0, "x", None, True], "m": {"k": {"j": []}}}
    back = probe.roundtrip(value)
    assert back == value and list(back) == ["z", "a", "m"]
    assert type(back["a"][1]) is float and type(back["a"][4]) is bool


@pytest.mark.parametrize("value, error", [
    ({"s": {1, 2}}, TypeError),
    ({(1, 2): "tuple key"}, TypeError),
    (2**70, ValueError),
])
def test_json_refuses_what_json_cannot_hold(value, error):
    with pytest.raises(error):
        probe.to_json_text(value)


def test_deep_nesting_is_refused_not_a_crash():
    value = []
    for _ in range(10000):
        value = [value]
    with pytest.raises(ValueError):
        probe.to_json_text(value)


@pytest.mark.parametrize("text", ["", "abc", "中文字", "😀𝄞x", "a\x00b"])
def test_code_point_length_and_cut(text):
    assert probe.text_length(text) == len(text)
    for n in range(len(text) + 2):
        assert probe.text_prefix(text, n) == text[:n]
    assert probe.utf8_length(text) == len(text)


@pytest.mark.parametrize("value", [2.5, 1e3, True, None, [1, "a"], {"type": "h1", "text": "Hi"}])
def test_interpreter_text_forms(value):
    assert probe.py_str(value) == str(value)
    assert probe.py_repr(value) == repr(value)


# --- records -------------------------------------------------------------------

def test_str_enum_is_a_real_enum_of_texts():
    Priority = probe.make_enum("Priority", [("URGENT", "urgent"), ("LOW", "low")])
    assert issubclass(Priority, enum.Enum) and issubclass(Priority, str)
    assert Priority("urgent") is Priority.URGENT
    assert Priority.LOW == "low" and Priority.LOW.value == "low"
    assert Priority.__module__ == "_bridge_probe"


def test_dataclass_record_with_defaults_and_methods():
    Record = probe.make_record()
    assert dataclasses.is_dataclass(Record)
    r = Record(2)
    assert r.items == [] and r.label == "none"
    assert Record(1).items is not Record(1).items  # a fresh list each time
    r.items.append("x")
    assert r.total() == 3
    assert Record.build(a=5) == Record(5)
    assert [f.name for f in dataclasses.fields(Record)] == ["a", "items", "label"]


# --- child processes -----------------------------------------------------------

def test_run_captures_bytes_status_and_environment(tmp_path):
    r = probe.run(["sh", "-c", 'printf "%s" "$X"; printf "\\377" >&2; pwd; exit 4'],
                  cwd=str(tmp_path), env_set={"X": "x;$(y)"})
    assert r["started"] and r["exit_code"] == 4
    assert r["out"] == b"x;$(y)" + str(tmp_path).encode() + b"\n"
    assert r["err"] == b"\xff"


def test_run_releases_the_gil_while_waiting(tmp_path):
    # The child goes on only once a Python thread has answered it, which that thread
    # can do only while run() waits without the GIL (else the child gives up).
    import threading
    started, answer = tmp_path / "started", tmp_path / "answer"

    def answerer():
        while not started.exists():
            time.sleep(0.001)
        answer.touch()
    t = threading.Thread(target=answerer, daemon=True)
    t.start()
    r = probe.run(["sh", "-c", f': > "{started}"; i=0; while [ ! -e "{answer}" ]; do '
                               f'i=$((i+1)); [ $i -gt 3000 ] && exit 1; sleep 0.01; done'])
    t.join(5)
    assert r["exit_code"] == 0


def test_run_time_out_kills_the_group():
    start = time.monotonic()
    r = probe.run(["sh", "-c", "sleep 30 & sleep 30"], timeout=0.2)
    assert r["timed_out"] and time.monotonic() - start < 5


def test_run_new_session():
    r = probe.run(["sh", "-c", "ps -o sid= -p $$; ps -o pid= -p $$"], new_session=True)
    sid, pid = r["out"].split()
    assert sid == pid


def test_run_missing_program():
    r = probe.run(["/nonexistent/program"])
    assert not r["started"] and r["error"]


# --- callables with signatures ---------------------------------------------------

def same_def(a, b=2, *, c, d=4, **kw):
    return {"a": a, "b": b, "c": c, "d": d, "kw": kw}


def strict_def(a, b=2, *, c, d=4):
    return {"a": a, "b": b, "c": c, "d": d, "kw": {}}


class Holder:
    def method(self, a, b=2, *, c, d=4):
        return {"a": a, "b": b, "c": c, "d": d, "kw": {}}


NATIVE_METHOD = probe.signature_probe("Holder.method", False, True)

CALLS = [
    ((1,), {"c": 3}),
    ((1, 5), {"c": 3, "d": 6}),
    ((), {"a": 1, "c": 3, "e": 9}),
    ((), {}),
    ((1,), {}),
    ((1, 2, 3), {"c": 3}),
    ((1, 2, 3, 4), {}),
    ((1,), {"a": 1, "c": 3}),
    ((1,), {"c": 3, "zz": 0}),
    ((), {"b": 1, "d": 1}),
]


def outcome(fn, args, kwargs):
    try:
        return ("ok", fn(*args, **kwargs))
    except TypeError as error:
        return ("TypeError", str(error))


@pytest.mark.parametrize("args,kwargs", CALLS)
@pytest.mark.parametrize("reference,var_keywords", [(same_def, True), (strict_def, False)])
def test_native_signature_binds_and_fails_as_a_def_does(reference, var_keywords, args, kwargs):
    native = probe.signature_probe(reference.__qualname__, var_keywords, False)
    assert outcome(native, args, kwargs) == outcome(reference, args, kwargs)


@pytest.mark.parametrize("args,kwargs", CALLS)
def test_native_method_counts_self_as_a_def_does(args, kwargs):
    Holder.native = NATIVE_METHOD
    holder = Holder()
    assert outcome(holder.native, args, kwargs) == outcome(holder.method, args, kwargs)


# Each native callable shows inspect the signature of the def it stands for: the
# parameters as written (with `self` or `cls` first where a def has it), and for
# callables the kit builds from (name, keyword_only[, default]).
SIGNATURES = [
    ("", [], None, None),
    ("a, b=2, *, c, d=4, **kw", [("a", False), ("b", False, 2), ("c", True), ("d", True, 4)], None, "kw"),
    ("text='', count=0, ratio=0.5, flag=True, nothing=None, pair=('x', 1), word='中文'",
     [("text", False, ""), ("count", False, 0), ("ratio", False, 0.5), ("flag", False, True),
      ("nothing", False, None), ("pair", False, ("x", 1)), ("word", False, "中文")], None, None),
    ("a, *args, key=None, **kwargs", [("a", False), ("key", True, None)], "args", "kwargs"),
    ("*rest", [], "rest", None),
    ("**kwargs", [], None, "kwargs"),
    ("*, only, also=''", [("only", True), ("also", True, "")], None, None),
]


def defs_of(params):
    """The def, method, classmethod and staticmethod with these parameters."""
    ns = {}
    exec(f"def f({params}): pass\n"
         f"class C:\n"
         f"    def m(self, {params}): pass\n"
         f"    @classmethod\n"
         f"    def c(cls, {params}): pass\n"
         f"    @staticmethod\n"
         f"    def s({params}): pass\n", ns)
    return ns["f"], ns["C"]


@pytest.mark.parametrize("text,params,var_positional,var_keywords", SIGNATURES)
def test_native_signature_is_the_def_s(text, params, var_positional, var_keywords):
    import inspect
    f, C = defs_of(text)

    def native(kind):
        return probe.callable_of(kind, params, var_positional, var_keywords)

    class N:
        m = native("method")
        c = native("classmethod")
        s = native("staticmethod")

    assert inspect.signature(native("function")) == inspect.signature(f)
    # Read through the class, a method has `self`; bound to an instance it has not.
    for read in (lambda k: k, lambda k: k()):
        for name in ("m", "c", "s"):
            got = inspect.signature(getattr(read(N), name))
            assert got == inspect.signature(getattr(read(C), name)), name
    assert str(inspect.signature(N().m)) == f"({text})"


def test_native_callables_read_as_routines():
    import inspect
    method = probe.callable_of("method", [("a", False)], None, None)
    function = probe.callable_of("function", [("a", False, 1)], None, None)
    assert inspect.isroutine(method) and inspect.isroutine(function)
    assert (method.__name__, method.__qualname__, method.__doc__) == ("f", "Holder.f", "Answers what it bound.")

    class N:
        m = method
        plain = function

    n = N()
    assert n.m.__self__ is n and n.m(5) == (n, {"a": 5}, (), {})
    # A plain function set on a class stays unbound, as a builtin does.
    assert n.plain() == (None, {"a": 1}, (), {})
    with pytest.raises(TypeError, match=r"Holder.f\(\) missing 1 required positional argument: 'self'"):
        N.m()
    with pytest.raises(TypeError):
        type(method)()
    import copy
    assert copy.deepcopy({"f": function})["f"] is function and copy.copy(method) is method


def test_a_parameter_that_may_be_left_out_shows_a_default():
    import inspect
    fn = probe.callable_of("function", [("a", False, "optional"), ("b", True, "optional")], None, None)
    params = inspect.signature(fn).parameters
    assert all(p.default is not inspect.Parameter.empty for p in params.values())
    assert fn() == (None, {}, (), {}) and fn(1, b=2) == (None, {"a": 1, "b": 2}, (), {})


# --- skill results ---------------------------------------------------------------

@pytest.mark.parametrize("utf8,text", [
    (b"", ""), (b"ok", "ok"), ("失败: ü".encode(), "失败: ü"), (b"bad \xff end", "bad \ufffd end"),
    (b"nul\x00inside", "nul\x00inside")])
def test_ok_and_fail_texts_from_utf8(utf8, text):
    assert probe.ok_and_fail(utf8) == (text, text)


@pytest.mark.parametrize("fields", [
    {"success": True},
    {"success": True, "message": "m", "data": {"k": 1}},
    {"success": False, "error": "e", "output": "o"},
    {"success": True, "message": "m", "error": "", "data": {}, "files": ["f"], "output": "x"},
])
def test_result_builder_gives_the_host_class_with_exactly_the_fields_given(fields):
    from aiskills.base import SkillResult
    result = probe.result_of(fields)
    assert type(result) is SkillResult
    assert result == SkillResult(**fields)


class _Floaty:
    def __float__(self):
        return 2.5


class _Indexy:
    def __index__(self):
        return 7


def _same_outcome(ours, theirs, value):
    try:
        expected = theirs(value)
    except Exception as e:  # the same error, in the same words
        with pytest.raises(type(e)) as got:
            ours(value)
        assert str(got.value) == str(e)
        return
    assert ours(value) == expected


@pytest.mark.parametrize("value", [3, True, 2.5, float("inf"), _Floaty(), _Indexy(), "3", " 2e3 ", "x", None,
                                   [1], 10**400])
def test_number_readers_read_as_the_interpreter_does(value):
    import math
    import operator
    _same_outcome(probe.float_of, float, value)
    _same_outcome(probe.real_of, lambda v: math.fsum([v]) if not isinstance(v, int) or v < 2**1023 else float(v),
                  value)
    if isinstance(value, int) and not -(2**63) <= value < 2**63:
        with pytest.raises(OverflowError):
            probe.index_of(value)
    else:
        _same_outcome(probe.index_of, operator.index, value)


class _BigInt(int):
    def __float__(self):
        return 1.0


@pytest.mark.parametrize("value, clamped, real", [
    (5, 5, 5.0),
    (True, 1, 1.0),
    (10**30, 2**63 - 1, 1e30),
    (-(10**30), -(2**63), -1e30),
    (10**400, 2**63 - 1, float("inf")),
    (-(10**400), -(2**63), float("-inf")),
    (_BigInt(3), 3, 3.0),  # the int's own value, not its __float__
])
def test_whole_numbers_clamped_and_as_reals(value, clamped, real):
    assert probe.index_clamped(value) == clamped
    assert probe.whole_as_real(value) == real
    index = probe.index_object(value)
    assert type(index) is int and index == int(value)


def test_index_clamped_refuses_with_the_interpreters_words():
    for value in ("3", 2.5, None):
        with pytest.raises(TypeError) as theirs:
            operator.index(value)
        with pytest.raises(TypeError) as ours:
            probe.index_clamped(value)
        assert str(ours.value) == str(theirs.value)


def test_to_json_options_keep_what_the_host_holds():
    value = {"a\udcff": [10**20, -(10**20), 2**63 - 1], 7: None, 2.5: True, None: "x", (1, 2): "t"}
    assert probe.to_json_as_held(value) == (
        b'{"a\xed\xb3\xbf": ["big:100000000000000000000", "big:-100000000000000000000", 9223372036854775807], '
        b'"7": null, "2.5": true, "None": "x", "(1, 2)": "t"}')
    with pytest.raises(TypeError, match="Object of type set is not JSON serializable"):
        probe.to_json_as_held([{1}])


def test_index_within_and_lenient_numbers():
    assert probe.index_within(80, 1, 65535) == 80
    assert probe.index_within(10**30, 1, 65535) is None
    assert probe.index_within(0, 1, 65535) is None
    with pytest.raises(TypeError):
        probe.index_within("80", 1, 65535)
    assert probe.number_or(None, 4.0) == 4.0
    assert probe.number_or("7", 4.0) == 4.0
    assert probe.number_or(float("nan"), 4.0) == 4.0
    assert probe.number_or(object(), 4.0) == 4.0
    assert probe.number_or(1e300, 4.0) == 1e15
    assert probe.less(1, 2.5) and not probe.less(3, 2)
    with pytest.raises(TypeError, match="'<' not supported"):
        probe.less(1, "2")


# --- classes built with define_class --------------------------------------------

def test_define_class_gives_attributes_properties_static_and_coroutine_methods():
    target = type(sys)("probe_classes")
    Counter = probe.define_class(target, 10)
    assert target.Counter is Counter and Counter.__bases__ == (object,)
    assert (Counter.__module__, Counter.__qualname__, Counter.__doc__) == (
        "probe_classes", "Counter", "A number kept in an attribute.")
    assert Counter.kind == "probe"
    assert Counter.twice(4) == 8 and Counter(1).twice(x=3) == 6
    with pytest.raises(TypeError, match=r"twice\(\) missing 1 required positional argument: 'x'"):
        Counter.twice()

    c = Counter(3)
    assert (c.n, c.doubled) == (3, 6)
    c.n = "5"  # the setter converts, as int() does
    assert (c.n, c._n, c.doubled) == (5, 5, 10)
    with pytest.raises(ValueError):
        c.n = "five"
    with pytest.raises(AttributeError):
        c.doubled = 1
    assert isinstance(Counter.__dict__["n"], property)

    pending = c.bump(2)
    assert asyncio.iscoroutine(pending) and pending.__qualname__ == "Counter.bump"
    assert c.n == 5  # nothing runs before it is awaited
    assert run(pending) == 25 and c.n == 25
