"""Waiting on conditions, and what a process is blocked in."""
import errno
import os
import platform
import time


class Timeout(Exception):
    pass


def poll(condition, what, timeout, interval=0.01):
    """Calls condition() until it returns something true; that value. Fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out waiting for %s" % what)
        time.sleep(interval)


# System call numbers, for reading /proc/PID/syscall.
SYSTEM_CALLS = {
    "x86_64": {"read": 0, "clock_nanosleep": 230},
    "aarch64": {"read": 63, "clock_nanosleep": 115},
}


def in_system_call(pid, name, first_argument=None):
    """True when process `pid` is blocked in system call `name` (with that first argument)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    number = SYSTEM_CALLS[platform.machine()][name]
    if not fields or fields[0] != str(number):
        return False
    return first_argument is None or (len(fields) > 1 and int(fields[1], 16) == first_argument)


PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mode_probe.py")


class Probe:
    """The files of one run of mode_probe.py, in `directory`."""

    def __init__(self, directory):
        self.log_path = os.path.join(directory, "probe.log")
        self.go_path = os.path.join(directory, "go")
        os.mkfifo(self.go_path)

    def command(self, program, arguments):
        return ["/usr/bin/python3", PROBE, self.log_path, self.go_path, program] + list(arguments)

    def log(self):
        """The notes so far: kind -> the rest of its line."""
        if not os.path.exists(self.log_path):
            return {}
        with open(self.log_path) as f:
            return dict(line.partition(" ")[::2] for line in f.read().splitlines())

    def wait(self, kind, timeout=30):
        """Waits for the note `kind`; the rest of its line."""
        poll(lambda: kind in self.log(), "the probe's %r" % kind, timeout)
        return self.log()[kind]

    def release(self):
        """Lets the probe end, once it waits on its FIFO."""
        def open_fifo():
            try:
                return os.open(self.go_path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:
                if error.errno == errno.ENXIO:  # no reader yet
                    return None
                raise
        fd = poll(open_fifo, "the probe to wait for its go", 20)
        os.write(fd, b"go\n")
        os.close(fd)
