"""A clock for the modules' test hooks (`_set_clock`): it reads `now`, which only the
test moves, by setting it or, for a datetime, with `advance(**timedelta keywords)`."""

from datetime import timedelta


class Clock:
    def __init__(self, now):
        self.now = now

    def __call__(self):
        return self.now

    def advance(self, **delta):
        self.now += timedelta(**delta)
