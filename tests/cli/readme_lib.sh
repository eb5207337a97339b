# Helpers of the README cases (tests/cli/readme/*/cmd), sourced by them:
# they compare what a program prints with what a block shows, tabs expanded
# as a terminal shows them.

# same <block> <file>: the file, tabs expanded, is the block; else a diff.
same() {
  expand "$2" | diff -u "$1" - && return 0
  echo "(the block $1 against the real output above)"
  return 1
}

# transcript <block>: the block's first line is "$ <command>", the rest what
# it prints on standard output; runs the command here and compares.
transcript() {
  local command
  command=$(sed -n '1s/^\$ //p' "$1")
  [ -n "$command" ] || { echo "$1 does not begin with a \$ line"; return 1; }
  sed 1d "$1" >"$1.shown"
  bash -c "$command" >"$1.real" 2>/dev/null
  same "$1.shown" "$1.real"
}

# failing_stdin <file> <command ...>: runs the command on a standard input
# that gives the bytes of the file, then fails with an I/O error: a
# pseudo-terminal's master side whose other side, raw (the bytes go through
# as written), was written and closed.
failing_stdin() {
  perl -e '
    use Fcntl; use POSIX;
    my $text = do { local $/; open(my $f, "<", shift @ARGV) or die "$!"; <$f> };
    sysopen(my $m, "/dev/ptmx", O_RDWR | O_NOCTTY) or die "ptmx: $!";
    # unlockpt and ptsname: the Linux ioctls TIOCSPTLCK and TIOCGPTN
    my $u = pack("i", 0); ioctl($m, 0x40045431, $u) or die "unlock: $!";
    my $n = pack("i", 0); ioctl($m, 0x80045430, $n) or die "ptsname: $!";
    sysopen(my $s, "/dev/pts/" . unpack("i", $n), O_RDWR | O_NOCTTY) or die "pts: $!";
    my $t = POSIX::Termios->new; $t->getattr(fileno $s);
    $t->setlflag(0); $t->setoflag(0); $t->setiflag(0); $t->setattr(fileno $s, TCSANOW);
    syswrite($s, $text) == length $text or die "write: $!"; close $s;
    open(STDIN, "<&", $m) or die; close $m; exec @ARGV or die "exec: $!";' "$@"
}
