#!/usr/bin/env bash
# Runs scripts/setup-deps.sh against a package manager of its own (apt-get, dpkg-query and sudo on PATH) that keeps
# the packages of an imagined machine, and checks that the set-up installs what is missing and never removes a
# package, whatever the machine has: LLVM's OpenMP runtime of another version above all, which excludes the one the
# tests would install.
# Usage: SetupDepsTest.sh <path to setup-deps.sh>
set -uo pipefail

SETUP=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin"
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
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
# --no-remove refuses it.
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STATE/log"
command="" noremove=0 packages=()
for a; do
    case $a in
    --no-remove) noremove=1 ;;
    -*) ;;
    *) if [[ -z $command ]]; then command=$a; else packages+=("$a"); fi ;;
    esac
done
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
# still missing after | output mentions
cases=(
    "everything there already|--test||libomp5-14||0||||"
    "a developer's machine with LLVM 19's OpenMP|--test|xdotool libomp5-14|libomp5-19|libomp5-14|0|xdotool libomp5-19|libomp5-14|"
    "no LLVM OpenMP, and the one of the tests excluded by another package|--test|xdotool libomp5-14||libomp5-14|0|xdotool|libomp5-14|libomp5-14"
    "no LLVM OpenMP|--test|libomp5-14|||0|libomp5-14||"
    "the run command leaves the test packages alone||cmake xdotool libomp5-14|||0|cmake|xdotool libomp5-14|"
    "a build package that would need a removal||cmake|libomp5-19|cmake|fail|libomp5-19|cmake|removes nothing"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name argument missing openmp conflicts status present absent mentioned <<<"$row"
    export STATE="$work/state"
    rm -rf "$STATE"
    mkdir -p "$STATE"
    tr ' ' '\n' <<<"$missing" >"$STATE/missing"
    tr ' ' '\n' <<<"$openmp" >"$STATE/openmp"
    tr ' ' '\n' <<<"$conflicts" >"$STATE/conflicts"
    : >"$STATE/log"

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
