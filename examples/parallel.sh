#!/usr/bin/env bash
# Parses a large input on many cores, or on several machines, and prints
# exactly what one parser run over the whole input would print.
#
# The input is cut at sentence boundaries into chunks, each parsed by one
# parser process; the chunks' output and messages are written in input
# order, a few chunks at a time as they are parsed.  One pass over the input
# finds the cuts (by size, it looks at the lines only from each chunk's size
# on, for the next place to cut); each chunk is then copied by its own job,
# in blocks and on the cores that parse, by one dd; the same job parses it
# and puts its messages where one run has them, so that after the last
# parse only the last chunks are left to write.
#
# Where the cuts go, for each input language (the parser's -sdag, -udag,
# -string, -dag; without one, the input's first byte chooses as the parser
# does, and the chunks are told the language):
#   - after an end line ("##SDAG END" for sentence DAGs, "##DAG END" for
#     unfolded DAGs and plain sequences; the parser reads such a line as an
#     end line wherever it stands, in a comment or not), or, for regular
#     expressions, after a line that does not end with a backslash (which
#     may continue the expression or a comment on the next line);
#   - and only where the next line that is not blank starts a sentence at
#     once (a begin line, a name or a quoted name, a parenthesis), so that
#     every chunk after the first starts where the parser starts a sentence
#     and holds one: the messages of what follows the last sentence add to
#     that sentence's, as in one run, and so the last chunk's status is the
#     run's.
# Each chunk file is the input's lines of the chunk after as many empty
# lines as come before them in the input (the parser skips them between
# sentences): its messages then give the input's own line numbers, and
# only the chunk's name is replaced by the input's.
#
# Standard output and error that cannot be written give what one run
# gives.  Messages that standard error refuses (closed, on a full device)
# are lost and change nothing else: every analysis, the same status.
# Output that standard output refuses ends the run, as the parser's does,
# with status 2 and the parser's message, "parser: cannot write standard
# output: <reason>", after the messages so far (one run's go up to the
# sentence whose output failed; here, up to the chunks whose output
# failed); a closed standard output is left to one run.  A reader of
# either that goes away ends the run through SIGPIPE (status 141), as it
# ends one run.
set -euo pipefail
# A closed standard error holds its place with the null device, as the
# parser's does: no file that the run opens takes its number, and the
# messages are lost, as in one run.
[ -e /dev/fd/2 ] || exec 2>/dev/null

# Below this size (bytes) the input is parsed by one run: the few processes
# that a parallel run starts besides the parsers, and the parsers' starts,
# cost more than the other cores save on a smaller input, even with a fast
# grammar (bench/parallel_bench.sh).
direct_below=$((2 * 1024 * 1024))
# The same through GNU parallel (-S): its own start (some 0.1 s of Perl
# before the first job) and its work for each job (some 2 ms, one after the
# other) come on top, so that one run is faster on inputs a few times larger.
direct_below_hosts=$((8 * 1024 * 1024))
# Inputs below this size (bytes) are found to be small by reading them,
# without a process to measure them.
read_below=$((64 * 1024))
# The share of a chunk when cutting by size: the input over chunks_per_job
# times the jobs, for the first chunk of each job and as long as much is
# left; then a jobs-th of what is left, down to min_chunk bytes.  One chunk
# a job: each chunk costs a parser's start, a copy and a pass over its
# messages, and equal shares of a corpus of many sentences end close
# together (on the bench's corpora, two a job with smaller ones toward the
# end took 1.2 to 1.6 times as long).  Fewer, larger shares when the input
# would give chunks under min_chunk bytes, whose parse would take hardly
# longer than a parser's start: fewer chunks than jobs.
chunks_per_job=1
min_chunk=$((512 * 1024))

usage() {
  cat <<EOF
usage: $0 [-j jobs] [-c sentences] [-S hosts] <parser> <input file> [parser options ...]

Parses <input file> with <parser> [parser options ...] on several cores and
prints exactly what one run would print: standard output, then the messages
with the input's name and line numbers, and the exit status of one run.

  -j jobs       parser processes at once (default: the number of cores)
  -c sentences  cut every so many sentences (default: by size, one chunk a
                job, none under $((min_chunk / 1024)) KiB; an input under
                $((direct_below / 1024)) KiB is parsed by one run)
  -S hosts      run the chunks with GNU parallel on the hosts of its
                --sshlogin list, e.g. "8/alpha,8/beta,:" (":" is this machine);
                each host needs the parser at the same path (without -c, an
                input under $((direct_below_hosts / 1024)) KiB is parsed by one run)
  -h, --help    print this help

Options that write a file for the whole run (-xml, -odag, -obw, -pxh, -ph)
and an input that is not a regular file are parsed by one run.
EOF
}

# A message of the script's own: a standard error that cannot be written
# loses it and changes no status, as in the parser.
say() {
  echo "$0: $*" >&2 || true
}
fail() {
  say "$*"
  exit 2
}

jobs=""
per_chunk_given=""
hosts=""
while getopts ":hj:c:S:-:" opt; do
  case $opt in
    h) usage; exit 0 ;;
    -) [ "$OPTARG" = help ] || fail "unknown option --$OPTARG"; usage; exit 0 ;;
    j) jobs=$OPTARG ;;
    c) per_chunk_given=$OPTARG ;;
    S) hosts=$OPTARG ;;
    :) fail "-$OPTARG needs an argument" ;;
    *) fail "unknown option -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
  usage >&2 || true
  exit 2
fi
# The most jobs the run can count: the chunks' sizes are worked out for as
# many chunks, each of up to min_chunk bytes, in the shell's 64-bit
# arithmetic.
max_jobs=$((9223372036854775807 / (chunks_per_job * min_chunk)))
# Whether the number <n> (digits, no leading 0) is at most <max> (max_jobs by
# default): compared as text, since a larger one does not fit the shell's
# arithmetic.
countable() {
  local max=${2:-$max_jobs}
  [ ${#1} -lt ${#max} ] || { [ ${#1} -eq ${#max} ] && ! [[ $1 > $max ]]; }
}
[ -z "$jobs" ] || { [[ $jobs =~ ^[1-9][0-9]*$ ]] && countable "$jobs"; } ||
  fail "-j needs a number from 1 to $max_jobs"
# A count of sentences the shell's arithmetic holds.
max_per_chunk=9223372036854775807
[ -z "$per_chunk_given" ] || { [[ $per_chunk_given =~ ^[1-9][0-9]*$ ]] && countable "$per_chunk_given" "$max_per_chunk"; } ||
  fail "-c needs a number from 1 to $max_per_chunk"
per_chunk=${per_chunk_given:-0}
case $1 in
  /*) parser=$1 ;;
  */*) parser=$PWD/$1 ;;
  *) parser=$(command -v "$1") || fail "no parser $1" ;;
esac
input=$2
shift 2
# A closed standard output fails at the first write: one run tells it once
# its first sentence is parsed, and ends.
[ -e /dev/fd/1 ] || exec "$parser" "$@" "$input"
[ -r "$input" ] || fail "cannot read $input"
# What is not a regular file may be read once only.
[ -f "$input" ] || exec "$parser" "$@" "$input"
case $input in
  /*) input_path=$input ;;
  *) input_path=$PWD/$input ;;
esac

# The input language, as the parser chooses it (the last language option,
# else the first byte: a digit or "#" an unfolded DAG, anything else a
# regular expression).
lang=""
direct=""
for a in "$@"; do
  case $a in
    -sdag | -udag | -string | -dag) lang=${a#-} ;;
    -xml | -odag | -obw | -output_best_weights | -pxh | -print_xml_header | -ph | -print_headers) direct=1 ;;
  esac
done
language=()
if [ -z "$lang" ]; then
  first=""
  IFS= read -r -n 1 first <"$input" || true
  case $first in
    [0-9] | "#") lang=udag ;;
    *) lang=dag ;;
  esac
  language=("-$lang")
fi

# The road to one run starts no process of its own where it can: an input
# that ends within its first read_below bytes goes to one run without being
# measured (the shell reads it at some 20 ns a byte: 1.3 ms at most, under
# the cost of starting the process that measures, 2 to 7 ms); a larger one
# is measured by that process.  (A command substitution with a redirection
# forks twice unless it execs: some 1 ms.)  A read of fewer bytes than
# asked found the end: the shell drops NUL bytes, so a file with them may
# look shorter than it is, and goes to one run, which is always right.
if [ -z "$direct" ] && [ "$per_chunk" -eq 0 ]; then
  LC_ALL=C IFS= read -r -d '' -N "$read_below" _ <"$input" || direct=1
fi
if [ -n "$direct" ]; then exec "$parser" "$@" "$input"; fi
size=$(exec wc -c <"$input")
[ "$size" -gt 0 ] || direct=1
[ -z "$hosts" ] || direct_below=$direct_below_hosts
if [ "$per_chunk" -eq 0 ] && [ "$size" -lt "$direct_below" ]; then direct=1; fi
if [ -n "$direct" ]; then exec "$parser" "$@" "$input"; fi

# The number of jobs at once over all hosts: an entry "N/host" of the host
# list runs N, any other -j (the default of GNU parallel, one per core,
# when -j is not given).
jobs_given=$jobs
[ -n "$jobs" ] || jobs=$(exec nproc 2>/dev/null) || jobs=2
slots=$jobs
if [ -n "$hosts" ]; then
  command -v parallel >/dev/null || fail "-S needs GNU parallel"
  slots=0
  remote=""
  IFS=, read -r -a entries <<<"$hosts"
  for e in "${entries[@]}"; do
    n=$jobs
    if [[ $e =~ ^([0-9]+)/(.*)$ ]]; then
      n=${BASH_REMATCH[1]}
      e=${BASH_REMATCH[2]}
      n=${n#"${n%%[!0]*}"}
      n=${n:-0}
    fi
    countable "$n" && countable $((slots + n)) || fail "-S: more jobs than $max_jobs"
    slots=$((slots + n))
    [ "$e" = ":" ] || remote=1
  done
fi

if [ "$per_chunk" -eq 0 ] && [ "$slots" -le 1 ]; then exec "$parser" "$@" "$input"; fi

work=$(exec mktemp -d "${TMPDIR:-/tmp}/parallel.XXXXXXXX")
base=${work##*/}
options=("$@")
pids=()
splitter=""
writer=""
# (Without a word: after stop_jobs, bash may warn of a process it lost.)
trap '{ wait; rm -rf "$work"; } 2>/dev/null' EXIT
stop_jobs() {
  trap - INT TERM HUP
  [ ${#pids[@]} -eq 0 ] || kill -TERM "${pids[@]}" 2>/dev/null || true
  [ -z "$splitter" ] || kill -TERM "$splitter" 2>/dev/null || true
  [ -z "$writer" ] || kill -TERM "$writer" 2>/dev/null || true
}
stop_all() {
  stop_jobs
  exit "$1"
}
# Parsers started in the background ignore SIGINT: end them ourselves.
trap 'stop_all 130' INT
trap 'stop_all 143' TERM
trap 'stop_all 129' HUP
cd "$work"

# Finds the cuts, without copying the input.  For each chunk <base>.000001,
# ..., once its end is known: its file, holding the newlines that go before
# its lines, and a line with its name, the offset of its first byte in the
# input, its length in bytes ("-" for the last one, which runs to the end of
# the input) and, when more chunks come, the name of the probe.  Then
# "split.ok" once the input is read.  The process runs the awk that finds
# them, and ends with its status.
#
# In a language with end lines, awk reads only the lines that may take part
# in a cut, from grep (with their numbers and offsets): the end lines and
# the blank ones, each with the line after it, so that the first line that
# is not blank after an end line is among them (by size, without the blank
# ones, which awk reads from the input where it needs them).  Any other
# line neither ends a sentence nor comes where a cut is looked for.
# (grep's end is not waited for: where it stopped early, the cuts that awk
# found are sound and the last chunk runs to the end of the input, whose
# copy then reads it.)  For regular expressions, where any line may end
# one, awk reads every line.
cut_chunks() {
  local n=$((slots * chunks_per_job)) step
  while [ "$n" -gt "$slots" ] && [ "$size" -lt $((n * min_chunk)) ]; do n=$((n - slots)); done
  [ "$size" -ge $((n * min_chunk)) ] || n=$((size / min_chunk))
  [ "$n" -ge 1 ] || n=1
  step=$(((size + n - 1) / n))
  set -- -v lang="$lang" -v per="$per_chunk" -v step="$step" -v slots="$slots" -v min_chunk="$min_chunk" \
    -v size="$size" -v base="$base" -v probe="$probe" -v q="'" '
    function name(k) { return sprintf("%s.%06d", base, k) }
    # The bytes of chunk k, which starts at the current line.
    function share(k,   s) {
      if (k <= slots) return step
      s = (size - at) / slots
      if (s > step) s = step
      return s < min_chunk ? min_chunk : s
    }
    # Starts the file of the current chunk with the newlines that go before
    # its lines, and gives the rest to copy.
    function emit(length_, more,   n, out) {
      n = first_line - 1
      out = name(chunk)
      while (length(nl) < n) nl = nl nl
      printf "%s", substr(nl, 1, n) > out
      if (close(out) != 0) { failed = 1; exit 2 }
      print out, first, length_, more
      fflush()
    }
    # Line <number> of the input, <text>, whose first byte is at <at>.
    function line(text, at_, number) {
      at = at_
      if (at < look) return
      if (may_cut && text !~ /^[ \t\v]*$/) {
        may_cut = 0
        if (text ~ starts || (begin_line != "" && text ~ begin_line)) {
          emit(at - first, probe)
          chunk++; first = at; first_line = number
          ends = 0
          if (per == 0) look = at + share(chunk)
        }
      }
      if (at >= look && (lang == "dag" ? text !~ /\\$/ && text !~ /^[ \t\v]*$/ : text ~ end_line))
        if (++ends >= per) may_cut = 1
    }
    BEGIN {
      if (lang == "sdag") {
        end_line = "^##[ \t]*SDAG[ \t]*END"; begin_line = "^##[ \t]*SDAG[ \t]*BEGIN"
        starts = "^[ \t\v]*[A-Za-z0-9(\"" q "]"
      } else if (lang == "dag") {
        end_line = ""; begin_line = ""
        starts = "^[ \t\v]*[A-Za-z0-9(]"
      } else {
        end_line = "^##[ \t]*DAG[ \t]*END"; begin_line = "^##[ \t]*DAG[ \t]*BEGIN"
        starts = "^[ \t\v]*[A-Za-z0-9\"" q "]"
      }
      chunk = 1; first = 0; first_line = 1; nl = "\n"
      size += 0; step += 0; per += 0; slots += 0; min_chunk += 0
      # Where the next cut is looked for: by size, from the end of the share
      # of bytes of the chunk on; with -c, everywhere.  The lines before
      # are only counted.
      look = per > 0 ? 0 : share(1)
    }
    # The lines from <number> on, up to the line <before> or a decision,
    # when a cut may come there and grep did not give them (blank lines
    # after an end line, when cutting by size): read from the input, a
    # block at a time.  A line cut at the end of the block can only be
    # taken for a blank one, so that no decision is made on it.  Without
    # one, and after a few hundred such reads, no cut is made there.
    function read_gap(number, before,   cmd, t, o, n) {
      if (++gap_reads > 256) { may_cut = 0; return }
      o = next_at; n = number
      cmd = "exec dd bs=65536 count=1 skip=" o " iflag=skip_bytes status=none <\"$cut_input\""
      while (may_cut && n < before && (cmd | getline t) > 0) {
        line(t, o, n)
        o += length(t) + 1; n++
      }
      close(cmd)
      if (n < before) may_cut = 0
    }
    # A line from grep: "<number>:<offset>:<text>", or "-" for ":" when it
    # is the line after one that grep found; "--" between lines that do not
    # follow each other.
    lang != "dag" {
      if ($0 == "--") next
      match($0, /^[0-9]+[-:][0-9]+[-:]/)
      split(substr($0, 1, RLENGTH - 1), f, /[-:]/)
      if (may_cut && f[1] != next_number) read_gap(next_number, f[1] + 0)
      text = substr($0, RLENGTH + 1)
      line(text, f[2] + 0, f[1] + 0)
      next_number = f[1] + 1; next_at = f[2] + length(text) + 1
      next
    }
    { line($0, bytes, NR); bytes += length($0) + 1 }
    END {
      if (failed) exit 2
      emit("-", "")
      printf "" >"split.ok"
    }'
  local cut s=0
  if [ "$lang" = dag ]; then
    LC_ALL=C awk "$@" "$input_path" &
  else
    # The blank lines take grep longer than the rest; by size, where a cut
    # is looked for a few times only, they are read where needed.
    local patterns=(-e $'^##[ \t]*DAG[ \t]*END')
    [ "$lang" != sdag ] || patterns=(-e $'^##[ \t]*SDAG[ \t]*END')
    [ "$per_chunk" -eq 0 ] || patterns+=(-e $'^[ \t\v]*$')
    cut_input=$input_path LC_ALL=C awk "$@" < <(LC_ALL=C exec grep -a -n -b -A 1 "${patterns[@]}" "$input_path") &
  fi
  cut=$!
  trap 'kill -TERM "$cut" 2>/dev/null; exit 143' TERM
  wait "$cut" || s=$?
  # Where the chunks' files could not be written, the run ends before any
  # output: say why, when it is the temporary folder's room.
  [ "$s" -eq 0 ] || [ -e split.ok ] || say_if_full
  exit "$s"
}

# Adds to chunk <name> its bytes of the input: <length> from <first byte>
# on, or to the end for "-".  One process copies them, in blocks.
write_chunk() {
  local count=()
  [ "$3" = - ] || count=(count="$3" iflag=skip_bytes,count_bytes)
  dd if="$input_path" of="$1" bs=256K skip="$2" iflag=skip_bytes "${count[@]}" oflag=append conv=notrunc status=none ||
    { say "could not copy $input from byte $2 on"; return 3; }
}

# A write in the temporary folder failed: says that the folder is full when
# its file system has less than a MiB left, once a run (the jobs whose
# copies failed together leave a mark; where even that finds no room, each
# says it).
say_if_full() {
  local left
  left=$(LC_ALL=C exec df -k --output=avail -- "$work" 2>/dev/null | tail -n 1) || return 0
  [[ $left =~ ^[[:space:]]*[0-9]+$ ]] && [ "$left" -lt 1024 ] || return 0
  ln -s . "$work/full.said" 2>/dev/null || [ ! -L "$work/full.said" ] || return 0
  say "the temporary folder $work is full (${left// /} KiB left): set TMPDIR to a folder with room for a copy of $input"
}

# Every chunk but the last is parsed with a second input, the probe, that
# does not exist: a parser that read its chunk to the end then tries it and
# says so in its last message, and one that ended the run before (a bad
# option, a crash) does not.  Where the first such parser stopped, one run would have
# stopped too.
probe=$base.probe
probe_message="kdearley_main: Cannot open (read) $probe:"

# Puts the messages of chunk <name>, parsed with the probe <probe> (none for
# the last chunk), where one run has them, in <name>.msg: the chunk's name
# becomes the input's; in a chunk after the first, the line that names the
# chunk (with -v) goes, as one run names its input once; the probe's message
# goes when it ends them.  <name>.state then tells whether the chunk was read
# to its end ("read": the probe's message was there) or the run ended in it
# ("ended"), and whether the chunk named itself ("v") or not ("-").
#
# finish_small does it in the shell, without a process, for messages of a
# few KiB without the chunk's name (those of a chunk without errors: the
# probe's message alone), and fails on any others, which finish_large then
# finishes with awk; with a <status>, the process becomes that awk, which
# ends with that status.
#
# A line that names the chunk followed by ".end" is added to its messages
# first: awk, which reads lines, sees by it whether the last one ended with
# a newline.
finish_messages() {
  finish_small "$1" "$2" || finish_large "$1" "$2"
}
finish_small() {
  local text="" all="" line state=ended
  echo "$1.end" >>"$1.err"
  # Read twice, to a NUL byte and by count: the shell drops NUL bytes.
  if ! LC_ALL=C IFS= read -r -d '' -N 4097 text <"$1.err" && ! LC_ALL=C IFS= read -r -d '' all <"$1.err" &&
    [ ${#all} -eq ${#text} ] && [ "${text%"$1.end"$'\n'}" != "$text" ] && [[ ${text%"$1.end"$'\n'} != *"$1"* ]]; then
    text=${text%"$1.end"$'\n'}
    if [ -n "$2" ] && [ "${text%$'\n'}" != "$text" ]; then
      line=${text%$'\n'}
      line=${line##*$'\n'}
      if [ "${line#"$probe_message"}" != "$line" ]; then
        text=${text%"$line"$'\n'}
        state=read
      fi
    fi
    printf '%s' "$text" >"$1.msg"
    echo "$state -" >"$1.state"
    return 0
  fi
  return 1
}
# The names go through the environment: awk would read escapes in a -v value.
finish_large() {
  local run=()
  [ -z "${3:-}" ] || run=(exec)
  # awk reads the records between the chunk's names (letters, digits and
  # dots), each but the first after one, and prints each one record late,
  # after the input's name: the last one, ".end" and its newline, is the
  # added line.
  input_name=$input probe_text=$probe_message LC_ALL=C "${run[@]}" awk -v name="$1" -v probed="$2" -v status="${3:-}" '
    BEGIN {
      input = ENVIRON["input_name"]; probe = ENVIRON["probe_text"]
      later = name !~ /\.000001$/
      RS = name; gsub(/\./, "\\.", RS)
      line_start = 1
    }
    # Prints the record held, after the input'"'"'s name when the chunk'"'"'s
    # came before it.  Before the added line, its last line goes when it is
    # the probe'"'"'s message; the line that is the chunk'"'"'s name and a colon
    # goes the first time in a later chunk.
    function put(last,   t) {
      t = held
      if (last && probed != "" && substr(t, length(t)) == "\n" && match(t, /(^|\n)[^\n]*\n$/) &&
          (RSTART > 1 || !named_before) && index(substr(t, RSTART + (RSTART > 1)), probe) == 1) {
        t = substr(t, 1, RSTART - 1 + (RSTART > 1))
        read = 1
      }
      if (named_before && !named && line_start && substr(t, 1, 2) == ":\n") {
        named = 1
        if (later) { t = substr(t, 3); named_before = 0 }
      }
      if (named_before) printf "%s%s", input, t
      else printf "%s", t
      if (t != "") line_start = substr(t, length(t)) == "\n"
      else if (named_before) line_start = 0
    }
    NR > 1 && $0 == ".end\n" { put(1); over = 1; next }
    NR > 1 { put(0) }
    { held = $0; named_before = NR > 1 }
    END {
      if (!over) put(0)
      print read ? "read" : "ended", named ? "v" : "-" >(name ".state")
      if (status != "") exit status
    }' "$1.err" >"$1.msg"
}

# Copies chunk <name> (its bytes of the input: <length> from <first byte>
# on), then becomes its parser, with the probe <probe> (none for the last
# chunk); ends with 3 when the chunk could not be copied, its messages
# saying so, as a parser that stopped there.  A job of its own.
parse_chunk() {
  if write_chunk "$1" "$2" "$3" 2>"$1.err"; then
    exec "$parser" ${language[@]+"${language[@]}"} ${options[@]+"${options[@]}"} "$1" ${4:+"$4"} >"$1.out" 2>"$1.err"
  fi
  # Said at once on standard error: the chunk's messages are kept in the
  # folder that is full.
  say_if_full
  : >"$1.out"
  exit 3
}

# The chunks' output and messages are written in input order, each chunk as
# soon as it and those before are parsed: the output to standard output, the
# messages to standard error, unless both are one file, where the messages
# are kept for the end, as the output comes first (fd 4 takes them).  They
# end with the chunk where the run ended (the last one, or the first one
# that was not read to its end).  With -v (the chunks name themselves), the
# sentences are numbered over the run.
names=()
probes=()
status=()
joined=0
last=0
# The chunks are written this many at a time (each write is a process), the
# last ones at the end.  With write_behind, a job writes them, one such job
# at a time (writer), while the chunks after them are parsed.
join_every=$jobs
write_behind=""
written=()
writer_wrote=""
verbose=""
before=0
messages_kept=""
if [[ /dev/fd/1 -ef /dev/fd/2 ]]; then
  messages_kept=1
  exec 4>messages
else
  exec 4>&2
fi
# Files that are no longer needed: emptied at once (which frees their
# blocks while the parsers run, not at the end); when cutting by sentences,
# into as many chunks as that makes, removed a few at a time in the
# background too (the few files of a cut by size go at the end).
parsed=()
remove() {
  local f
  for f; do [ ! -f "$f" ] || : >"$f"; done
  [ "$per_chunk" -gt 0 ] || return 0
  parsed+=("$@")
  if [ ${#parsed[@]} -ge $((4 * jobs)) ]; then
    rm -f -- "${parsed[@]}" &
    parsed=()
  fi
}
# Writes the chunks that are parsed and follow those written, when they are
# at least <count> or the run ends with them: a few at a time, each write
# being a process.
join_parsed() {
  local outs=() msgs=() c state named ready=0 ends=""
  [ "$last" -eq 0 ] && [ -z "$writer" ] || return 0
  # Nothing is written before the cut has found every chunk or a chunk
  # ended the run: a cut that fails (no room for the chunks' files) then
  # ends the run before any output.
  [ -e split.ok ] || [ -n "${ended:-}" ] || return 0
  while [ $((joined + ready)) -lt ${#names[@]} ] && [ -n "${status[joined + ready]:-}" ]; do
    ready=$((ready + 1))
    if [ -z "${probes[joined + ready - 1]}" ] || [ "${status[joined + ready - 1]}" -ne 2 ]; then
      ends=1
      break
    fi
  done
  [ -n "$ends" ] || [ "$ready" -ge "$1" ] && [ "$ready" -gt 0 ] || return 0
  while [ "$last" -eq 0 ] && [ "$joined" -lt ${#names[@]} ] && [ -n "${status[joined]:-}" ]; do
    c=${names[joined]}
    state=""
    [ -r "$c.state" ] && read -r state named <"$c.state" || true
    [ -n "$state" ] || { say "$c of $input was not parsed"; stop_all 3; }
    [ "$named" != v ] || verbose=1
    [ ! -s "$c.out" ] || outs+=("$c.out")
    [ ! -s "$c.msg" ] || msgs+=("$c.msg")
    joined=$((joined + 1))
    # A parser of a chunk with the probe ends with 2 when it reads both.
    [ -n "${probes[joined - 1]}" ] && [ "$state" = read ] && [ "${status[joined - 1]}" -eq 2 ] || last=$joined
  done
  [ ${#outs[@]} -gt 0 ] || [ ${#msgs[@]} -gt 0 ] || return 0
  written=(${outs[@]+"${outs[@]}"} ${msgs[@]+"${msgs[@]}"})
  if [ -n "$write_behind" ]; then
    # A single cat is started by itself, without a shell around it.
    if [ ${#msgs[@]} -eq 0 ] && [ ${#outs[@]} -le 1000 ]; then
      LC_ALL=C cat -- "${outs[@]}" 2>writer.err &
      writer_wrote=output
    elif [ ${#outs[@]} -eq 0 ] && [ -z "$verbose" ] && [ ${#msgs[@]} -le 1000 ]; then
      LC_ALL=C cat -- "${msgs[@]}" >&4 2>writer.err &
      writer_wrote=messages
    else
      write_parsed &
      writer_wrote=both
    fi
    writer=$!
    chunk_of[$writer]=writer
  else
    local w=0
    write_parsed || w=$?
    writer_ended "$w" both
    wrote
  fi
}
# Writes the chunks' output <outs> and messages <msgs> that join_parsed
# gathered, the output through a cat (its messages, in English, in
# writer.err), then the messages, even when the output could not be
# written: one run's messages go up to the sentence where its output
# failed.  Messages that standard error refuses are lost, as in one run.
# Ends with the output's cat's status when it failed, else with 141 when
# the messages' reader went away, with 3 (no status of cat or xargs) when
# they could not be read or kept for the end (writer.err says why), and 0.
write_parsed() {
  local s=0 m=0
  if [ ${#outs[@]} -eq 0 ]; then
    :
  elif [ ${#outs[@]} -le 1000 ]; then
    LC_ALL=C cat -- "${outs[@]}" 2>writer.err || s=$?
  else
    printf '%s\0' "${outs[@]}" | LC_ALL=C xargs -0 cat -- 2>writer.err || s=$?
  fi
  [ ${#msgs[@]} -eq 0 ] || write_messages || m=$?
  if [ "$s" -eq 0 ] && [ "$m" -ne 0 ]; then
    s=$m
    [ "$m" -eq 141 ] || cat messages.err >writer.err 2>/dev/null || true
  fi
  return "$s"
}
# With -v, the messages' sentences numbered over the run, and their count
# so far in the file "sentences".
# shellcheck disable=SC2016
renumber='
  FNR == 1 { before += counted; counted = 0 }
  /^### Sentence [0-9]+ starting line [0-9]+ ###$/ {
    split($0, w, " ")
    $0 = "### Sentence " (w[3] + before) " starting line " w[6] " ###"
    counted++
  }
  { print }
  END { print before + counted >"sentences" }'
# Writes the messages <msgs> where they go; ends with 0 when standard
# error refused them (lost, as in one run), with 141 when its reader went
# away (one run ends through SIGPIPE), and with 3 when they could not be
# read or kept for the end (messages.err says why).
write_messages() {
  local s=0
  if [ -n "$verbose" ]; then
    LC_ALL=C awk -v before="$before" "$renumber" "${msgs[@]}" >&4 2>messages.err || s=$?
    # The count of sentences, when awk could not write them.
    if [ "$s" -ne 0 ] && [ "$s" -ne 141 ] && [ -z "$messages_kept" ] &&
      LC_ALL=C awk -v before="$before" "$renumber" "${msgs[@]}" >/dev/null 2>messages.err; then
      return 0
    fi
  elif [ ${#msgs[@]} -le 1000 ]; then
    LC_ALL=C cat -- "${msgs[@]}" >&4 2>messages.err || s=$?
  else
    printf '%s\0' "${msgs[@]}" | LC_ALL=C xargs -0 cat -- >&4 2>messages.err || s=$?
  fi
  [ "$s" -ne 0 ] || return 0
  read_failure "$s" messages.err
  [ "$failure" != pipe ] || return 141
  [ "$failure" != write ] || [ -n "$messages_kept" ] || return 0
  return 3
}
# What made a writer of the chunks fail, from its <status> and its
# messages in <file>: sets failure to "pipe" (SIGPIPE ended it: its reader
# went away), "write" (its writes failed; reason tells why, as the
# parser's message does) or "other" (it could not read the chunks' files).
failure=""
reason=""
read_failure() {
  local line="" l
  if [ -r "$2" ]; then
    while IFS= read -r l || [ -n "$l" ]; do line=$l; done <"$2"
  fi
  failure=other
  if [ "$1" -eq 141 ] || [[ $line == *": terminated by signal 13" ]]; then
    failure=pipe
  elif [[ $line == "cat: write error: "* ]]; then
    failure="write"
    reason=${line#cat: write error: }
  fi
}
# The chunks' writer ended with <status>, having written <what>: "output",
# "messages" (standard error's, which may refuse them) or "both" (through
# write_parsed).
writer_ended() {
  [ "$1" -ne 0 ] || return 0
  read_failure "$1" writer.err
  # What fails to write the messages fails the run only where they are
  # kept for the end: standard error's failures are not told.
  if [ "$2" = messages ] && [ "$failure" = write ]; then
    [ -n "$messages_kept" ] || return 0
    failure=other
  fi
  [ "$2" != both ] || [ "$1" -ne 3 ] || failure=other
  case $failure in
    pipe) stop_all 141 ;;
    write) output_failed "$reason" ;;
  esac
  [ ! -s writer.err ] || cat writer.err >&2 || true
  say "could not write the parse of $input"
  stop_all 3
}
# The output could not be written, for <reason>: the run ends as one run
# would, with the messages so far (up to the chunks whose output failed),
# then the parser's message, which names standard output, and status 2, or
# the run's when higher and the run ended in the chunks being written.
output_failed() {
  local s=2
  stop_jobs
  [ "$last" -eq 0 ] || [ "${status[last - 1]}" -le 2 ] || s=${status[last - 1]}
  if [ -n "$messages_kept" ]; then
    exec 4>&-
    [ ! -s messages ] || cat messages >&2 || true
  fi
  echo "parser: cannot write standard output: $1" >&2 || true
  exit "$s"
}
# After the chunks' writing: the count of sentences so far (with -v), and
# the files it read are no longer needed.
wrote() {
  [ -z "$verbose" ] || read -r before <sentences
  remove "${written[@]}"
}

if [ -n "$hosts" ]; then
  run_one="$(printf '%q ' "$parser" ${language[@]+"${language[@]}"} "$@")"
  transfer=()
  [ -z "$remote" ] || transfer=(--transferfile {1} --return {1}.out --return {1}.err --return {1}.rc --cleanup)
  # The chunks are written here, one after the other, for GNU parallel to
  # send them where they are parsed; each chunk's messages are finished
  # here as GNU parallel tells that its parse ended (and its files came
  # back), while the other chunks are parsed.
  cut_chunks | {
    while read -r c first length more; do
      write_chunk "$c" "$first" "$length" || { say_if_full; exit 3; }
      echo "$c $more"
    done
    [ ! -e split.ok ] || : >written.ok
  } | tee list | parallel ${jobs_given:+-j "$jobs"} --sshlogin "$hosts" --colsep ' ' "${transfer[@]}" \
    "p={2}; $run_one {1} \${p:+\"\$p\"} >{1}.out 2>{1}.err; echo \$? >{1}.rc; echo {1} {2}" |
    while read -r c more; do finish_messages "$c" "$more" || rm -f "$c.state"; done || true
  [ -e written.ok ] || { say "could not cut $input"; exit 3; }
  while read -r c more; do
    s=""
    [ -r "$c.rc" ] && read -r s <"$c.rc" || true
    [ -n "$s" ] || { say "$c of $input was not parsed"; exit 3; }
    names+=("$c")
    probes+=("$more")
    status+=("$s")
  done <list
  join_parsed 1
else
  # Each chunk is parsed as soon as its end is found, by one job started in
  # the background that copies it and parses it; its messages are then
  # finished here when they are short, else by a job of their own; with
  # bash 5.1 or later a slot is taken again as soon as any job ends, with an
  # older bash when the oldest one ends.
  any_order=""
  ((BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1))) && any_order=1
  [ -z "$any_order" ] || declare -A chunk_of
  running=0
  ended=""
  finishing=()
  # The writer ended with <status>.
  wrote_behind() {
    unset "chunk_of[$writer]"
    writer=""
    writer_ended "$1" "$writer_wrote"
    wrote
  }
  # Waits for one job to end: a parser's, whose messages are then finished,
  # or a finishing job's; keeps the status of the chunk once its messages
  # are finished.
  reap() {
    local p="" s k=""
    if [ -n "$any_order" ]; then
      wait -n -p p && s=0 || s=$?
      p=${p:-}
      if [ -n "$p" ]; then
        k=${chunk_of[$p]:-}
        [ -n "$k" ] || return 0
        [ "$k" != writer ] || { wrote_behind "$s"; return 0; }
      fi
    fi
    # With an older bash, and when wait -n returned without a job, the
    # oldest job still running is waited for by its number.  (Now and
    # then bash drops from its job list a job that ended while others were
    # started, keeping only its status under its number: wait -n then no
    # longer sees it and, once no job it sees is left, returns without one.)
    if [ -z "$k" ]; then
      local running_chunks=("${!pids[@]}")
      if [ ${#running_chunks[@]} -eq 0 ] && [ -n "$writer" ]; then
        wait "$writer" && s=0 || s=$?
        wrote_behind "$s"
        return 0
      fi
      [ ${#running_chunks[@]} -gt 0 ] || { say "lost a parser of $input"; exit 3; }
      k=${running_chunks[0]}
      wait "${pids[k]}" && s=0 || s=$?
    fi
    [ -z "$any_order" ] || unset "chunk_of[${pids[k]}]"
    # An ended job is no longer signalled by stop_all: its number may
    # belong to another process by then.
    unset "pids[k]"
    if [ -z "${finishing[k]:-}" ]; then
      # Its parser ended and its chunk is read.  A parser of a chunk with
      # the probe ends with 2 when it reads both: any other status ended
      # the run in its chunk.
      [ -z "${probes[k]}" ] || [ "$s" -eq 2 ] || ended=1
      remove "${names[k]}"
      if ! finish_small "${names[k]}" "${probes[k]}"; then
        finish_large "${names[k]}" "${probes[k]}" "$s" &
        pids[k]=$!
        finishing[k]=1
        [ -z "$any_order" ] || chunk_of[$!]=$k
        return 0
      fi
    fi
    status[k]=$s
    remove "${names[k]}.err"
    running=$((running - 1))
  }
  # The chunks are written by a job of their own, while the later ones
  # are parsed; when cutting by size, into few chunks that end close
  # together, each chunk as soon as it and those before are parsed.
  [ -z "$any_order" ] || write_behind=1
  [ "$per_chunk" -gt 0 ] || [ -z "$write_behind" ] || join_every=1
  exec 3< <(cut_chunks)
  splitter=$!
  while read -r c first length more <&3; do
    while [ "$running" -ge "$jobs" ]; do reap; done
    [ -z "$ended" ] || break
    k=${#names[@]}
    names[k]=$c
    probes[k]=$more
    parse_chunk "$c" "$first" "$length" "$more" &
    pids[k]=$!
    [ -z "$any_order" ] || chunk_of[$!]=$k
    running=$((running + 1))
    join_parsed "$join_every"
  done
  exec 3<&-
  # What is still to cut is not needed when the run ended.
  [ -z "$ended" ] || kill -TERM "$splitter" 2>/dev/null || true
  while [ "$running" -gt 0 ]; do
    reap
    join_parsed "$join_every"
  done
  join_parsed 1
  while [ -n "$writer" ]; do
    reap
    join_parsed 1
  done
  [ -n "$ended" ] || [ -e split.ok ] || { say "could not cut $input"; exit 3; }
fi
[ "$last" -gt 0 ] || { say "could not cut $input"; exit 3; }
if [ -n "$messages_kept" ]; then
  exec 4>&-
  [ ! -s messages ] || cat messages >&2 || true
fi
# A temporary folder that was found full may have cut a parse short.
[ ! -L "$work/full.said" ] || exit 3
exit "${status[last - 1]}"
