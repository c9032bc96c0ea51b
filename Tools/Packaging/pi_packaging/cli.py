"""What the packaging's commands share: the run that turns every refusal into one line on stderr."""
import sys

from .errors import PackagingError


def run_tool(prog, body):
    """Calls body(); a refusal prints one line, '<prog>: <problem>', and the exit status is 1, else 0."""
    try:
        body()
    except PackagingError as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{prog}: cannot write {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    return 0
