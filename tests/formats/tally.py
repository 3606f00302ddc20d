"""Checks counted and reported, and programs run, for the format test scripts."""
import subprocess


class Tally:
    def __init__(self):
        self.passes = 0
        self.failures = []

    def check(self, ok, what):
        if ok:
            self.passes += 1
        else:
            self.failures.append(what)
            print("FAIL:", what)

    def summary(self):
        """Prints the counts; the exit status of the script."""
        print("%d passed, %d failed" % (self.passes, len(self.failures)))
        return 1 if self.failures else 0


def run(args, cwd=None):
    p = subprocess.run(args, cwd=cwd, capture_output=True, timeout=120)
    return p.returncode, p.stdout, p.stderr
