"""Websites the agents know: a few built in, the rest added by agents and kept in
<data>/sites.json. Each site may have a browser profile of the same name."""

import json
import re
from pathlib import Path

from core.agent_storage import write_json_atomic
from core.browser_profile import get_browser_profile_manager
from core.utils import data_dir

BUILTIN_SITES = [
    {"name": "github", "display_name": "GitHub", "login_url": "https://github.com/login",
     "home_url": "https://github.com/", "category": "dev"},
    {"name": "google", "display_name": "Google", "login_url": "https://accounts.google.com/",
     "home_url": "https://www.google.com/", "category": "search"},
]

_NAME = re.compile(r"[a-z0-9][a-z0-9_-]{0,63}")
_FIELDS = ("name", "display_name", "login_url", "home_url", "category")


class SiteRegistry:
    def __init__(self, path=None):
        self.path = Path(path) if path is not None else data_dir() / "sites.json"

    def _custom(self) -> list:
        try:
            sites = json.loads(self.path.read_text(encoding="utf-8"))
        except FileNotFoundError:
            return []
        return sites if isinstance(sites, list) else []

    def _with_status(self, site: dict, builtin: bool) -> dict:
        profile = get_browser_profile_manager().get_profile(site["name"])
        return {**{k: site.get(k, "") for k in _FIELDS}, "builtin": builtin,
                "has_profile": profile.exists()}

    def list_sites(self, category: str = "") -> list:
        sites = [self._with_status(s, True) for s in BUILTIN_SITES]
        sites += [self._with_status(s, False) for s in self._custom()]
        return [s for s in sites if not category or s["category"] == category]

    def to_summary(self) -> dict:
        sites = self.list_sites()
        categories = {}
        for s in sites:
            categories[s["category"]] = categories.get(s["category"], 0) + 1
        return {"total": len(sites),
                "builtin": sum(1 for s in sites if s["builtin"]),
                "custom": sum(1 for s in sites if not s["builtin"]),
                "with_profile": sum(1 for s in sites if s["has_profile"]),
                "categories": categories,
                "sites": sites}

    def get_site(self, name: str):
        for site in self.list_sites():
            if site["name"] == name:
                return site
        return None

    def add_site(self, site: dict) -> dict:
        """Add or replace a custom site; refusals are value errors saying why."""
        name = site.get("name")
        if not isinstance(name, str) or not _NAME.fullmatch(name):
            raise ValueError(f"Invalid website name: {name!r} (use lower-case letters, "
                             "digits, '-' or '_', at most 64 characters)")
        if any(b["name"] == name for b in BUILTIN_SITES):
            raise ValueError(f"Built-in website cannot be replaced: {name}")
        record = {k: site.get(k) or "" for k in _FIELDS}
        record["display_name"] = record["display_name"] or name
        record["category"] = record["category"] or "custom"
        custom = [s for s in self._custom() if s.get("name") != name] + [record]
        write_json_atomic(self.path, custom)
        return self._with_status(record, False)

    def remove_site(self, name: str) -> bool:
        custom = self._custom()
        kept = [s for s in custom if s.get("name") != name]
        if len(kept) == len(custom):
            return False  # built in, or never added
        write_json_atomic(self.path, kept)
        return True

    def init_profiles(self) -> list:
        """Create the missing profile of every site; answers the ones created."""
        manager = get_browser_profile_manager()
        created = []
        for site in self.list_sites():
            if not site["has_profile"]:
                profile = manager.create_profile(name=site["name"],
                                                 display_name=site["display_name"],
                                                 login_url=site["login_url"])
                created.append(profile.to_dict())
        return created


_registry = None


def get_site_registry() -> SiteRegistry:
    """The process's registry; a new one when the data folder has changed."""
    global _registry
    path = data_dir() / "sites.json"
    if _registry is None or _registry.path != path:
        _registry = SiteRegistry(path)
    return _registry


def reset_site_registry() -> None:
    global _registry
    _registry = None
