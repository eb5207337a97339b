#!/usr/bin/env bash
# Parses a large input on many cores, or on several machines, and prints
# exactly what one parser run over the whole input would print.
#
# The input is cut at sentence boundaries into chunks, each parsed by one
# parser process; the chunks' output and messages are then written in input
# order.  One pass over the input finds the cuts (by size, it looks at the
# lines only from each chunk's size on, for the next place to cut, and only
# counts the others); each chunk is then copied by its own job, in blocks
# and on the cores that parse, by one dd before the job becomes the chunk's
# parser.  The scheduling and the merging are a few processes for the whole
# run, whatever the number of chunks.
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
set -euo pipefail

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
# left; then a jobs-th of what is left, down to min_chunk bytes, so that
# the chunks still running at the end are small and end close together
# (the slowest chunk does not hold the run).  Fewer, larger shares when the
# input would give chunks under min_chunk bytes, whose parse would take
# hardly longer than a parser's start: as many per job as the input allows,
# or fewer chunks than jobs.
chunks_per_job=2
min_chunk=$((512 * 1024))

usage() {
  cat <<EOF
usage: $0 [-j jobs] [-c sentences] [-S hosts] <parser> <input file> [parser options ...]

Parses <input file> with <parser> [parser options ...] on several cores and
prints exactly what one run would print: standard output, then the messages
with the input's name and line numbers, and the exit status of one run.

  -j jobs       parser processes at once (default: the number of cores)
  -c sentences  cut every so many sentences (default: by size, into chunks of
                1/$chunks_per_job of a job's share of the input, then smaller ones
                toward the end, none under $((min_chunk / 1024)) KiB; an input under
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

fail() {
  echo "$0: $*" >&2
  exit 2
}

jobs=""
per_chunk=0
hosts=""
while getopts ":hj:c:S:-:" opt; do
  case $opt in
    h) usage; exit 0 ;;
    -) [ "$OPTARG" = help ] || fail "unknown option --$OPTARG"; usage; exit 0 ;;
    j) jobs=$OPTARG ;;
    c) [[ $OPTARG =~ ^[1-9][0-9]*$ ]] || fail "-c needs a positive number"; per_chunk=$OPTARG ;;
    S) hosts=$OPTARG ;;
    :) fail "-$OPTARG needs an argument" ;;
    *) fail "unknown option -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
  usage >&2
  exit 2
fi
[ -z "$jobs" ] || [[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "-j needs a positive number"
case $1 in
  /*) parser=$1 ;;
  */*) parser=$PWD/$1 ;;
  *) parser=$(command -v "$1") || fail "no parser $1" ;;
esac
input=$2
shift 2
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
    if [[ $e =~ ^([0-9]+)/(.*)$ ]]; then
      slots=$((slots + BASH_REMATCH[1]))
      e=${BASH_REMATCH[2]}
    else
      slots=$((slots + jobs))
    fi
    [ "$e" = ":" ] || remote=1
  done
fi

if [ "$per_chunk" -eq 0 ] && [ "$slots" -le 1 ]; then exec "$parser" "$@" "$input"; fi

work=$(exec mktemp -d "${TMPDIR:-/tmp}/parallel.XXXXXXXX")
base=${work##*/}
pids=()
splitter=""
trap 'wait; rm -rf "$work"' EXIT
stop_all() {
  trap - INT TERM HUP
  [ ${#pids[@]} -eq 0 ] || kill -TERM "${pids[@]}" 2>/dev/null || true
  [ -z "$splitter" ] || kill -TERM "$splitter" 2>/dev/null || true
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
# "split.ok" once the input is read.
cut_chunks() {
  local n=$((slots * chunks_per_job)) step
  while [ "$n" -gt "$slots" ] && [ "$size" -lt $((n * min_chunk)) ]; do n=$((n - slots)); done
  [ "$size" -ge $((n * min_chunk)) ] || n=$((size / min_chunk))
  [ "$n" -ge 1 ] || n=1
  step=$(((size + n - 1) / n))
  LC_ALL=C awk -v lang="$lang" -v per="$per_chunk" -v step="$step" -v slots="$slots" -v min_chunk="$min_chunk" \
    -v size="$size" -v base="$base" -v probe="$probe" -v q="'" '
    function name(k) { return sprintf("%s.%06d", base, k) }
    # The bytes of chunk k, which starts at the current line.
    function share(k,   s) {
      if (k <= slots) return step
      s = (size - bytes) / slots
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
      if (close(out) != 0) exit 2
      print out, first, length_, more
      fflush()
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
    {
      if (bytes >= look) {
        if (may_cut && $0 !~ /^[ \t\v]*$/) {
          may_cut = 0
          if ($0 ~ starts || (begin_line != "" && $0 ~ begin_line)) {
            emit(bytes - first, probe)
            chunk++; first = bytes; first_line = NR
            ends = 0
            if (per == 0) look = bytes + share(chunk)
          }
        }
        if (bytes >= look && (lang == "dag" ? $0 !~ /\\$/ && $0 !~ /^[ \t\v]*$/ : $0 ~ end_line))
          if (++ends >= per) may_cut = 1
      }
      bytes += length($0) + 1
    }
    END {
      emit("-", "")
      print "" > "split.ok"
    }' "$input_path"
}

# Adds to chunk <name> its bytes of the input: <length> from <first byte>
# on, or to the end for "-".  One process copies them, in blocks.
write_chunk() {
  local count=()
  [ "$3" = - ] || count=(count="$3" iflag=skip_bytes,count_bytes)
  dd if="$input_path" of="$1" bs=1M skip="$2" iflag=skip_bytes "${count[@]}" oflag=append conv=notrunc status=none ||
    { echo "$0: could not copy $input from byte $2 on" >&2; return 3; }
}

# Every chunk but the last is parsed with a second input, the probe, that
# does not exist: a parser that read its chunk to the end then tries it and
# says so in its last message, and one that ended the run before (a
# time-out without a memory log, a bad option, a crash) does not.  Where the first such parser stopped, one run would have
# stopped too.
probe=$base.probe
probe_message="kdearley_main: Cannot open (read) $probe:"
names=()
status=()
if [ -n "$hosts" ]; then
  run_one="$(printf '%q ' "$parser" ${language[@]+"${language[@]}"} "$@")"
  transfer=()
  [ -z "$remote" ] || transfer=(--transferfile {1} --return {1}.out --return {1}.err --return {1}.rc --cleanup)
  # The chunks are written here, one after the other, for GNU parallel to
  # send them where they are parsed.
  cut_chunks | {
    while read -r c first length more; do
      write_chunk "$c" "$first" "$length" || exit 3
      echo "$c $more"
    done
    [ ! -e split.ok ] || : >written.ok
  } | tee list | parallel ${jobs_given:+-j "$jobs"} --sshlogin "$hosts" --colsep ' ' "${transfer[@]}" \
    "p={2}; $run_one {1} \${p:+\"\$p\"} >{1}.out 2>{1}.err; echo \$? >{1}.rc" || true
  [ -e written.ok ] || { echo "$0: could not cut $input" >&2; exit 3; }
  while read -r c _; do
    s=""
    [ -r "$c.rc" ] && read -r s <"$c.rc" || true
    [ -n "$s" ] || { echo "$0: $c of $input was not parsed" >&2; exit 3; }
    names+=("$c")
    status+=("$s")
  done <list
else
  # Each chunk is parsed as soon as its end is found, by one job started in
  # the background that copies it and becomes its parser; with bash 5.1 or
  # later a slot is taken again as soon as any parser ends, with an older
  # bash when the oldest one ends.
  any_order=""
  ((BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1))) && any_order=1
  [ -z "$any_order" ] || declare -A chunk_of
  running=0
  ended=""
  # Waits for one parser to end and keeps its status.
  reap() {
    local p="" s k=""
    if [ -n "$any_order" ]; then
      wait -n -p p && s=0 || s=$?
      p=${p:-}
      if [ -n "$p" ]; then
        k=${chunk_of[$p]:-}
        [ -n "$k" ] || return 0
      fi
    fi
    # With an older bash, and when wait -n returned without a job, the
    # oldest parser still running is waited for by its number.  (Now and
    # then bash drops from its job list a job that ended while others were
    # started, keeping only its status under its number: wait -n then no
    # longer sees it and, once no job it sees is left, returns without one.)
    if [ -z "$k" ]; then
      local running_chunks=("${!pids[@]}")
      [ ${#running_chunks[@]} -gt 0 ] || { echo "$0: lost a parser of $input" >&2; exit 3; }
      k=${running_chunks[0]}
      wait "${pids[k]}" && s=0 || s=$?
    fi
    [ -z "$any_order" ] || unset "chunk_of[${pids[k]}]"
    status[k]=$s
    # An ended parser is no longer signalled by stop_all: its number may
    # belong to another process by then.
    unset "pids[k]"
    # Its chunk is read: removed with a few others by one process in the
    # background, so that the removal at the end is short.
    parsed+=("${names[k]}")
    if [ ${#parsed[@]} -ge "$jobs" ]; then
      rm -f -- "${parsed[@]}" &
      parsed=()
    fi
    running=$((running - 1))
    # A parser of a chunk with the probe ends with 2 when it reads both:
    # any other status ended the run in its chunk.
    [ -z "${probes[k]}" ] || [ "$s" -eq 2 ] || ended=1
  }
  probes=()
  parsed=()
  exec 3< <(cut_chunks)
  splitter=$!
  while read -r c first length more <&3; do
    while [ "$running" -ge "$jobs" ]; do reap; done
    [ -z "$ended" ] || break
    k=${#names[@]}
    names[k]=$c
    probes[k]=$more
    # The job writes its chunk, then becomes its parser.
    (write_chunk "$c" "$first" "$length" &&
      exec "$parser" ${language[@]+"${language[@]}"} "$@" "$c" ${more:+"$more"}) >"$c.out" 2>"$c.err" &
    pids[k]=$!
    [ -z "$any_order" ] || chunk_of[$!]=$k
    running=$((running + 1))
  done
  exec 3<&-
  # What is still to cut is not needed when the run ended.
  [ -z "$ended" ] || kill -TERM "$splitter" 2>/dev/null || true
  while [ "$running" -gt 0 ]; do reap; done
  [ -n "$ended" ] || [ -e split.ok ] || { echo "$0: could not cut $input" >&2; exit 3; }
fi

# The messages up to the chunk where the run ended: the probe's message goes,
# the chunk's name becomes the input's; with -v, the input's name line is
# written once and the sentences are numbered over the run.  Prints the
# number of that chunk.
# The names go through the environment: awk would read escapes in a -v value.
last=$(input_name=$input probe_text=$probe_message LC_ALL=C awk -v chunks=${#names[@]} -v base="$base" '
  BEGIN { input = ENVIRON["input_name"]; probe = ENVIRON["probe_text"] }
  function replaced(s, from, to,   r, k) {
    r = ""
    while ((k = index(s, from)) > 0) {
      r = r substr(s, 1, k - 1) to
      s = substr(s, k + length(from))
    }
    return r s
  }
  function put(line) {
    if (line ~ /^### Sentence [0-9]+ starting line [0-9]+ ###$/) {
      split(line, w, " ")
      line = "### Sentence " (w[3] + before) " starting line " w[6] " ###"
      counted++
    }
    print replaced(line, name, input) > "messages"
  }
  BEGIN {
    for (k = 1; k <= chunks; k++) {
      name = sprintf("%s.%06d", base, k)
      file = name ".err"
      named = k == 1
      counted = 0
      held = 0
      while ((getline line < file) > 0) {
        if (!named && line == name ":") { named = 1; continue }
        if (held) put(previous)
        previous = line
        held = 1
      }
      close(file)
      if (k < chunks && held && index(previous, probe) == 1) {
        before += counted
        continue
      }
      if (held) put(previous)
      break
    }
    close("messages")
    print (k > chunks ? chunks : k)
  }')
outs=()
for ((k = 0; k < last; k++)); do outs[k]=${names[k]}.out; done
if [ ${#outs[@]} -le 1000 ]; then cat "${outs[@]}"; else printf '%s\0' "${outs[@]}" | xargs -0 cat; fi
[ ! -s messages ] || cat messages >&2
exit "${status[last - 1]}"
