"""Optional packages of skill groups. This machine installs nothing on demand, so a
group is ready exactly when its packages can already be imported."""

import importlib.util

from core.logger import get_logger

logger = get_logger("corvane.core.deps_checker")

SKILL_GROUPS = {
    "gui": ["mss"],
}


def ensure_skill_deps(group: str) -> bool:
    packages = SKILL_GROUPS.get(group)
    if packages is None:
        logger.warning(f"unknown skill group: {group}")
        return False
    missing = [p for p in packages if importlib.util.find_spec(p) is None]
    if missing:
        logger.warning(f"skill group {group}: missing {', '.join(missing)}")
        return False
    return True
