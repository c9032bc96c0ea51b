"""A tool's inputs read with a one-line refusal, and its outputs written all or nothing: each to a temporary
file beside it, then all renamed into place."""
import os
import tempfile

from .errors import PackagingError


def read_input(path, what=None):
    """The bytes of `path`, or a PackagingError naming it (and `what` it should be)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        raise PackagingError(f"cannot read {what + ' ' if what else ''}{path}: {error.strerror}") from None


def write_all(outputs, check=None):
    """Writes {path: bytes}. `check`, when given, is called with {path: temporary file} once every output is
    written and before any is renamed, and may refuse them by raising. On a failure no output path has been
    touched (the temporaries are removed)."""
    staged = []
    try:
        for path, data in outputs.items():
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".pi_packaging.")
            staged.append((temporary, path))
            with os.fdopen(handle, "wb") as out:
                out.write(data)
            os.chmod(temporary, 0o666 & ~_umask())  # as an ordinary new file, not mkstemp's private one
        if check is not None:
            check({path: temporary for temporary, path in staged})
        for temporary, path in staged:
            os.replace(temporary, path)
    finally:
        for temporary, _ in staged:
            if os.path.exists(temporary):
                os.remove(temporary)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask
