#!/usr/bin/env bash
# Runs scripts/setup-deps.sh against a package manager of its own (apt-get, dpkg-query, sudo and id on PATH) that keeps
# the packages of an imagined machine, and checks that the set-up installs what is missing and never removes a
# package, whatever the machine has: LLVM's OpenMP runtime of another version above all, which excludes the one the
# tests would install. The machine may be used without root, without sudo rights or without a network.
# Usage: SetupDepsTest.sh <path to setup-deps.sh>
set -uo pipefail

SETUP=$1
work=$(mktemp -d)
# Only the set-up sets it, for apt-get.
unset DEBIAN_FRONTEND
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin"
# The set-up runs as root unless $STATE/as-user exists; then only sudo makes it root.
cat >"$work/bin/id" <<'EOF'
#!/usr/bin/env bash
[[ $* == -u ]] || exit 1
[[ -e $STATE/as-user && -z ${FAKE_ROOT:-} ]] && echo 1000 || echo 0
EOF
# Like sudo's env_reset, only a few variables reach the command.
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
if [[ -e $STATE/no-sudo ]]; then
    echo "tester is not in the sudoers file." >&2
    exit 1
fi
exec env -i PATH="$PATH" STATE="$STATE" FAKE_ROOT=1 "$@"
EOF
# Every package counts as installed but those in $STATE/missing; the LLVM OpenMP runtimes installed are in
# $STATE/openmp, found by pattern.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
format='${Status}'
patterns=()
for a; do
    case $a in
    -W) ;;
    -f=*) format=${a#-f=} ;;
    *) patterns+=("$a") ;;
    esac
done
show() {
    local line=${format//'${Package}'/$1}
    printf '%b' "${line//'${Status}'/install ok installed}"
}
rc=0
for pattern in "${patterns[@]}"; do
    if [[ $pattern == *[*?]* ]]; then
        found=0
        while read -r p; do
            [[ -n $p && $p == $pattern ]] && { show "$p"; found=1; }
        done <"$STATE/openmp"
        ((found)) || rc=1
    elif grep -qxF "$pattern" "$STATE/missing"; then
        echo "dpkg-query: no packages found matching $pattern" >&2
        rc=1
    else
        show "$pattern"
    fi
done
exit $rc
EOF
# Installing a package listed in $STATE/conflicts takes the installed OpenMP runtimes off, as apt does, unless
# --no-remove refuses it. A simulation (-s) needs no root and changes nothing; with $STATE/offline neither the lists
# nor a package can be fetched. An install that lets a package ask its questions is logged as such.
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STATE/log"
command="" noremove=0 simulate=0 packages=()
for a; do
    case $a in
    --no-remove) noremove=1 ;;
    -s) simulate=1 ;;
    -*) ;;
    *) if [[ -z $command ]]; then command=$a; else packages+=("$a"); fi ;;
    esac
done
if ((!simulate)); then
    if [[ -e $STATE/as-user && -z ${FAKE_ROOT:-} ]]; then
        echo "E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)" >&2
        exit 100
    fi
    [[ $command != install || ${DEBIAN_FRONTEND:-} == noninteractive ]] ||
        echo "may ask questions: apt-get $*" >>"$STATE/log"
fi
fetch() {
    if [[ -e $STATE/offline ]]; then
        echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving" >&2
        exit 100
    fi
}
[[ $command == update ]] && fetch
[[ $command == install ]] || exit 0
for p in "${packages[@]}"; do
    if grep -qxF "$p" "$STATE/conflicts"; then
        if ((noremove)); then
            echo "E: Packages need to be removed but remove is disabled." >&2
            exit 100
        fi
        echo "removed $(tr '\n' ' ' <"$STATE/openmp")" >>"$STATE/log"
        : >"$STATE/openmp"
    fi
done
((simulate)) && exit 0
fetch
for p in "${packages[@]}"; do
    grep -vxF "$p" "$STATE/missing" >"$STATE/missing.new"
    mv "$STATE/missing.new" "$STATE/missing"
    [[ $p == libomp5-* ]] && echo "$p" >>"$STATE/openmp"
done
exit 0
EOF
chmod +x "$work/bin/"*

# The pinned whisper.cpp source counts as fetched already.
sha=$(sed -n 's/^WHISPER_SHA256="\(.*\)"$/\1/p' "$SETUP")
mkdir -p "$work/cache/whisper.cpp-$sha"
touch "$work/cache/whisper.cpp-$sha/.complete"

failures=0
fail() {
    echo "FAILED: $name: $*"
    failures=$((failures + 1))
}

# name | argument | missing | LLVM OpenMP installed | packages that would remove it | status | installed after |
# still missing after | output mentions | the machine otherwise (as-user, no-sudo, offline)
cases=(
    "everything there already|--test||libomp5-14||0||||"
    "a developer's machine with LLVM 19's OpenMP|--test|xdotool libomp5-14|libomp5-19|libomp5-14|0|xdotool libomp5-19|libomp5-14|"
    "no LLVM OpenMP, and the one of the tests excluded by another package|--test|xdotool libomp5-14||libomp5-14|0|xdotool|libomp5-14|libomp5-14"
    "no LLVM OpenMP|--test|libomp5-14|||0|libomp5-14||"
    "the run command leaves the test packages alone||cmake xdotool libomp5-14|||0|cmake|xdotool libomp5-14|"
    "a build package that would need a removal||cmake|libomp5-19|cmake|fail|libomp5-19|cmake|removes nothing"
    "the tests' OpenMP runtime excluded, apt's lists out of reach, nothing required missing|--test|libomp5-14||libomp5-14|0||libomp5-14|Left out: libomp5-14|as-user offline"
    "no sudo rights, nothing required missing|--test|libomp5-14|||0||libomp5-14|Left out: libomp5-14|as-user no-sudo"
    "a required package with apt's lists out of reach|--test|xdotool libomp5-14|||fail||xdotool libomp5-14|lists could not be updated|offline"
    "installed through sudo|--test|xdotool libomp5-14|||0|xdotool libomp5-14|||as-user"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name argument missing openmp conflicts status present absent mentioned machine <<<"$row"
    export STATE="$work/state"
    rm -rf "$STATE"
    mkdir -p "$STATE"
    tr ' ' '\n' <<<"$missing" >"$STATE/missing"
    tr ' ' '\n' <<<"$openmp" >"$STATE/openmp"
    tr ' ' '\n' <<<"$conflicts" >"$STATE/conflicts"
    : >"$STATE/log"
    for condition in $machine; do touch "$STATE/$condition"; done

    output=$(PATH="$work/bin:$PATH" QUILLVANE_CACHE="$work/cache" bash "$SETUP" ${argument:+"$argument"} 2>&1)
    rc=$?
    if [[ $status == fail ]]; then
        ((rc != 0)) || fail "the set-up said it succeeded"
    else
        ((rc == 0)) || fail "exit status $rc: $output"
    fi
    grep -q '^removed' "$STATE/log" && fail "packages were removed: $(grep '^removed' "$STATE/log")"
    grep '^apt-get install' "$STATE/log" | grep -v -- '--no-remove' | while read -r line; do
        echo "FAILED: $name: an install that may remove packages: $line"
    done | grep . && failures=$((failures + 1))
    [[ -z $missing && -s $STATE/log ]] && fail "apt-get ran with nothing missing: $(cat "$STATE/log")"
    grep -q '^may ask' "$STATE/log" && fail "a package's questions may stop apt-get: $(grep '^may ask' "$STATE/log")"
    # apt's lists are updated only for a required package: one that got installed, or a set-up that stopped.
    required_installed=0
    for p in $missing; do
        [[ $p != libomp5-* ]] && ! grep -qxF "$p" "$STATE/missing" && required_installed=1
    done
    if grep -q '^apt-get update' "$STATE/log" && ((!required_installed)) && [[ $status != fail ]]; then
        fail "apt's lists were updated for nothing required: $(cat "$STATE/log")"
    fi
    for p in $present; do
        grep -qxF "$p" "$STATE/missing" && fail "$p is not installed"
        [[ $p == libomp5-* ]] && ! grep -qxF "$p" "$STATE/openmp" && fail "$p is gone"
    done
    for p in $absent; do
        grep -qxF "$p" "$STATE/missing" || fail "$p was installed"
    done
    [[ -z $mentioned || $output == *"$mentioned"* ]] || fail "the output does not mention $mentioned: $output"
done

((failures == 0)) || exit 1
echo "All ${#cases[@]} cases passed"
