"""Browser profiles: one folder per website, holding the browser's user data and
the saved cookies ("cookies.json"), plus a few preset profiles offered to agents.

Base folder: CORVANE_BROWSER_PROFILES_DIR, else <data>/browser_profiles. Screenshots
go into its "screenshots" folder, which is not a profile.
"""

import hashlib
import json
import os
import re
import shutil
from datetime import datetime
from pathlib import Path

from core.agent_storage import write_json_atomic
from core.utils import data_dir

COOKIES_FILE = "cookies.json"
META_FILE = "profile.json"  # marks a folder as a profile

# name -> (display name, login page)
PRESETS = {
    "github": ("GitHub", "https://github.com/login"),
    "google": ("Google", "https://accounts.google.com/"),
}

_SAFE = re.compile(r"[^A-Za-z0-9._-]")
_RESERVED = {"screenshots"}  # folders of the base folder that are not profiles


def _folder_name(name: str) -> str:
    """A folder name for any profile name: plain names stay as they are; others
    are cleaned and tagged with a hash so that distinct names never share one."""
    if not isinstance(name, str):
        raise TypeError(f"profile name must be text, not {type(name).__name__}")
    safe = _SAFE.sub("_", name)[:64].lstrip(".")
    if safe == name and safe and safe not in _RESERVED:
        return safe
    digest = hashlib.sha1(name.encode("utf-8", "surrogatepass")).hexdigest()[:12]
    return f"{safe or 'profile'}-{digest}"


class BrowserProfile:
    def __init__(self, base_dir: Path, name: str):
        self.name = name
        self.profile_dir = Path(base_dir) / _folder_name(name)

    @property
    def cookies_file(self) -> Path:
        return self.profile_dir / COOKIES_FILE

    def _meta_file(self) -> Path:
        return self.profile_dir / META_FILE

    def exists(self) -> bool:
        return self._meta_file().is_file()

    def metadata(self) -> dict:
        try:
            return json.loads(self._meta_file().read_text(encoding="utf-8"))
        except (FileNotFoundError, ValueError):
            return {"name": self.name, "display_name": self.name, "login_url": ""}

    def ensure_dirs(self) -> None:
        self.profile_dir.mkdir(parents=True, exist_ok=True)
        if not self.exists():
            self.write_metadata(self.name, "")

    def write_metadata(self, display_name: str, login_url: str) -> None:
        meta = {"name": self.name, "display_name": display_name or self.name,
                "login_url": login_url or "",
                "created_at": self.metadata().get("created_at") or datetime.now().isoformat()}
        write_json_atomic(self._meta_file(), meta)

    def save_cookies(self, cookies) -> None:
        self.profile_dir.mkdir(parents=True, exist_ok=True)
        write_json_atomic(self.cookies_file, list(cookies))

    def load_cookies(self) -> list:
        try:
            cookies = json.loads(self.cookies_file.read_text(encoding="utf-8"))
        except (FileNotFoundError, ValueError):
            return []  # nothing saved, or a file no browser could use
        return cookies if isinstance(cookies, list) else []

    def clear_cookies(self) -> None:
        try:
            self.cookies_file.unlink()
        except FileNotFoundError:
            pass

    def to_dict(self) -> dict:
        meta = self.metadata()
        return {"name": self.name,
                "display_name": meta.get("display_name") or self.name,
                "login_url": meta.get("login_url", ""),
                "created_at": meta.get("created_at", ""),
                "profile_dir": str(self.profile_dir),
                "has_cookies": self.cookies_file.is_file()}


class BrowserProfileManager:
    def __init__(self, base_dir=None):
        self.base_dir = Path(base_dir) if base_dir is not None else default_base_dir()

    def get_profile(self, name: str) -> BrowserProfile:
        return BrowserProfile(self.base_dir, name)

    def _profiles(self) -> list:
        if not self.base_dir.is_dir():
            return []
        found = []
        for folder in sorted(self.base_dir.iterdir()):
            meta = folder / META_FILE
            if meta.is_file():
                try:
                    name = json.loads(meta.read_text(encoding="utf-8"))["name"]
                except (ValueError, KeyError, TypeError):
                    continue
                found.append(BrowserProfile(self.base_dir, name))
        return found

    def list_profiles(self) -> list:
        return [p.to_dict() for p in self._profiles()]

    def get_preset_names(self) -> list:
        return list(PRESETS)

    def get_total_size_mb(self) -> float:
        total = 0
        for root, _dirs, files in os.walk(self.base_dir):
            for f in files:
                try:
                    total += os.lstat(os.path.join(root, f)).st_size
                except OSError:
                    pass  # a browser may remove files while we count
        return total / (1024 * 1024)

    def create_profile(self, name, display_name="", login_url="") -> BrowserProfile:
        """Create the profile; for an existing one, update the names given."""
        if not name:
            raise ValueError("profile name must not be empty")
        profile = self.get_profile(name)
        known = profile.metadata() if profile.exists() else {}
        preset_display, preset_login = PRESETS.get(name, ("", ""))
        profile.profile_dir.mkdir(parents=True, exist_ok=True)
        profile.write_metadata(display_name or known.get("display_name") or preset_display,
                               login_url or known.get("login_url") or preset_login)
        return profile

    def delete_profile(self, name: str) -> bool:
        profile = self.get_profile(name)
        if not profile.profile_dir.is_dir():
            return False
        shutil.rmtree(profile.profile_dir)
        return True


def default_base_dir() -> Path:
    configured = os.environ.get("CORVANE_BROWSER_PROFILES_DIR", "").strip()
    return Path(configured) if configured else data_dir() / "browser_profiles"


_manager = None


def get_browser_profile_manager() -> BrowserProfileManager:
    """The process's manager; a new one when the configured folder has changed."""
    global _manager
    base = default_base_dir()
    if _manager is None or _manager.base_dir != base:
        _manager = BrowserProfileManager(base)
    return _manager


def reset_browser_profile_manager() -> None:
    global _manager
    _manager = None
