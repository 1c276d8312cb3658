"""Per-agent alarms and workflows, kept as JSON files under the data folder.

Layout: <base>/agents/<agent folder>/alarms.json and workflows.json, each a JSON list
of records. Every call reads the files afresh, so any number of instances (the timer's
thread, the alarm engine, the web API) see the same data, and a new instance after a
restart sees what the old one wrote.
"""

import json
import os
import tempfile
import threading
from pathlib import Path
from urllib.parse import quote, unquote

from core.utils import data_dir

# Instances share files, and callers run on several threads without a lock of
# their own: read-modify-write cycles are serialised here.
_lock = threading.RLock()

_EMPTY_PATH_FOLDER = "%"  # quote() never yields a lone "%", so this cannot clash


def agent_folder_name(agent_path: str) -> str:
    """A reversible, single-component folder name for an agent path."""
    if not isinstance(agent_path, str):
        raise TypeError(f"agent path must be text, not {type(agent_path).__name__}")
    if agent_path == "":
        return _EMPTY_PATH_FOLDER
    name = quote(agent_path, safe="")
    if name.startswith("."):  # ".", ".." and hidden names must not act as folders
        name = "%2E" + name[1:]
    return name


def agent_path_from_folder(name: str) -> str:
    return "" if name == _EMPTY_PATH_FOLDER else unquote(name)


def agents_root(base_dir=None) -> Path:
    return Path(base_dir if base_dir is not None else data_dir()) / "agents"


def write_json_atomic(path: Path, value) -> None:
    """Replace `path` with `value` as JSON; a crash mid-write leaves the old file."""
    path.parent.mkdir(parents=True, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=f".{path.name}.", suffix=".tmp", dir=path.parent)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False, indent=2)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise


class AgentStorage:
    def __init__(self, base_dir=None):
        self.base_dir = Path(base_dir) if base_dir is not None else data_dir()

    # --- files --------------------------------------------------------------

    def _file(self, agent_path: str, kind: str) -> Path:
        return agents_root(self.base_dir) / agent_folder_name(agent_path) / f"{kind}.json"

    def _read(self, agent_path: str, kind: str) -> list:
        path = self._file(agent_path, kind)
        try:
            text = path.read_text(encoding="utf-8")
        except FileNotFoundError:
            return []
        records = json.loads(text)
        if not isinstance(records, list):
            raise ValueError(f"{path}: expected a JSON list")
        return records

    def _write(self, agent_path: str, kind: str, records: list) -> None:
        write_json_atomic(self._file(agent_path, kind), records)

    # --- alarms -------------------------------------------------------------

    def alarm_load(self, agent_path: str) -> list:
        return self._read(agent_path, "alarms")

    def alarm_save(self, agent_path: str, alarm: dict) -> None:
        """Store an alarm; one with the same alarm_id is replaced in place."""
        with _lock:
            alarms = self._read(agent_path, "alarms")
            alarm_id = alarm.get("alarm_id")
            for i, existing in enumerate(alarms):
                if alarm_id is not None and existing.get("alarm_id") == alarm_id:
                    alarms[i] = dict(alarm)
                    break
            else:
                alarms.append(dict(alarm))
            self._write(agent_path, "alarms", alarms)

    def alarm_get(self, agent_path: str, alarm_id: str):
        for alarm in self._read(agent_path, "alarms"):
            if alarm.get("alarm_id") == alarm_id:
                return alarm  # freshly parsed: the caller may change it freely
        return None

    def alarm_update(self, agent_path: str, alarm_id: str, changes: dict) -> bool:
        with _lock:
            alarms = self._read(agent_path, "alarms")
            found = False
            for alarm in alarms:
                if alarm.get("alarm_id") == alarm_id:
                    alarm.update(changes)
                    found = True
            if found:
                self._write(agent_path, "alarms", alarms)
            return found

    def alarm_delete(self, agent_path: str, alarm_id: str) -> bool:
        # A record without alarm_id counts as "", so a full replacement (delete each
        # loaded record by its id, "" when it has none) really empties the list.
        with _lock:
            alarms = self._read(agent_path, "alarms")
            kept = [a for a in alarms if a.get("alarm_id", "") != alarm_id]
            if len(kept) == len(alarms):
                return False
            self._write(agent_path, "alarms", kept)
            return True

    # --- agents -------------------------------------------------------------

    def get_all_agent_paths(self) -> list:
        """Every agent the data folder knows, with stored records or without."""
        root = agents_root(self.base_dir)
        if not root.is_dir():
            return []
        return sorted(agent_path_from_folder(p.name) for p in root.iterdir() if p.is_dir())

    # --- workflows ----------------------------------------------------------

    @staticmethod
    def _is_workflow(record: dict, workflow_id) -> bool:
        return record.get("workflow_id") == workflow_id or record.get("id") == workflow_id

    def workflow_list(self, agent_path: str) -> list:
        return self._read(agent_path, "workflows")

    def workflow_load(self, agent_path: str, workflow_id: str):
        for record in self._read(agent_path, "workflows"):
            if self._is_workflow(record, workflow_id):
                return record
        return None

    def workflow_save(self, agent_path: str, workflow: dict) -> None:
        """Store a workflow (the host's editor does this); same id replaces."""
        workflow_id = workflow.get("workflow_id") or workflow.get("id")
        with _lock:
            records = self._read(agent_path, "workflows")
            for i, existing in enumerate(records):
                if workflow_id and self._is_workflow(existing, workflow_id):
                    records[i] = dict(workflow)
                    break
            else:
                records.append(dict(workflow))
            self._write(agent_path, "workflows", records)

    def workflow_update(self, agent_path: str, workflow_id: str, changes: dict) -> bool:
        with _lock:
            records = self._read(agent_path, "workflows")
            for record in records:
                if self._is_workflow(record, workflow_id):
                    record.update(changes)
                    self._write(agent_path, "workflows", records)
                    return True
            return False
