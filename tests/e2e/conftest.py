"""Shared set-up of the end-to-end tests: the simulated host on the import path."""

import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))

from simhost import PROGRAM_DIR  # noqa: E402


def pytest_collection_modifyitems(config, items):
    if os.geteuid() != 0:
        skip = pytest.mark.skip(reason="the simulated host needs root")
        for item in items:
            item.add_marker(skip)


@pytest.fixture
def bin_path():
    """Path of a built program: bin_path('Morwick')."""
    def get(name: str) -> Path:
        p = PROGRAM_DIR / name
        if not p.exists():
            pytest.fail(f"{p} is not built")
        return p
    return get


@pytest.fixture(autouse=True, scope="session")
def host_usr_stays_untouched():
    """No test may change the host's /usr (the machines see it as a lower layer)."""
    def snapshot():
        return sorted(os.listdir("/usr")), sorted(os.listdir("/usr/bin")), sorted(os.listdir("/usr/local/bin"))
    before = snapshot()
    yield
    assert snapshot() == before, "a test changed the host's /usr"
