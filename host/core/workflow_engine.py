"""Runs a stored workflow on request (the timer's and the web API's entry point).

The steps of a workflow are the host's own business; this engine checks that the
workflow exists and answers its status. `WorkflowEngine.hook` lets a test decide
what a run does: a function (or coroutine function) taking the run's keywords.
"""

import inspect

from core.agent_storage import AgentStorage
from core.logger import get_logger

logger = get_logger("corvane.core.workflow_engine")


class WorkflowEngine:
    hook = None  # set by tests: called with the run's keywords, its answer returned

    def __init__(self, storage=None):
        self.storage = storage
        self.runs = []  # keyword maps of every run, in order

    async def run_workflow(self, agent_path, workflow_id, variables=None,
                           skill_registry=None, executor=None, llm_client=None):
        call = {"agent_path": agent_path, "workflow_id": workflow_id,
                "variables": variables, "skill_registry": skill_registry,
                "executor": executor, "llm_client": llm_client}
        self.runs.append(call)
        hook = type(self).hook
        if hook is not None:
            answer = hook(**call)
            return await answer if inspect.isawaitable(answer) else answer

        storage = self.storage if self.storage is not None else AgentStorage()
        if not storage.workflow_load(agent_path, workflow_id):
            logger.warning(f"workflow not found: {agent_path}:{workflow_id}")
            return {"status": "failed", "error": f"Workflow not found: {workflow_id}"}
        logger.info(f"workflow run: {agent_path}:{workflow_id}")
        return {"status": "completed", "workflow_id": workflow_id,
                "variables": dict(variables or {})}
