"""The package as pip and importlib know it, and the variable that names its library, from an
installed tree (see run-installed.sh)."""
import importlib.metadata
import os
import subprocess
import sys
from pathlib import Path

import pytest

import morvane

TREE = os.environ.get("MORVANE_TEST_TREE")
VERSION = os.environ.get("MORVANE_TEST_VERSION")
installed = pytest.mark.skipif(TREE is None, reason="not run from an installed tree")


@installed
def test_the_version_is_the_projects_to_the_package_and_to_importlib_metadata():
    assert morvane.__version__ == VERSION
    assert importlib.metadata.version("morvane") == VERSION
    distribution = importlib.metadata.distribution("morvane")
    assert Path(distribution.locate_file("morvane")).resolve() == \
        Path(morvane.__file__).resolve().parent


def load_with(library):
    """A fresh Python that loads libmorvane with MORVANE_LIBRARY set: its exit code and error."""
    environment = dict(os.environ, MORVANE_LIBRARY=library)
    done = subprocess.run([sys.executable, "-c", "import morvane; morvane.version()"],
                          env=environment, capture_output=True, text=True)
    return done.returncode, done.stderr.strip().splitlines()[-1] if done.stderr else ""


@installed
@pytest.mark.parametrize("library,problem", [
    ("lib/morvane/morvane.vbx", "not libmorvane"),     # the tool's library, not this one
    ("share/man/man1/morvane.1", "invalid ELF header"),
    ("lib/no-such-library.so", "No such file"),
])
def test_a_file_that_is_not_libmorvane_is_an_oserror_naming_the_variable(library, problem):
    code, error = load_with(os.path.join(TREE, library))
    assert code != 0
    assert error.startswith("OSError: cannot load libmorvane from the file that "
                            "MORVANE_LIBRARY names"), error
    assert problem in error and "MORVANE_VBX" in error


@installed
def test_the_variable_naming_libmorvane_is_taken():
    library = next(Path(TREE).glob("lib*/libmorvane.so.*.*"))
    assert load_with(str(library)) == (0, "")
