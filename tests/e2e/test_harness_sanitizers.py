"""The sanitizer builds' findings reach the harness from inside the simulated
host: a program that leaks on purpose, run in the chroot and namespaces the
programs run in (with the fabricated and with a real /proc), makes the run
fail with LeakSanitizer's report, even when it closed its standard error; a
program without a finding passes."""

import pytest

from simhost import BUILD_DIR, Machine, SanitizerReport

PROBE = BUILD_DIR / "tests" / "leak_probe"
CI_OPTIONS = {"ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1:strict_string_checks=1",
              "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}

pytestmark = pytest.mark.skipif(not PROBE.exists(), reason="leak_probe is built by the sanitizer build only")


@pytest.mark.parametrize("proc", ["fake", "real"])
@pytest.mark.parametrize("args", [[], ["closed"]], ids=["stderr", "stderr-closed"])
def test_a_leak_inside_the_machine_fails_the_run(proc, args):
    with Machine(proc=proc) as m:
        m.install(str(PROBE), "/usr/local/bin/leak_probe")
        with pytest.raises(SanitizerReport) as e:
            m.run(["/usr/local/bin/leak_probe"] + args, env=CI_OPTIONS)
        text = str(e.value)
        assert "ERROR: LeakSanitizer: detected memory leaks" in text
        assert "Direct leak of 4096 byte(s) in 1 object(s)" in text
        assert "rc=134" in text                    # abort_on_error: the status shows it too
        # The report was taken away: the next run of the machine starts clean.
        assert m.run(["/bin/true"]).rc == 0


def test_a_program_without_finding_passes():
    with Machine(proc="fake") as m:
        m.install(str(BUILD_DIR / "tests" / "ostype_probe"), "/usr/local/bin/ostype_probe")
        r = m.run(["/usr/local/bin/ostype_probe"], env=CI_OPTIONS)
        assert r.rc == 0 and r.stdout.strip() != ""
