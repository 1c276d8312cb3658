"""The web API server, reduced to what runs without serving: setting up the
platform's own agents in <data>/agents/<agent>/agent.json."""

import json
import logging
from datetime import datetime

from core.agent_storage import agent_folder_name, write_json_atomic

DEFAULT_AGENT = "default"
CONFIG_HELPER_AGENT = "config_helper"

logger = logging.getLogger("corvane.web.api_server")


class APIServer:
    def __init__(self, core):
        self.core = core
        self.config_mgr = core.config_mgr
        self.llm = core.llm
        self.executor = core.executor

    def _ensure_agent(self, agent_path, display_name, role):
        """Create the agent, or refresh its description keeping its creation time.

        Answers whether it worked; a file that cannot be read or written is logged
        and reported, as the server reports set-up failures at start-up."""
        path = self.config_mgr.data_dir / "agents" / agent_folder_name(agent_path) / "agent.json"
        now = datetime.now().isoformat()
        try:
            try:
                agent = json.loads(path.read_text(encoding="utf-8"))
            except FileNotFoundError:
                agent = {"created_at": now}
            agent.update({"agent_path": agent_path, "display_name": display_name,
                          "role": role, "updated_at": now})
            write_json_atomic(path, agent)
        except (OSError, ValueError) as e:
            logger.error("cannot set up agent %s: %s", agent_path, e)
            return False
        return True

    def _ensure_default_agent(self):
        return self._ensure_agent(DEFAULT_AGENT, "Default agent",
                                  "General assistant that answers users.")

    def _ensure_config_helper(self):
        return self._ensure_agent(CONFIG_HELPER_AGENT, "Configuration assistant",
                                  "Configures the platform through its administration API.")
