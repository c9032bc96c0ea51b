"""A tool's inputs read with a one-line refusal, and its outputs written all or nothing: each to a temporary
file beside it, then all renamed into place. No output may be one of the inputs or another output, under any
name: a hard link or a symbolic link to it is the same file."""
import os
import signal
import tempfile

from .errors import Interrupted, PackagingError

STAGING_PREFIX = ".pi_packaging."
_HELD_SIGNALS = {signal.SIGINT, signal.SIGTERM}


def read_input(path, what=None):
    """The bytes of `path`, or a PackagingError naming it (and `what` it should be)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        raise PackagingError(f"cannot read {what + ' ' if what else ''}{path}: {error.strerror}") from None


def same_file(a, b):
    """Whether paths a and b name one file: the same inode when both exist, else the same resolved path."""
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def check_distinct(outputs, inputs):
    """Refuses an output path that is an input or another output."""
    for index, path in enumerate(outputs):
        for source in inputs:
            if same_file(path, source):
                raise PackagingError(f"the output {path} is the input {source}: this tool never writes over its input")
        for other in outputs[:index]:
            if same_file(path, other):
                raise PackagingError(f"the outputs {other} and {path} are one file: one would be lost")


def write_all(outputs, inputs=(), check=None):
    """Writes `outputs`, a dict {path: bytes} or a list of (path, bytes), after check_distinct(outputs, inputs).
    `check`, when given, is called with {path: temporary file} once every output is written and before any is
    renamed, and may refuse them by raising. On a failure or an interruption before the renames no output path
    has been touched (the temporaries are removed); the renames themselves are not interrupted."""
    items = list(outputs.items() if isinstance(outputs, dict) else outputs)
    check_distinct([path for path, _ in items], list(inputs))
    staged = []
    try:
        for path, data in items:
            staged.append((_stage(path, data), path))
        if check is not None:
            check({path: temporary for temporary, path in staged})
        try:
            with _signals_held():
                for temporary, path in staged:
                    try:
                        os.replace(temporary, path)
                    except OSError as error:
                        raise _write_error(path, error) from None
        except Interrupted as interruption:  # held back until every output was in place
            interruption.written = True
            raise
    finally:
        for temporary, _ in staged:
            if os.path.exists(temporary):
                os.remove(temporary)


def _stage(path, data):
    """A temporary file beside `path` holding `data`, with the mode of an ordinary new file."""
    try:
        handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=STAGING_PREFIX)
    except OSError as error:
        raise _write_error(path, error) from None
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        os.chmod(temporary, 0o666 & ~_umask())  # as an ordinary new file, not mkstemp's private one
    except BaseException as error:
        os.remove(temporary)
        if isinstance(error, OSError):
            raise _write_error(path, error) from None
        raise
    return temporary


def _write_error(path, error):
    """The refusal for an output that cannot be written, naming that output (never the temporary)."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        return PackagingError(f"cannot write {path}: its folder {folder} does not exist")
    return PackagingError(f"cannot write {path}: {error.strerror}")


class _signals_held:
    """Holds SIGINT and SIGTERM back while the outputs are renamed into place, so an interruption leaves all
    of them or none; a held signal is delivered on leaving."""

    def __enter__(self):
        self._mask = signal.pthread_sigmask(signal.SIG_BLOCK, _HELD_SIGNALS)

    def __exit__(self, *_):
        signal.pthread_sigmask(signal.SIG_SETMASK, self._mask)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask
