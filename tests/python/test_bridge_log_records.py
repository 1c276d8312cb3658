"""A line logged through the bridge's hot path makes the record logging itself makes."""

import logging
import threading

import pytest

import _bridge_probe as probe

TIMES = ("created", "msecs", "relativeCreated")


class Keep(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.fixture
def named():
    """A fresh logger by name with a handler that keeps its records."""
    made = []

    def make(name, cls=logging.Logger):
        logger = cls(name)
        logger.manager = logging.Logger.manager
        logging.Logger.manager.loggerDict[name] = logger
        logger.setLevel(logging.DEBUG)
        logger.propagate = False
        keep = Keep()
        logger.addHandler(keep)
        made.append(name)
        return logger, keep

    yield make
    for name in made:
        logging.Logger.manager.loggerDict.pop(name, None)


def both(name, logger, text="line 中文"):
    # One line, so that both records name the same caller.
    probe.log_checked(name, "info", text); logger.info(text)  # noqa: E702


def assert_same(native, library):
    assert type(native) is type(library)
    a, b = vars(native), vars(library)
    assert list(a) == list(b)
    assert {k: v for k, v in a.items() if k not in TIMES} == {k: v for k, v in b.items() if k not in TIMES}
    created = native.created
    assert native.msecs == int((created - int(created)) * 1000) + 0.0
    assert native.relativeCreated == (created - logging._startTime) * 1000
    assert 0 <= created - library.created < 5 or 0 <= library.created - created < 5


def test_record_is_the_librarys_own(named):
    logger, keep = named("corvane.test.records")
    both("corvane.test.records", logger)
    native, library = keep.records
    assert_same(native, library)
    assert (native.funcName, native.module, native.levelname) == ("both", "test_bridge_log_records", "INFO")


@pytest.mark.parametrize("path", [
    "/a/b/mod.py", "/a/b/.hidden", "/a/b/..two.py", "/a/b/noext", "/a/b/", "<string>", "pkg.tar.gz", "/a.b/c",
    "...",
])
def test_file_and_module_from_the_callers_path(named, path):
    logger, keep = named("corvane.test.paths")
    code = compile('probe.log_checked("corvane.test.paths", "info", "x"); logger.info("x")', path, "exec")
    exec(code, {"probe": probe, "logger": logger})
    native, library = keep.records
    assert_same(native, library)
    assert native.pathname == path


@pytest.mark.parametrize("change", [
    "threads_off", "processes_off", "multiprocessing_off", "no_caller", "level_renamed", "in_a_thread",
    "multiprocessing_loaded",
])
def test_the_modules_switches_are_read_at_each_line(named, monkeypatch, change):
    logger, keep = named("corvane.test.switches")
    if change == "threads_off":
        monkeypatch.setattr(logging, "logThreads", False)
    elif change == "processes_off":
        monkeypatch.setattr(logging, "logProcesses", False)
    elif change == "multiprocessing_off":
        monkeypatch.setattr(logging, "logMultiprocessing", False)
    elif change == "no_caller":
        monkeypatch.setattr(logging, "_srcfile", None)
    elif change == "level_renamed":
        monkeypatch.setitem(logging._levelToName, logging.INFO, "NOTICE")
    elif change == "multiprocessing_loaded":
        import multiprocessing  # noqa: F401  (its process name is then asked)
    if change == "in_a_thread":
        worker = threading.Thread(target=both, args=("corvane.test.switches", logger), name="worker 7")
        worker.start()
        worker.join()
    else:
        both("corvane.test.switches", logger)
    native, library = keep.records
    assert_same(native, library)
    if change == "in_a_thread":
        assert native.threadName == "worker 7"


class OwnRecord(logging.LogRecord):
    pass


class Marking(logging.Logger):
    def makeRecord(self, *args, **kwargs):
        record = super().makeRecord(*args, **kwargs)
        record.marked = True
        return record


def test_what_the_program_replaced_is_used(named, monkeypatch):
    # A record factory of the program's own.
    logger, keep = named("corvane.test.factory")
    monkeypatch.setattr(logging, "_logRecordFactory", OwnRecord)
    both("corvane.test.factory", logger)
    assert [type(r) for r in keep.records] == [OwnRecord, OwnRecord]
    monkeypatch.undo()
    # A logger class that makes its records itself.
    logger, keep = named("corvane.test.subclass", Marking)
    both("corvane.test.subclass", logger)
    assert [getattr(r, "marked", False) for r in keep.records] == [True, True]
    # A method replaced on one logger.
    logger, keep = named("corvane.test.instance")
    logger.findCaller = lambda *a, **k: ("elsewhere.py", 7, "far", None)
    both("corvane.test.instance", logger)
    assert [(r.filename, r.lineno, r.funcName) for r in keep.records] == [("elsewhere.py", 7, "far")] * 2


def test_filters_and_a_disabled_logger_still_decide(named):
    logger, keep = named("corvane.test.filters")
    logger.addFilter(lambda record: "keep" in record.msg)
    probe.log_checked("corvane.test.filters", "info", "drop me")
    probe.log_checked("corvane.test.filters", "info", "keep me")
    logger.disabled = True
    probe.log_checked("corvane.test.filters", "info", "keep, but disabled")
    assert [r.msg for r in keep.records] == ["keep me"]


def test_a_failing_handler_is_reported_not_raised(named):
    logger, keep = named("corvane.test.failing")

    class Failing(logging.Handler):
        def emit(self, record):
            raise RuntimeError("handler down")

        def handleError(self, record):
            raise RuntimeError("and its error handling too")

    logger.addHandler(Failing())
    seen = []
    import sys
    old, sys.unraisablehook = sys.unraisablehook, seen.append
    try:
        probe.log_checked("corvane.test.failing", "info", "x")
    finally:
        sys.unraisablehook = old
    assert len(keep.records) == 1
    assert [type(u.exc_value) for u in seen] == [RuntimeError]
