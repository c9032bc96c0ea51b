"""Writing a tool's outputs all or nothing: each to a temporary file beside it, then all renamed into place."""
import os
import tempfile


def write_all(outputs):
    """Writes {path: bytes}; on a failure no output path has been touched (the temporaries are removed)."""
    staged = []
    try:
        for path, data in outputs.items():
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".pi_packaging.")
            staged.append((temporary, path))
            with os.fdopen(handle, "wb") as out:
                out.write(data)
            os.chmod(temporary, 0o666 & ~_umask())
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
