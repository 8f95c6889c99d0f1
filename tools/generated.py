"""Writing generated files, or checking that the committed ones are current."""
import argparse
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def check_flag(description):
    """The generators' one option: --check compares instead of writing."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--check", action="store_true", help="compare with the committed files")
    return parser.parse_args().check


def write_or_check(tool, files, check):
    """Writes `files` (path below the repository -> bytes), or with `check`
    lists those that differ from what is committed. Returns the exit status."""
    stale = []
    for name, data in files.items():
        path = ROOT / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    if stale:
        print(f"{tool}: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0
