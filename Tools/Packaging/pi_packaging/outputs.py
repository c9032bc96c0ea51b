# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A tool's inputs read with a one-line refusal, and its outputs written all or nothing: each to a temporary file
beside it, then all renamed into place. Inputs must be regular files: a device or a FIFO would be read without
end, or hang. No output may be one of the inputs or another output, under any name (a hard link or a symbolic
link to it is the same file); one that exists must be a regular file that is not read-only, so that a device
(/dev/null, for root) or a file kept read-only is never replaced; a missing one needs an existing folder.
Single-threaded; touches only the paths given and the temporaries beside the outputs."""
import os
import stat
import tempfile

import interrupts

from .errors import Interrupted, PackagingError

STAGING_PREFIX = ".pi_packaging."


def read_input(path, what=None):
    """The bytes of the regular file `path`, or a PackagingError naming it (and `what` it should be)."""
    named = f"{what + ' ' if what else ''}{path}"
    try:
        # Not blocking: opening a FIFO must not wait for a writer before it can be refused.
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        raise PackagingError(f"cannot read {named}: {error.strerror}") from None
    with os.fdopen(descriptor, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise PackagingError(f"cannot read {named}: it is not a regular file")
        try:
            return f.read()
        except OSError as error:
            raise PackagingError(f"cannot read {named}: {error.strerror}") from None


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


def check_outputs(outputs, inputs):
    """Refuses, before any work, every output check_distinct refuses, and one that exists but is not a regular
    file or is read-only, or whose folder does not exist."""
    check_distinct(outputs, inputs)
    for path in outputs:
        try:
            found = os.stat(path)
        except FileNotFoundError:
            folder = os.path.dirname(os.path.abspath(path))
            if not os.path.isdir(folder):
                raise PackagingError(f"cannot write {path}: its folder {folder} does not exist") from None
            continue
        except OSError as error:
            raise PackagingError(f"cannot write {path}: {error.strerror}") from None
        if not stat.S_ISREG(found.st_mode):
            raise PackagingError(f"the output {path} exists and is not a regular file: only a regular file is replaced")
        if not found.st_mode & 0o222 or not os.access(path, os.W_OK):
            raise PackagingError(f"the output {path} is read-only: it is not replaced")


def write_all(outputs, inputs=(), check=None):
    """Writes `outputs`, a dict {path: bytes} or a list of (path, bytes), after check_outputs(outputs, inputs);
    returns [(path, size)]. `check`, when given, is called with {path: temporary file} once every output is
    written and before any is renamed, and may refuse them by raising. On a failure or an interruption before
    the renames no output path has been touched (the temporaries are removed); the renames themselves are not
    interrupted."""
    items = list(outputs.items() if isinstance(outputs, dict) else outputs)
    check_outputs([path for path, _ in items], list(inputs))
    staged = []  # (temporary, path), each recorded before an interruption can land
    try:
        for path, data in items:
            _stage(path, data, staged)
        if check is not None:
            check({path: temporary for temporary, path in staged})
        try:
            with interrupts.deferred():  # an interruption waits until every output is in place
                for temporary, path in staged:
                    try:
                        os.replace(temporary, path)
                    except OSError as error:
                        raise _write_error(path, error) from None
        except Interrupted as interruption:
            interruption.written = True
            raise
    finally:
        with interrupts.deferred():
            for temporary, _ in staged:
                if os.path.exists(temporary):
                    os.remove(temporary)
    return [(path, len(data)) for path, data in items]


def _stage(path, data, staged):
    """A temporary file beside `path` holding `data`, with the mode of an ordinary new file, added to `staged`."""
    try:
        with interrupts.deferred():
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=STAGING_PREFIX)
            staged.append((temporary, path))
    except OSError as error:
        raise _write_error(path, error) from None
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        os.chmod(temporary, 0o666 & ~_umask())  # as an ordinary new file, not mkstemp's private one
    except OSError as error:
        raise _write_error(path, error) from None


def _write_error(path, error):
    """The refusal for an output that cannot be written, naming that output (never the temporary)."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        return PackagingError(f"cannot write {path}: its folder {folder} does not exist")
    return PackagingError(f"cannot write {path}: {error.strerror}")


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask
