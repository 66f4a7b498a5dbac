"""Shared by the data generators: write a generated file so that a failed run never leaves a
half-written file in place of a good one."""
import os
import tempfile


def write_atomically(path, data):
    """Writes `data` to a temporary file in the target's folder and renames it over `path`."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix='.' + os.path.basename(path) + '.')
    try:
        with os.fdopen(fd, 'wb') as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
