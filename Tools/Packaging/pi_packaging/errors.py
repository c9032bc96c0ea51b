"""The one error every refusal of the packaging raises: a one-line message that names the problem."""


class PackagingError(Exception):
    """A refusal. str(error) is one line naming what is wrong; callers print it as it is."""

    def __init__(self, message):
        super().__init__(" ".join(str(message).split()))
