"""The one error every refusal of the packaging raises: a one-line message that names the problem."""


class PackagingError(Exception):
    """A refusal. str(error) is one line naming what is wrong; callers print it as it is."""

    def __init__(self, message):
        super().__init__(" ".join(str(message).split()))


class Interrupted(BaseException):
    """SIGINT or SIGTERM arrived (a BaseException, as KeyboardInterrupt is, so that no handler of ordinary
    errors swallows it; cleanup in `finally` blocks still runs). `written`: the outputs were all in place."""

    def __init__(self, signal_name, signal_number):
        super().__init__(signal_name)
        self.signal_name = signal_name
        self.signal_number = signal_number
        self.written = False
