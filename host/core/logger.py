"""Named loggers; configuring handlers and levels is the host process's business."""

import logging


def get_logger(name: str) -> logging.Logger:
    """The logger of a dotted name such as "corvane.skills.system"."""
    return logging.getLogger(name)
