"""The host's configuration: <data>/config.json, read when the manager is made."""

import json
from dataclasses import dataclass, fields
from pathlib import Path

from core.utils import data_dir


@dataclass
class AppConfig:
    public_url: str = ""  # the web server's address as users reach it, no trailing "/"
    host: str = "127.0.0.1"
    port: int = 8767


class ConfigManager:
    def __init__(self, data_dir_path=None):
        self.data_dir = Path(data_dir_path) if data_dir_path is not None else data_dir()
        self.config_file = self.data_dir / "config.json"
        self.config = self._load()

    def _load(self) -> AppConfig:
        try:
            stored = json.loads(self.config_file.read_text(encoding="utf-8"))
        except FileNotFoundError:
            return AppConfig()
        known = {f.name for f in fields(AppConfig)}
        return AppConfig(**{k: v for k, v in stored.items() if k in known})


_manager = None


def get_config() -> ConfigManager:
    """The process's manager; a new one when the data folder has changed."""
    global _manager
    if _manager is None or _manager.data_dir != data_dir():
        _manager = ConfigManager()
    return _manager


def reset_config() -> None:
    global _manager
    _manager = None
