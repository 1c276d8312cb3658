"""Chat adapter base and the chat records passed between adapters and the host."""

from dataclasses import dataclass, field
from typing import Any, Dict, Optional

from core.logger import get_logger


@dataclass
class ChatMessage:
    """An inbound message; `raw_data` holds the platform's event as received."""

    platform: str  # "feishu" or "wechat"
    chat_id: str
    user_id: str
    username: str = ""
    text: str = ""
    is_group: bool = False
    reply_to: Optional[str] = None
    raw_data: Dict[str, Any] = field(default_factory=dict)


@dataclass
class ChatResponse:
    """An agent's answer; metadata["is_group"] marks a group reply, parse_mode
    "markdown" asks for markdown where the channel has it."""

    chat_id: str
    user_id: str = ""
    text: str = ""
    reply_to: Optional[str] = None
    metadata: Dict[str, Any] = field(default_factory=dict)
    parse_mode: str = "text"


class BaseChatBot:
    """Built with keyword settings (any are accepted). The host routes each inbound
    message that reaches `_handle_message`; here that is `on_message`, a coroutine
    function a test or embedding code sets, and every message is kept in `received`."""

    platform_name = ""

    def __init__(self, **settings):
        self.config = dict(settings)
        self.token = settings.get("token") or ""
        self.logger = get_logger(f"corvane.chatbot.{self.platform_name or type(self).__name__.lower()}")
        self._running = False
        self.on_message = None
        self.received = []

    async def _handle_message(self, msg: ChatMessage):
        self.received.append(msg)
        if self.on_message is not None:
            await self.on_message(msg)

    async def start(self):
        raise NotImplementedError

    async def stop(self):
        raise NotImplementedError

    async def send_message(self, response: ChatResponse) -> bool:
        raise NotImplementedError
