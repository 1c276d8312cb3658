"""Where an agent's produced files (documents, exports) go."""

from pathlib import Path

from core.agent_storage import agent_folder_name, agents_root


def get_agent_userfiles_dir(agent_path: str) -> Path:
    """<data>/agents/<agent>/userfiles; not created here, callers create it.

    Calls without a known agent (no or empty path) share the "default" agent's folder.
    """
    return agents_root() / agent_folder_name(agent_path or "default") / "userfiles"
